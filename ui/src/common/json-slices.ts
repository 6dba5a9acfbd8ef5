import type { Text } from "@codemirror/state";

/**
 * A document's text is written into JSON this many characters at a time: small enough that a
 * slice and its escaping twice over (the message, then the bridge's envelope around it) take a
 * millisecond or two.
 */
export const TEXT_SLICE_CHARS = 64 * 1024;

/**
 * A task that writes slices goes on with the next one for this long before the page gets a turn.
 */
export const SLICE_TASK_MS = 6;

/** Stands in a value for the one long string that is written out a slice at a time. */
export const TEXT_SLOT = "\u0000text\u0000";

/** The escaped characters of a JSON string, without its quotes. */
export const jsonStringBody = (text: string): string => JSON.stringify(text).slice(1, -1);

/** The JSON of `value` before and after its one `TEXT_SLOT` string's characters. */
function aroundSlot(value: unknown): [string, string] {
  const whole = JSON.stringify(value);
  const slot = jsonStringBody(TEXT_SLOT);
  const at = whole.indexOf(slot);
  if (at < 0) throw new Error("The value has no place for the text");
  return [whole.slice(0, at), whole.slice(at + slot.length)];
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

/**
 * `JSON.stringify(value)` with its one `TEXT_SLOT` string replaced by `text`, in slices: the
 * text before the slot, the text's escaped characters a slice at a time (each slice read and
 * escaped only when asked for), then the text after the slot. Joined, the slices are exactly
 * the JSON of the value holding the whole text. No slice ends between the halves of a surrogate
 * pair, which escaped apart would each become an escape of their own.
 */
export function* jsonSlices(
  value: unknown,
  text: Text,
  sliceChars = TEXT_SLICE_CHARS,
): Generator<string, void, undefined> {
  const [before, after] = aroundSlot(value);
  yield before;
  for (let from = 0; from < text.length;) {
    let to = Math.min(text.length, from + sliceChars);
    let slice = text.sliceString(from, to);
    if (to < text.length && isHighSurrogate(slice.charCodeAt(slice.length - 1))) {
      to -= 1;
      slice = slice.slice(0, -1);
    }
    yield jsonStringBody(slice);
    from = to;
  }
  yield after;
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * The JSON of `value` with its one `TEXT_SLOT` string made of `slices`, each escaped as it comes
 * (a slice source reads its text only when asked), the page getting a turn whenever a task has
 * run for `budgetMs`: a message of megabytes escaped in one go would hold the page for one long
 * task. The slices must not part a surrogate pair. A slice source that throws ends the work, and
 * the promise rejects.
 */
export async function jsonWithSlices(
  value: unknown,
  slices: Iterable<string>,
  budgetMs = SLICE_TASK_MS,
  now: () => number = () => performance.now(),
): Promise<string> {
  const [before, after] = aroundSlot(value);
  const parts = [before];
  let taskStart = now();
  for (const slice of slices) {
    parts.push(jsonStringBody(slice));
    if (now() - taskStart > budgetMs) {
      await nextTask();
      taskStart = now();
    }
  }
  parts.push(after);
  return parts.join("");
}
