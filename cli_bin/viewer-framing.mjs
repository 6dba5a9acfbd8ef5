// JSON-RPC framing for both of the companion's peers: the agent on standard
// input (MCP, Content-Length or one JSON text per line) and the language
// servers (Content-Length). Works on bytes: a body is decoded only once all of
// it has arrived, so lengths count bytes and a character split across reads
// comes out whole. Each byte is copied into the buffer once (amortised) and
// searched once, so the cost is linear in the input, and nothing larger than
// the message limit is ever held.
import { errorMessage } from "./viewer-env.mjs";

/** A message body (or line) longer than this is dropped, not buffered. */
export const MAX_MESSAGE_BYTES = 64 * 1024 * 1024;
/** A header block that grows past this without its blank line is dropped. */
export const MAX_HEADER_BYTES = 64 * 1024;
/** Bytes looked at, after leading white space, to choose the framing of an "auto" stream. */
export const FRAMING_PROBE_BYTES = 32;

const CONTENT_LENGTH = "content-length:";
const CONTENT_LENGTH_FIELD = /content-length:\s*(\d+)/i;
const HEADER_END = Buffer.from("\r\n\r\n", "latin1");
const NEWLINE = 0x0a;
// A buffer this large that falls empty is given back rather than kept for the next message.
const RETAINED_BUFFER_BYTES = 1024 * 1024;

/**
 * @typedef {"content-length" | "newline"} Framing
 * @typedef {"message-too-large" | "header-too-large" | "missing-length" | "invalid-json"} FramingErrorCode
 * @typedef {{ code: FramingErrorCode, message: string }} FramingError
 *   A dropped piece of input, reported as a value; the stream goes on with the next message.
 */

/**
 * @param {FramingErrorCode} code
 * @param {string} message
 * @returns {FramingError}
 */
const framingError = (code, message) => ({ code, message });

/** @param {number} byte */
const isAsciiSpace = (byte) =>
  byte === 0x20 ||
  byte === 0x09 ||
  byte === 0x0a ||
  byte === 0x0d ||
  byte === 0x0b ||
  byte === 0x0c;

/**
 * Length of a leading byte order mark and ASCII white space.
 * @param {Buffer} bytes
 */
function leadingWhitespaceLength(bytes) {
  let i = 0;
  if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) i = 3;
  while (i < bytes.length && isAsciiSpace(bytes[i])) i++;
  return i;
}

/**
 * Bytes received and not yet framed, in one growable buffer: appending
 * compacts or doubles it, so every byte is copied a bounded number of times.
 */
class ByteQueue {
  #bytes = Buffer.alloc(0);
  #start = 0;
  #end = 0;

  get length() {
    return this.#end - this.#start;
  }

  /** The unread bytes; valid until the next append. */
  view() {
    return this.#bytes.subarray(this.#start, this.#end);
  }

