/** Word characters of code: ASCII letters, digits, "_", "$" and the common CJK ideographs. */
const WORD_CHAR = /[A-Za-z0-9_$\u4e00-\u9fa5]/;

const isWordChar = (c: string | undefined): boolean => c !== undefined && WORD_CHAR.test(c);

export interface WordSpan {
  word: string;
  /** 0-based offsets in the line. */
  from: number;
  to: number;
}

/**
 * The word at a 0-based offset of a line. On a non-word character or at the line end, the word
 * just before counts, so a caret right after a name still names it.
 */
export function wordAt(line: string, offset: number): WordSpan | null {
  let at = offset;
  if (!isWordChar(line[at])) {
    if (!isWordChar(line[at - 1])) return null;
    at -= 1;
  }
  let from = at;
  let to = at + 1;
  while (isWordChar(line[from - 1])) from--;
  while (isWordChar(line[to])) to++;
  return { word: line.slice(from, to), from, to };
}
