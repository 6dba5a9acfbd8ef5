/**
 * Tours outlive the code they describe: a tour replayed from the history, or one the agent sent
 * before editing further, names line numbers of an older version of the file. The file's
 * timeline holds that version, so the step can be found where its code is now.
 */

/** How the step's code fared since the tour was written. */
export type RelocationKind =
  /** The same lines, now elsewhere in the file. */
  | "moved"
  /** The lines were edited; the step shows where their first and last lines are now. */
  | "edited"
  /** The code was not found again; the step shows its recorded lines. */
  | "lost";

export interface StepRelocation {
  kind: RelocationKind;
  /** The recorded range. */
  fromStart: number;
  fromEnd: number;
  /** The range shown now. */
  start: number;
  end: number;
}

/** Timeline entries this much younger than the tour still count as the version it describes. */
export const TOUR_VERSION_GRACE_MS = 5000;
/** An edited step may grow by this many lines and twice its length before it counts as lost. */
const EDITED_GROWTH_LINES = 20;
/** Lines shorter than this (braces, blank lines) are too common to find a step by. */
const MIN_ANCHOR_LINE = 4;

function lines(text: string): string[] {
  return text.split(/\r?\n/).map((line) => line.trim());
}

/** The occurrence of `needle` nearest to `near` (the earlier one on ties), or -1. */
function nearestOccurrence(haystack: string[], needle: string[], near: number, from = 0): number {
  let best = -1;
  for (let p = from; p + needle.length <= haystack.length; p++) {
    let equal = true;
    for (let k = 0; k < needle.length && equal; k++) equal = haystack[p + k] === needle[k];
    if (equal && (best < 0 || Math.abs(p - near) < Math.abs(best - near))) best = p;
  }
  return best;
}

/**
 * Where an edited block ends: its own last line (often a closing brace) when it turns up soon
 * after the last telling line, else as many lines after it as there were.
 */
function closingLine(cur: string[], block: string[], tail: number, tailAt: number): number {
  const trailing = block.length - 1 - tail;
  if (trailing === 0) return tailAt;
  const last = block[block.length - 1];
  for (let j = tailAt + 1; j <= tailAt + trailing + EDITED_GROWTH_LINES && j < cur.length; j++) {
    if (cur[j] === last) return j;
  }
  return tailAt + trailing;
}

/**
 * Where the 1-based range [start, end] of `then` lies in `now`, or null when it lies where it
 * did with the same code. Lines are compared without their indentation, so a re-indented
 * block still counts as the same code.
 */
export function relocateRange(
  then: string,
  now: string,
  start: number,
  end: number,
): StepRelocation | null {
  if (then === now) return null;
  const old = lines(then);
  const cur = lines(now);
  const first = Math.max(1, Math.min(start, end));
  const last = Math.min(old.length, Math.max(start, end));
  if (first > last) return null;
  const block = old.slice(first - 1, last);
  const span = last - first;
  const at = nearestOccurrence(cur, block, first - 1);
  if (at === first - 1) return null;
  const result = (kind: RelocationKind, s: number, e: number): StepRelocation => ({
    kind,
    fromStart: first,
    fromEnd: last,
    start: s,
    end: e,
  });
  if (at >= 0) return result("moved", at + 1, at + 1 + span);

  // The block was edited: find its first and last telling lines again.
  const telling = block
    .map((line, k) => (line.length >= MIN_ANCHOR_LINE ? k : -1))
    .filter((k) => k >= 0);
  if (telling.length === 0) return result("lost", first, last);
  const head = telling[0];
  const tail = telling[telling.length - 1];
  const headAt = nearestOccurrence(cur, [block[head]], first - 1 + head);
  const tailAt = nearestOccurrence(cur, [block[tail]], first - 1 + tail, Math.max(0, headAt));
  const clamp = (line: number) => Math.max(1, Math.min(cur.length, line));
  if (headAt >= 0 && tailAt >= headAt && tailAt - headAt <= 2 * span + EDITED_GROWTH_LINES) {
    return result(
      "edited",
      clamp(headAt + 1 - head),
      clamp(closingLine(cur, block, tail, tailAt) + 1),
    );
  }
  // Only one end was found: keep the recorded length from there.
  const oneAt = headAt >= 0 ? headAt - head : tailAt >= 0 ? tailAt - tail : null;
  if (oneAt !== null) return result("edited", clamp(oneAt + 1), clamp(oneAt + 1 + span));
  return result("lost", first, last);
}

/** The parts of a timeline entry that tell which version a tour describes. */
export interface VersionEntry {
  timestamp: number;
  hash: string;
}

/**
 * The hash of the version the tour describes, when the file changed since: the newest entry
 * not younger than the tour (with some grace for the watcher's delay), if the newest entry of
 * all is another version. Entries come newest first.
 */
export function versionAtTour(entries: readonly VersionEntry[], createdAt: number): string | null {
  if (entries.length === 0 || createdAt <= 0) return null;
  const then = entries.find((entry) => entry.timestamp <= createdAt + TOUR_VERSION_GRACE_MS);
  if (!then || then.hash === entries[0].hash) return null;
  return then.hash;
}

/** Reads a timeline answer loosely: entries with a numeric timestamp and a text hash. */
export function asVersionEntries(entries: readonly unknown[]): VersionEntry[] {
  const out: VersionEntry[] = [];
  for (const entry of entries) {
    if (typeof entry !== "object" || entry === null) continue;
    const { timestamp, hash } = entry as Record<string, unknown>;
    if (typeof timestamp === "number" && typeof hash === "string") out.push({ timestamp, hash });
  }
  return out;
}
