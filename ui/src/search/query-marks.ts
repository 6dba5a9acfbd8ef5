import { escapeRegExp } from "../common/escape-regexp";

export const QUERY_MARK_LIMIT = 1500;

/**
 * The pattern of a content-search query as the code view marks it: /text/ (three characters
 * or more) is a regular expression, anything else a literal; case-sensitive only when the
 * text holds an upper-case A-Z. Null when the pattern does not compile or the query is empty.
 */
export function queryPattern(query: string): RegExp | null {
  const q = query.trim();
  if (!q) return null;
  const isRegex = q.length >= 3 && q.startsWith("/") && q.endsWith("/");
  const source = isRegex ? q.slice(1, -1) : escapeRegExp(q);
  const text = isRegex ? source : q;
  const flags = /[A-Z]/.test(text) ? "g" : "gi";
  try {
    return new RegExp(source, flags);
  } catch {
    return null;
  }
}

/** Non-empty matches of the query over the text, at most 1500, as [from, to) offsets. */
export function queryMatches(
  text: string,
  query: string,
  limit = QUERY_MARK_LIMIT,
): Array<[number, number]> {
  const re = queryPattern(query);
  if (!re) return [];
  const out: Array<[number, number]> = [];
  let m: RegExpExecArray | null;
  while (out.length < limit && (m = re.exec(text))) {
    if (m[0].length === 0) {
      re.lastIndex = m.index + 1;
      continue;
    }
    out.push([m.index, m.index + m[0].length]);
  }
  return out;
}
