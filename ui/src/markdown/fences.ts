/** Opening fence: three or more backticks or tildes, after any indent and block-quote marks. */
const FENCE_OPEN = /^\s*(?:>\s?)*(`{3,}|~{3,})/;
const FENCE_CLOSE = /^\s*(?:>\s?)*(`{3,}|~{3,})\s*$/;

export interface SourceLine {
  /** Offset of the line's first character. */
  start: number;
  text: string;
  /** The line opens, closes or lies inside fenced code. */
  fenced: boolean;
}

/**
 * The lines of a Markdown text, each marked when it belongs to fenced code: a fence of the same
 * character at least as long, followed only by white space, closes it.
 */
export function* markdownLines(text: string): Generator<SourceLine> {
  let fence: string | null = null;
  for (let start = 0; start <= text.length;) {
    const nl = text.indexOf("\n", start);
    const end = nl < 0 ? text.length : nl;
    const line = text.slice(start, end);
    if (fence !== null) {
      const close = FENCE_CLOSE.exec(line);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length) fence = null;
      yield { start, text: line, fenced: true };
    } else {
      const open = FENCE_OPEN.exec(line);
      if (open) fence = open[1];
      yield { start, text: line, fenced: open !== null };
    }
    if (nl < 0) break;
    start = end + 1;
  }
}