  /** @param {Buffer} chunk */
  append(chunk) {
    const live = this.length;
    if (this.#end + chunk.length > this.#bytes.length) {
      // Compacting copies no more than was consumed since the last compaction;
      // otherwise the buffer doubles, so copies stay linear in the input.
      if (this.#start >= live && live + chunk.length <= this.#bytes.length) {
        this.#bytes.copy(this.#bytes, 0, this.#start, this.#end);
      } else {
        const grown = Buffer.allocUnsafe(Math.max(2 * this.#bytes.length, live + chunk.length));
        this.#bytes.copy(grown, 0, this.#start, this.#end);
        this.#bytes = grown;
      }
      this.#start = 0;
      this.#end = live;
    }
    chunk.copy(this.#bytes, this.#end);
    this.#end += chunk.length;
  }

  /** @param {number} count */
  consume(count) {
    this.#start += Math.min(count, this.length);
    if (this.#start === this.#end) this.clear();
  }

  clear() {
    this.#start = 0;
    this.#end = 0;
    if (this.#bytes.length > RETAINED_BUFFER_BYTES) this.#bytes = Buffer.alloc(0);
  }
}

/**
 * Splits a byte stream into JSON-RPC messages.
 *
 * - "content-length": a header block ends at a blank line ("\r\n\r\n"); its
 *   length is the first "Content-Length:" field in any letter case; the body
 *   follows.
 * - "newline": each line, trimmed, is one JSON text; blank lines are skipped.
 * - "auto": chosen once from the first bytes that are not white space.
 *
 * Parsed values go to onMessage. Input that cannot be a message (no length,
 * over a limit, not JSON) is skipped and reported to onError; the stream stays
 * in step and the next message is read as usual.
 */
export class JsonRpcFramer {
  #queue = new ByteQueue();
  /** @type {Framing | null} */
  #framing;
  #maxMessageBytes;
  #onMessage;
  #onError;
  // Where the next search for a delimiter starts, so no byte is searched twice.
  #scanFrom = 0;
  // Content-Length: the length of the body being awaited, or -1 while reading a header.
  #bodyLength = -1;
  // Content-Length: bytes of an oversized body still to be thrown away.
  #skipBytes = 0;
  // Newline: the rest of an oversized line is being thrown away.
  #discardingLine = false;

  /**
   * @param {object} options
   * @param {Framing | "auto"} options.framing
   * @param {(message: unknown) => void} options.onMessage
   * @param {(error: FramingError) => void} [options.onError]
   * @param {number} [options.maxMessageBytes]
   */
  constructor({ framing, onMessage, onError = () => {}, maxMessageBytes = MAX_MESSAGE_BYTES }) {
    this.#framing = framing === "auto" ? null : framing;
    this.#onMessage = onMessage;
    this.#onError = onError;
    this.#maxMessageBytes = maxMessageBytes;
  }

  /** The framing in use; null while an "auto" stream has shown nothing to choose by. */
  get framing() {
    return this.#framing;
  }

  /** @param {Buffer} chunk */
  push(chunk) {
    if (this.#skipBytes > 0) {
      const skipped = Math.min(this.#skipBytes, chunk.length);
      this.#skipBytes -= skipped;
      chunk = chunk.subarray(skipped);
    }
    if (this.#discardingLine) {
      const newline = chunk.indexOf(NEWLINE);
      if (newline < 0) return;
      this.#discardingLine = false;
      chunk = chunk.subarray(newline + 1);
    }
    if (chunk.length === 0) return;
    this.#queue.append(chunk);
    if (this.#framing === null && !this.#chooseFraming()) return;
    if (this.#framing === "content-length") this.#drainContentLength();
    else this.#drainLines();
  }

  /** End of input: a last line without its newline is still a message. */
  end() {
    if (this.#framing !== "newline" || this.#queue.length === 0) return;
    const text = this.#queue.view().toString("utf8").trim();
    this.#queue.clear();
    this.#scanFrom = 0;
    if (text !== "") this.#emit(text);
  }

  #chooseFraming() {
    const bytes = this.#queue.view();
    const start = leadingWhitespaceLength(bytes);
    if (start >= bytes.length) {
      // Only white space so far: meaningless in either framing, so not kept.
      this.#queue.clear();
      return false;
    }
    const head = bytes
      .subarray(start, start + FRAMING_PROBE_BYTES)
      .toString("utf8")
      .toLowerCase();
    // A header may arrive split across reads: wait until it can be told apart.
    if (head.length < CONTENT_LENGTH.length && CONTENT_LENGTH.startsWith(head)) return false;
    this.#framing = head.startsWith(CONTENT_LENGTH) ? "content-length" : "newline";
    return true;
  }

  /** @param {string} text */
  #emit(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch (err) {
      this.#onError(
        framingError("invalid-json", `dropped a message that is not JSON: ${errorMessage(err)}`),
      );
      return;
    }
    this.#onMessage(message);
  }

  /** @param {number} size */
  #tooLarge(size) {
    this.#onError(
      framingError(
        "message-too-large",
        `dropped a message of ${size} bytes: the limit is ${this.#maxMessageBytes} bytes`,
      ),
    );
  }

  #drainContentLength() {
    const queue = this.#queue;
    for (;;) {
      if (this.#skipBytes > 0) {
        const skipped = Math.min(this.#skipBytes, queue.length);
        queue.consume(skipped);
        this.#skipBytes -= skipped;
        if (this.#skipBytes > 0) return;
      }
      if (this.#bodyLength < 0) {
        const bytes = queue.view();
        const headerEnd = bytes.indexOf(HEADER_END, this.#scanFrom);
        if (headerEnd < 0) {
          // The blank line may straddle this read and the next.
          const keep = HEADER_END.length - 1;
          if (bytes.length > MAX_HEADER_BYTES) {
            this.#onError(
              framingError(
                "header-too-large",
                `dropped ${bytes.length - keep} bytes of a header block without its end: the limit is ${MAX_HEADER_BYTES} bytes`,
              ),
            );
            queue.consume(bytes.length - keep);
          }
          this.#scanFrom = Math.max(0, queue.length - keep);
          return;
        }
        const header = bytes.toString("latin1", 0, headerEnd);
        queue.consume(headerEnd + HEADER_END.length);
        this.#scanFrom = 0;
        const field = CONTENT_LENGTH_FIELD.exec(header);
        if (!field) {
          this.#onError(
            framingError("missing-length", "dropped a header block without a Content-Length"),
          );
          continue;
        }
        const length = Number(field[1]);
        if (length > this.#maxMessageBytes) {
          this.#tooLarge(length);
          this.#skipBytes = length;
          continue;
        }
        this.#bodyLength = length;
      }
      if (queue.length < this.#bodyLength) return;
      const body = queue.view().toString("utf8", 0, this.#bodyLength);
      queue.consume(this.#bodyLength);
      this.#bodyLength = -1;
      this.#emit(body);
    }
  }

  #drainLines() {
    const queue = this.#queue;
    for (;;) {
      const bytes = queue.view();
      const newline = bytes.indexOf(NEWLINE, this.#scanFrom);
      if (newline < 0) {
        if (bytes.length > this.#maxMessageBytes) {
          this.#tooLarge(bytes.length);
          queue.clear();
          this.#discardingLine = true;
        }
        this.#scanFrom = queue.length;
        return;
      }
      this.#scanFrom = 0;
      if (newline > this.#maxMessageBytes) {
        this.#tooLarge(newline);
        queue.consume(newline + 1);
        continue;
      }
      const text = bytes.toString("utf8", 0, newline).trim();
      queue.consume(newline + 1);
      if (text !== "") this.#emit(text);
    }
  }
}

/**
 * One message framed for the wire, as a single buffer for a single write.
 * @param {unknown} message
 * @param {Framing} framing
 */
export function encodeFrame(message, framing) {
  const body = Buffer.from(JSON.stringify(message), "utf8");
  if (framing === "newline") return Buffer.concat([body, Buffer.from("\n")]);
  return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, "ascii"), body]);
}
