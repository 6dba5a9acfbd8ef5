import { Lexer, Marked, type Token, type Tokens, type TokensList } from "marked";
import { codeBlockHtml, escapeHtml } from "./code-highlight";
import { resolveImageSource } from "./links";
import { partStarts } from "./part-cuts";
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
function renderBlocks(tokens: readonly Token[], firstLine: number): string {
  const pieces: string[] = [];
  let line = firstLine;
  for (const token of tokens) {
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
      ? renderBlocks(engine.lexer(text), 1)
      : (engine.parse(text, { async: false }) as string);
  } finally {
    current = null;
  }
}

/** One rendered part of a text in slices: the index of the part and its HTML. */
export interface RenderedPart {
  index: number;
  html: string;
}

/**
 * The source-line rendering of `markdownToHtml`, one part of the text per step, so that a long
 * text never holds the page for long: a step yields a part's HTML, or null while it only reads
 * ahead. The first part comes first, the others once every link definition of the text is known;
 * the first part comes again when definitions further down change what it shows.
 */
export function* renderInParts(
  markdown: string,
  options: RenderOptions,
  sizes: { first: number; rest: number },
): Generator<RenderedPart | null, void> {
  const text = markdown.replace(/\r\n/g, "\n");
  const starts = partStarts(text, sizes.first, sizes.rest);
  const links: TokensList["links"] = Object.create(null);
  const parts: Array<{ source: string; line: number; tasks: number }> = [];
  let from = 0;
  let line = 1;
  let allCut = false;
  /** Cuts the next part off the text, as far as the next start; false once all of it is cut. */
  const cut = (): boolean => {
    if (allCut) return false;
    const next = starts.next();
    allCut = next.done === true;
    const to = next.done ? text.length : next.value;
    const source = text.slice(from, to);
    parts.push({ source, line, tasks: 0 });
    line += countNewlines(source);
    from = to;
    return true;
  };
  let tasks = 0;
  /** Lexes and renders one part: its block structure first unless that is done already. */
  const render = (i: number, lexer: Lexer, tokens: Token[]): string => {
    for (const item of lexer.inlineQueue) lexer.inlineTokens(item.src, item.tokens);
    lexer.inlineQueue = [];
    const state = { options, taskOrdinal: parts[i].tasks };
    current = state;
    try {
      return renderBlocks(tokens, parts[i].line);
    } finally {
      tasks = state.taskOrdinal;
      current = null;
    }
  };
  const lexerFor = () => {
    const lexer = new Lexer(engine.defaults);
    lexer.tokens.links = links;
    return lexer;
  };
  const blockLexed = (source: string) => {
    const lexer = lexerFor();
    return { lexer, tokens: lexer.blockTokens(source, []) };
  };

  cut();
  const head = blockLexed(parts[0].source);
  const headLinks = Object.keys(links).length;
  yield { index: 0, html: render(0, head.lexer, head.tokens) };
  const rest: Array<{ lexer: Lexer; tokens: Token[] }> = [];
  while (cut()) {
    rest.push(blockLexed(parts[parts.length - 1].source));
    yield null;
  }
  if (Object.keys(links).length > headLinks) {
    const again = blockLexed(parts[0].source);
    yield { index: 0, html: render(0, again.lexer, again.tokens) };
  }
  for (let i = 1; i < parts.length; i++) {
    parts[i].tasks = tasks;
    yield { index: i, html: render(i, rest[i - 1].lexer, rest[i - 1].tokens) };
  }
}
