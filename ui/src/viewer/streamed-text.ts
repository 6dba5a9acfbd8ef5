/** The host ships a file's text up to this many bytes; a longer file is shown as binary. */
export const TEXT_LIMIT_BYTES = 5 * 1024 * 1024;
/** A zero byte this early makes a file binary. */
const BINARY_PROBE = 8192;
/**
 * A chunk of the answer is decoded this many bytes at a time, the page getting a turn whenever
 * a task has run for DECODE_TASK_MS: a page busy elsewhere meets chunks of megabytes.
 */
const DECODE_BYTES = 256 * 1024;
const DECODE_TASK_MS = 8;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export interface StreamedText {
  content: string;
  /** Bytes read. */
  size: number;
}

/**
 * The whole text of a file read as a stream from the host's raw-file route (`url`). The answer
 * arrives in slices of a task each, where one bridge reply of megabytes would hold the page for
 * one long task (its event, then its JSON).
 *
 * Null whenever the text might differ from what the host's own read gives, so that the caller
 * reads it that way: an answer that is not ill-formed-free UTF-8, longer than the text limit,
 * no longer beginning with `start` (the file changed since its start was read), or with a zero
 * character early on.
 */
export async function readStreamedText(url: string, start: string): Promise<StreamedText | null> {
  let response: Response;
  try {
    response = await fetch(url, { cache: "no-store" });
  } catch {
    return null;
  }
  if (!response.ok || !response.body) return null;
  // fatal: ill-formed bytes are left to the host's read, which replaces them its own way;
  // ignoreBOM: the text keeps its byte-order mark, as the host's read does.
  const decoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
  const reader = response.body.getReader();
  const parts: string[] = [];
  let size = 0;
  let taskStart = performance.now();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.byteLength;
      if (size > TEXT_LIMIT_BYTES) {
        void reader.cancel().catch(() => {});
        return null;
      }
      for (let at = 0; at < value.byteLength; at += DECODE_BYTES) {
        if (performance.now() - taskStart > DECODE_TASK_MS) {
          await nextTask();
          taskStart = performance.now();
        }
        parts.push(decoder.decode(value.subarray(at, at + DECODE_BYTES), { stream: true }));
      }
    }
    parts.push(decoder.decode());
  } catch {
    return null;
  }
  const content = parts.join("");
  if (!content.startsWith(start) || content.slice(0, BINARY_PROBE).includes("\0")) return null;
  return { content, size };
}
