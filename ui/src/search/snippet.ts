/** Limits of a search row's snippet. */
const BEFORE_MAX = 16;
const BEFORE_KEEP = 11;
const AFTER_MAX = 80;
const DIR_MAX = 24;
const DIR_HEAD = 11;
const DIR_TAIL = 12;

export interface Snippet {
  before: string;
  match: string;
  after: string;
}

/**
 * The parts of a match row: the line without leading white space, the text before the match
 * cut to "…" and its last 11 characters when longer than 16, the match (at least one
 * character) and at most 80 characters after it. Offsets count code points.
 */
export function matchSnippet(lineText: string, matchOffset: number, matchLength: number): Snippet {
  const chars = Array.from(lineText);
  let lead = 0;
  while (lead < chars.length && /\s/.test(chars[lead])) lead++;
  const start = Math.max(lead, Math.min(matchOffset, chars.length));
  const end = Math.min(chars.length, start + Math.max(1, matchLength));
  const beforeChars = chars.slice(lead, start);
  const before =
    beforeChars.length > BEFORE_MAX
      ? `…${beforeChars.slice(-BEFORE_KEEP).join("")}`
      : beforeChars.join("");
  return {
    before,
    match: chars.slice(start, end).join(""),
    after: chars.slice(end, end + AFTER_MAX).join(""),
  };
}

/** A folder path cut to 24 characters: its first 11 and last 12 around "…". */
export function shortDir(dir: string): string {
  const chars = Array.from(dir);
  if (chars.length <= DIR_MAX) return dir;
  return `${chars.slice(0, DIR_HEAD).join("")}…${chars.slice(-DIR_TAIL).join("")}`;
}
