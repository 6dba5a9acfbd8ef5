/**
 * The anchor name of a heading: lower-cased, tags dropped, trimmed, only word characters, CJK
 * ideographs, "-" and spaces kept, each run of white space turned into "-". The live editor, the
 * preview's ids and in-page links all go through this one function so that they agree.
 */
export function headingSlug(text: string): string {
  return text
    .toLowerCase()
    .replace(/<[^>]*>/g, "")
    .trim()
    .replace(/[^\w\u4e00-\u9fa5\- ]/g, "")
    .replace(/\s+/g, "-");
}

/** An ATX heading line: up to three spaces, one to six "#", white space, the text. */
const ATX_LINE = /^ {0,3}#{1,6}[ \t]+(.*)$/;

/**
 * The first line (1-based) of a Markdown text whose ATX heading has the given slug, or null. A
 * closing run of "#" is not part of the heading's text.
 */
export function headingLineBySlug(text: string, slug: string): number | null {
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const m = ATX_LINE.exec(lines[i]);
    if (m && headingSlug(m[1].replace(/[ \t]+#+[ \t]*$/, "")) === slug) return i + 1;
  }
  return null;
}
