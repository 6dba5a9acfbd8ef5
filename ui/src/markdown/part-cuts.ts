import { Lexer } from "marked";
import { markdownLines } from "./fences";

/** A raw HTML block as the renderer's lexer reads it; some kinds run on over blank lines. */
const HTML_BLOCK = Lexer.rules.block.gfm.html;
const MAY_OPEN_HTML = /^ {0,3}</;
const HEADING = /^#{1,6}(\s|$)/;

/**
 * Elements whose content goes on until they are closed, whatever Markdown blocks follow: the
 * page shows those blocks inside them, so a part must not end while one is open.
 */
const CONTAINERS = new Set([
  "article",
  "aside",
  "blockquote",
  "center",
  "details",
  "div",
  "dl",
  "fieldset",
  "figure",
  "footer",
  "header",
  "main",
  "nav",
  "ol",
  "section",
  "table",
  "ul",
]);
/** A comment (to its end, or to the end of the block when it is left open), or a tag's name. */
const COMMENT_OR_TAG = /<!--[\s\S]*?(?:-->|$)|<(\/?)([A-Za-z][\w-]*)/g;

/** What the raw HTML read so far leaves open: container elements, or a comment. */
class OpenHtml {
  private depth = 0;
  private comment = false;

  get open(): boolean {
    return this.comment || this.depth > 0;
  }

  read(html: string): void {
    let from = 0;
    if (this.comment) {
      const end = html.indexOf("-->");
      if (end < 0) return;
      this.comment = false;
      from = end + 3;
    }
    COMMENT_OR_TAG.lastIndex = from;
    for (let m; (m = COMMENT_OR_TAG.exec(html));) {
      if (m[2] === undefined) {
        if (!m[0].endsWith("-->")) this.comment = true;
      } else if (CONTAINERS.has(m[2].toLowerCase())) {
        this.depth = Math.max(0, this.depth + (m[1] ? -1 : 1));
      }
    }
  }
}

/**
 * Where a long text is cut into the parts it is lexed in, found as they are asked for: a heading
 * at the margin after a blank line, outside fenced code and raw HTML, ends every open block, so
 * each part lexes as it would in the whole. The first part holds at least `first` characters,
 * the others at least `rest`. Yields the start of every part but the first.
 */
export function* partStarts(text: string, first: number, rest: number): Generator<number> {
  let due = first;
  let blank = false;
  /** Where the raw HTML block met last ends. */
  let htmlEnd = 0;
  const html = new OpenHtml();
  for (const line of markdownLines(text)) {
    if (!line.fenced && line.start >= htmlEnd && MAY_OPEN_HTML.test(line.text)) {
      const block = HTML_BLOCK.exec(text.slice(line.start));
      if (block) {
        htmlEnd = line.start + block[0].length;
        html.read(block[0]);
      }
    }
    if (
      blank &&
      !line.fenced &&
      line.start >= due &&
      line.start >= htmlEnd &&
      !html.open &&
      HEADING.test(line.text)
    ) {
      yield line.start;
      due = line.start + rest;
    }
    blank = !line.fenced && line.text.trim() === "";
  }
}
