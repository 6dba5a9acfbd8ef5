export const FIND_MATCH_LIMIT = 2000;

const REGEX_SYNTAX = /[.*+?^${}()|[\]\\]/g;

/** Escapes a text for use as a literal inside a regular expression. */
export function escapeRegExp(text: string): string {
  return text.replace(REGEX_SYNTAX, "\\$&");
}

/**
 * Case-insensitive, non-overlapping plain-text hits of the find bar, as [from, to) offsets,
 * at most 2000.
 */
export function findMatches(
  text: string,
  query: string,
  limit = FIND_MATCH_LIMIT,
): Array<[number, number]> {
  if (!query) return [];
  const re = new RegExp(escapeRegExp(query), "gi");
  const out: Array<[number, number]> = [];
  let m: RegExpExecArray | null;
  while (out.length < limit && (m = re.exec(text))) {
    const end = m.index + m[0].length;
    out.push([m.index, end]);
    re.lastIndex = Math.max(end, m.index + 1);
  }
  return out;
}
