import { Marked, type Token, type Tokens } from "marked";
import { codeBlockHtml, escapeHtml } from "./code-highlight";
import { markdownLines } from "./fences";
import { resolveImageSource } from "./links";
import { headingSlug } from "./slug";

export interface RenderOptions {
  /** The Markdown file's path; relative images resolve against its folder. */
  path: string;
  /** Text of the code blocks' copy buttons. */
  copyLabel: string;
  /** Start of raw-file URLs; the host's value when absent. */
  rawBase?: string;
  /** Task checkboxes that can be toggled (the split preview); disabled otherwise. */
  liveTasks?: boolean;
  /** Mark every top-level block with the source lines it came from (the split preview). */
  sourceLines?: boolean;
}

/** The render in progress; rendering is synchronous, so one slot is enough. */
let current: { options: RenderOptions; taskOrdinal: number } | null = null;

const engine = new Marked({ gfm: true, breaks: false });
engine.use({
  renderer: {
    heading({ tokens, depth }: Tokens.Heading): string {
      const inner = this.parser.parseInline(tokens);
      const text = this.parser.parseInline(tokens, this.parser.textRenderer);
      return `<h${depth} id="${escapeHtml(headingSlug(text))}">${inner}</h${depth}>\n`;
    },
    code({ text, lang }: Tokens.Code): string {
      return codeBlockHtml(text, lang, current?.options.copyLabel ?? "") + "\n";
    },
    checkbox({ checked }: Tokens.Checkbox): string {
      const ordinal = current ? current.taskOrdinal++ : 0;
      const live = current?.options.liveTasks === true;
      return (
        `<input type="checkbox" class="md-task-checkbox" data-task-ord="${ordinal}"` +
        `${checked ? " checked" : ""}${live ? "" : " disabled"}> `
      );
    },
    image({ href, title, text }: Tokens.Image): string {
      const src = current
        ? resolveImageSource(href, current.options.path, current.options.rawBase)
        : href;
      const titleAttr = title ? ` title="${escapeHtml(title)}"` : "";
      return `<img src="${escapeHtml(src)}" alt="${escapeHtml(text)}"${titleAttr} loading="lazy">`;
    },
  },
});

function countNewlines(text: string): number {
  let n = 0;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) n++;
  return n;
}

/** Puts the source-line attributes on the first element of a block's HTML. */
function withSourceLines(html: string, start: number, end: number): string {
  return html.replace(
    /^(\s*<[a-zA-Z][\w-]*)/,
    `$1 data-source-line="${start}" data-source-end-line="${end}"`,
  );
}

/** Each top-level block rendered on its own and labelled with its first and last source line. */
function renderBlocks(text: string): string {
  const tokens = engine.lexer(text);
  const pieces: string[] = [];
  let line = 1;
  for (const token of tokens as Token[]) {
    const start = line;
    line += countNewlines(token.raw);
    if (token.type === "space" || token.type === "def") continue;
    const end = start + countNewlines(token.raw.replace(/\n+$/, ""));
    pieces.push(withSourceLines(engine.parser([token]), start, end));
  }
  return pieces.join("\n");
}

/**
 * Markdown to HTML (GitHub-flavoured, single line breaks kept as spaces). The result still holds
 * the file's raw HTML: it must go through `sanitizeHtml` before it reaches the page.
 */
export function markdownToHtml(markdown: string, options: RenderOptions): string {
  const text = markdown.replace(/\r\n/g, "\n");
  current = { options, taskOrdinal: 0 };
  try {
    return options.sourceLines
      ? renderBlocks(text)
      : (engine.parse(text, { async: false }) as string);
  } finally {
    current = null;
  }
}

/**
 * The head of a long text that can be shown before the rest: it ends at the first blank line
 * outside fenced code after `bytes` characters. Short texts come back whole.
 */
export function leadingPart(text: string, bytes: number): string {
  if (text.length <= bytes) return text;
  for (const line of markdownLines(text)) {
    if (line.start >= bytes && !line.fenced && line.text.trim() === "")
      return text.slice(0, line.start);
  }
  return text;
}
