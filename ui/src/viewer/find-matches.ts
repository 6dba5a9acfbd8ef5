import { SearchCursor } from "@codemirror/search";
import type { Text } from "@codemirror/state";

export const FIND_MATCH_LIMIT = 2000;

const foldCase = (text: string): string => text.toLowerCase();

/**
 * Case-insensitive, non-overlapping plain-text hits of the find bar, as [from, to) offsets,
 * at most 2000. The cursor walks the document's chunks, so no copy of a large file is made.
 */
export function findMatches(
  doc: Text,
  query: string,
  limit = FIND_MATCH_LIMIT,
): Array<[number, number]> {
  if (!query) return [];
  const cursor = new SearchCursor(doc, query, 0, doc.length, foldCase);
  const out: Array<[number, number]> = [];
  while (out.length < limit && !cursor.next().done) out.push([cursor.value.from, cursor.value.to]);
  return out;
}
