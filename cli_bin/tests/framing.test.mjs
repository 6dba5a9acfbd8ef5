import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { JsonRpcFramer, encodeFrame, MAX_HEADER_BYTES } from "../viewer-framing.mjs";

/** Frames with the given header text; the length defaults to the body's byte length. */
const header = (body, name = "Content-Length") =>
  `${name}: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
const ping = (id) => JSON.stringify({ jsonrpc: "2.0", id, method: "ping" });
const named = (id, name) => JSON.stringify({ jsonrpc: "2.0", id, params: { name } });

/**
 * Feeds the chunks to a framer; answers what came out and the error codes.
 * @param {(string | Buffer)[]} chunks
 * @param {{ framing?: "content-length" | "newline" | "auto", maxMessageBytes?: number, end?: boolean }} [options]
 */
function frame(chunks, { framing = "content-length", maxMessageBytes, end = false } = {}) {
  const messages = [];
  const errors = [];
  const framer = new JsonRpcFramer({
    framing,
    maxMessageBytes,
    onMessage: (m) => messages.push(m),
    onError: (e) => errors.push(e),
  });
  for (const chunk of chunks) framer.push(Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk));
  if (end) framer.end();
  return { messages, errors: errors.map((e) => e.code), texts: errors, framing: framer.framing };
}

/** Every way of cutting the bytes in two. */
function everySplit(text) {
  const bytes = Buffer.from(text);
  return Array.from({ length: bytes.length - 1 }, (_, i) => [
    bytes.subarray(0, i + 1),
    bytes.subarray(i + 1),
  ]);
}

/** One chunk per byte. */
const byteByByte = (text) => [...Buffer.from(text)].map((b) => Buffer.from([b]));

const multiByte = "代理 ✓ 🚀";
const CASES = [
  {
    name: "two frames in one chunk",
    chunks: [header(ping(1)) + header(ping(2))],
    ids: [1, 2],
  },
  {
    name: "a lower-case header, no space after the colon, other fields around it",
    chunks: [`content-type: x\r\ncontent-length:${Buffer.byteLength(ping(3))}\r\n\r\n${ping(3)}`],
    ids: [3],
  },
  {
    name: "a header block without a length is dropped and the next frame still read",
    chunks: [`Content-Type: x\r\n\r\n${header(ping(4))}`],
    ids: [4],
    errors: ["missing-length"],
  },
  {
    name: "a body that is not JSON is dropped",
    chunks: [header("{not json") + header(ping(5))],
    ids: [5],
    errors: ["invalid-json"],
  },
  {
    name: "a frame over the limit is skipped, even across chunks, and the stream stays in step",
    chunks: [
      header(named(6, "x".repeat(200))).slice(0, 50),
      header(named(6, "x".repeat(200))).slice(50) + header(ping(7)),
    ],
    maxMessageBytes: 100,
    ids: [7],
    errors: ["message-too-large"],
  },
  {
    name: "a frame exactly at the limit is read",
    chunks: [header(ping(8))],
    maxMessageBytes: Buffer.byteLength(ping(8)),
    ids: [8],
  },
  {
    name: "a header block that never ends is dropped, and the stream recovers at the next",
    chunks: ["X".repeat(MAX_HEADER_BYTES + 10), "\r\n\r\n" + header(ping(9))],
    ids: [9],
    errors: ["header-too-large", "missing-length"],
  },
];

describe("Content-Length framing", () => {
  for (const c of CASES) {
    test(c.name, () => {
      const out = frame(c.chunks, { maxMessageBytes: c.maxMessageBytes });
      assert.deepEqual(
        out.messages.map((m) => m.id),
        c.ids,
      );
      assert.deepEqual(out.errors, c.errors ?? []);
    });
  }

  test("a frame split at every byte, and fed one byte at a time", () => {
    const text = header(named(1, multiByte)) + header(ping(2));
    for (const chunks of [...everySplit(text), byteByByte(text)]) {
      const out = frame(chunks);
      assert.deepEqual(out.messages, [JSON.parse(named(1, multiByte)), JSON.parse(ping(2))]);
      assert.deepEqual(out.errors, []);
    }
  });

  test("the length counts bytes, so multi-byte text split inside a character comes out whole", () => {
    const body = named(1, multiByte);
    const bytes = Buffer.from(header(body));
    const inside = bytes.indexOf(Buffer.from("✓")) + 1;
    const out = frame([bytes.subarray(0, inside), bytes.subarray(inside)]);
    assert.equal(out.messages[0].params.name, multiByte);
  });

  test("error texts name the size and the limit", () => {
    const out = frame([header(named(1, "x".repeat(200)))], { maxMessageBytes: 100 });
    assert.match(out.texts[0].message, /\d+ bytes: the limit is 100 bytes/);
  });
});

describe("newline framing", () => {
  const LINE_CASES = [
    { name: "two lines in one chunk", chunks: [`${ping(1)}\n${ping(2)}\n`], ids: [1, 2] },
    { name: "blank lines and CRLF endings", chunks: [`\n\r\n  ${ping(1)}\r\n\n`], ids: [1] },
    {
      name: "a line over the limit is dropped up to its newline",
      chunks: [`${named(1, "x".repeat(80))}`, `${"y".repeat(80)}`, `\n${ping(2)}\n`],
      maxMessageBytes: 60,
      ids: [2],
      errors: ["message-too-large"],
    },
    {
      name: "a line over the limit that arrives whole is dropped too",
      chunks: [`${named(1, "x".repeat(80))}\n${ping(2)}\n`],
      maxMessageBytes: 60,
      ids: [2],
      errors: ["message-too-large"],
    },
    {
      name: "a line that is not JSON is dropped",
      chunks: [`{not json\n${ping(2)}\n`],
      ids: [2],
      errors: ["invalid-json"],
    },
    {
      name: "the last line without a newline is read at the end",
      chunks: [ping(3)],
      ids: [3],
      end: true,
    },
  ];
  for (const c of LINE_CASES) {
    test(c.name, () => {
      const out = frame(c.chunks, {
        framing: "newline",
        maxMessageBytes: c.maxMessageBytes,
        end: c.end,
      });
      assert.deepEqual(
        out.messages.map((m) => m.id),
        c.ids,
      );
      assert.deepEqual(out.errors, c.errors ?? []);
    });
  }

  test("multi-byte text split at every byte", () => {
    const text = `${named(1, multiByte)}\n`;
    for (const chunks of everySplit(text)) {
      assert.equal(frame(chunks, { framing: "newline" }).messages[0].params.name, multiByte);
    }
  });
});

describe("choosing the framing from the first bytes", () => {
  const CHOICE_CASES = [
    { name: "a header", chunks: [header(ping(1))], framing: "content-length" },
    {
      name: "a header in lower case",
      chunks: [header(ping(1), "content-length")],
      framing: "content-length",
    },
    { name: "a JSON line", chunks: [`${ping(1)}\n`], framing: "newline" },
    {
      name: "a byte order mark and blank lines first",
      chunks: ["\ufeff\r\n\n  \n", header(ping(1))],
      framing: "content-length",
    },
    {
      name: "more white space than the probe looks at",
      chunks: [" ".repeat(100), `\n${ping(1)}\n`],
      framing: "newline",
    },
    {
      name: "a header split after four bytes",
      chunks: ["Cont", header(ping(1)).slice(4)],
      framing: "content-length",
    },
  ];
  for (const c of CHOICE_CASES) {
    test(c.name, () => {
      const out = frame(c.chunks, { framing: "auto" });
      assert.equal(out.framing, c.framing);
      assert.deepEqual(
        out.messages.map((m) => m.id),
        [1],
      );
    });
  }

  test("nothing is chosen until something other than white space arrives", () => {
    const out = frame(["  \n", "Con"], { framing: "auto" });
    assert.equal(out.framing, null);
  });
});

test("encoded frames read back, with the length in bytes", () => {
  const message = { jsonrpc: "2.0", id: 1, result: { name: multiByte } };
  const framed = encodeFrame(message, "content-length");
  assert.match(
    framed.toString("latin1"),
    new RegExp(`^Content-Length: ${Buffer.byteLength(JSON.stringify(message))}\r\n\r\n`),
  );
  for (const framing of /** @type {const} */ (["content-length", "newline"])) {
    assert.deepEqual(frame([encodeFrame(message, framing)], { framing }).messages, [message]);
  }
  assert.equal(encodeFrame(message, "newline").toString("utf8"), `${JSON.stringify(message)}\n`);
});
