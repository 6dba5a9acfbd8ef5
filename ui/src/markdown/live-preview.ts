import { syntaxTree } from "@codemirror/language";
import {
  Facet,
  type ChangeDesc,
  StateEffect,
  StateField,
  type EditorState,
  type Extension,
  type Range,
  type Transaction,
} from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  WidgetType,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import type { SyntaxNodeRef } from "@lezer/common";
import { setFindMarks } from "../viewer/code-marks";
import { copyFromButton } from "./code-copy";
import { codeBlockHtml } from "./code-highlight";
import { resolveImageSource } from "./links";
import { markdownToHtml } from "./render";
import { sanitizeHtml } from "./sanitize";

/** What the live editor needs from its surroundings; a new value redraws the decorations. */
export interface LivePreviewConfig {
  /** The Markdown file's path, for relative images and links. */
  path: string;
  labels: { copy: string; copied: string; openLink: (url: string) => string };
  /** Follows a link the reader asked to open. */
  openLink: (href: string, view: EditorView) => void;
}

export const livePreviewConfig = Facet.define<LivePreviewConfig, LivePreviewConfig | null>({
  combine: (values) => values[0] ?? null,
});

/** Fenced code widgets place the caret by rows of this height, from this far below their top. */
const CODE_ROW_PX = 20.8;
const CODE_TOP_PX = 16;

// Focus and the active find match reveal constructs; both reach the field as effects.
const setFocused = StateEffect.define<boolean>();

const focusField = StateField.define<boolean>({
  create: () => false,
  update: (value, tr) => tr.effects.reduce((v, e) => (e.is(setFocused) ? e.value : v), value),
});

/** A state put into an editor that already has focus (a tab switch) learns it here. */
const focusSync = ViewPlugin.define((view) => {
  queueMicrotask(() => {
    if (view.dom.isConnected && view.state.field(focusField, false) !== view.hasFocus) {
      view.dispatch({ effects: setFocused.of(view.hasFocus) });
    }
  });
  return {};
});

const activeMatchField = StateField.define<{ from: number; to: number } | null>({
  create: () => null,
  update(value, tr) {
    let next =
      value && tr.docChanged
        ? { from: tr.changes.mapPos(value.from), to: tr.changes.mapPos(value.to) }
        : value;
    for (const e of tr.effects) {
      if (!e.is(setFindMarks)) continue;
      const marks = e.value;
      const hit = marks?.ranges[marks.active];
      next = hit ? { from: hit[0], to: hit[1] } : null;
    }
    return next;
  },
});

// --- widgets -------------------------------------------------------------------------------

/** Puts the caret at the end of a line (1-based) and focuses the editor. */
function caretToLineEnd(view: EditorView, line: number): void {
  const doc = view.state.doc;
  const target = doc.line(Math.min(Math.max(1, line), doc.lines));
  view.dispatch({ selection: { anchor: target.to } });
  view.focus();
}

/** The link under a click inside a rendered widget, followed instead of navigating. */
function followLink(view: EditorView, event: Event): boolean {
  const link = (event.target as Element).closest?.("a[href], area[href]");
  if (!link) return false;
  event.preventDefault();
  view.state.facet(livePreviewConfig)?.openLink(link.getAttribute("href") ?? "", view);
  return true;
}

/** The first line of the widget's source now, found from its place in the document. */
function widgetLine(view: EditorView, dom: HTMLElement): number {
  return view.state.doc.lineAt(view.posAtDOM(dom)).number;
}

abstract class HtmlBlockWidget extends WidgetType {
  constructor(readonly source: string) {
    super();
  }
  eq(other: WidgetType): boolean {
    return (
      other.constructor === this.constructor && (other as HtmlBlockWidget).source === this.source
    );
  }
  ignoreEvent(): boolean {
    return true;
  }
  protected abstract html(config: LivePreviewConfig): string;
  protected abstract clicked(view: EditorView, dom: HTMLElement, event: MouseEvent): void;
  protected abstract className: string;

  toDOM(view: EditorView): HTMLElement {
    const dom = document.createElement("div");
    dom.className = `cm-md-widget ${this.className}`;
    const config = view.state.facet(livePreviewConfig);
    if (config) dom.innerHTML = this.html(config);
    dom.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      if (followLink(view, event)) return;
      if (!window.getSelection()?.isCollapsed) return;
      event.preventDefault();
      this.clicked(view, dom, event);
    });
    dom.addEventListener("click", (event) => {
      if ((event.target as Element).closest?.("a[href], area[href]")) event.preventDefault();
    });
    return dom;
  }
}

class CodeBlockWidget extends HtmlBlockWidget {
  protected className = "cm-md-code-widget";
  constructor(
    source: string,
    readonly info: string,
    readonly codeLines: number,
  ) {
    super(source);
  }
  eq(other: WidgetType): boolean {
    return super.eq(other) && (other as CodeBlockWidget).info === this.info;
  }
  protected html(config: LivePreviewConfig): string {
    return codeBlockHtml(this.source, this.info, config.labels.copy);
  }
  protected clicked(view: EditorView, dom: HTMLElement, event: MouseEvent): void {
    const copy = (event.target as Element).closest?.(".md-code-copy");
    const config = view.state.facet(livePreviewConfig);
    if (copy && config) {
      copyFromButton(copy as HTMLElement, config.labels);
      return;
    }
    // Lines below the opening fence, estimated from the click's height in the block.
    const y = event.clientY - dom.getBoundingClientRect().top - CODE_TOP_PX;
    const row = Math.min(Math.max(1, Math.floor(y / CODE_ROW_PX) + 1), Math.max(1, this.codeLines));
    caretToLineEnd(view, widgetLine(view, dom) + row);
  }
}

class TableWidget extends HtmlBlockWidget {
  protected className = "cm-md-table-widget md-rendered";
  protected html(config: LivePreviewConfig): string {
    return sanitizeHtml(
      markdownToHtml(this.source, { path: config.path, copyLabel: config.labels.copy }),
      config.path,
    );
  }
  protected clicked(view: EditorView, dom: HTMLElement, event: MouseEvent): void {
    const first = widgetLine(view, dom);
    const row = (event.target as Element).closest?.("tr");
    const body = row?.parentElement?.tagName === "TBODY" ? row.parentElement : null;
    const index = body && row ? [...body.children].indexOf(row) : -1;
    caretToLineEnd(view, index >= 0 ? first + 2 + index : first);
  }
}

class HtmlWidget extends HtmlBlockWidget {
  protected className = "cm-md-html-widget md-rendered";
  protected html(config: LivePreviewConfig): string {
    return sanitizeHtml(this.source, config.path);
  }
  protected clicked(view: EditorView, dom: HTMLElement): void {
    caretToLineEnd(view, widgetLine(view, dom));
  }
}

class RuleWidget extends WidgetType {
  eq(): boolean {
    return true;
  }
  toDOM(view: EditorView): HTMLElement {
    const dom = document.createElement("span");
    dom.className = "cm-md-hr";
    dom.addEventListener("mousedown", (event) => {
      event.preventDefault();
      caretToLineEnd(view, widgetLine(view, dom));
    });
    return dom;
  }
  ignoreEvent(): boolean {
    return true;
  }
}

class BulletWidget extends WidgetType {
  eq(): boolean {
    return true;
  }
  toDOM(): HTMLElement {
    const dom = document.createElement("span");
    dom.className = "cm-md-bullet";
    dom.textContent = "•";
    return dom;
  }
}

class TaskWidget extends WidgetType {
  constructor(readonly done: boolean) {
    super();
  }
  eq(other: TaskWidget): boolean {
    return other.done === this.done;
  }
  toDOM(view: EditorView): HTMLElement {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.className = "cm-md-task";
    box.checked = this.done;
    box.addEventListener("mousedown", (event) => event.preventDefault());
    box.addEventListener("click", (event) => {
      event.preventDefault();
      flipTaskAt(view, view.posAtDOM(box));
    });
    return box;
  }
  ignoreEvent(): boolean {
    return true;
  }
}

/** Flips the task marker of the list item on the line holding `pos`. */
function flipTaskAt(view: EditorView, pos: number): void {
  const line = view.state.doc.lineAt(pos);
  const m = /^(\s*(?:>\s?)*\s*(?:[-*+]|\d{1,9}[.)])[ \t]+\[)([ xX])\]/.exec(line.text);
  if (!m) return;
  const at = line.from + m[1].length;
  view.dispatch({
    changes: { from: at, to: at + 1, insert: m[2] === " " ? "x" : " " },
    userEvent: "input.toggle-task",
  });
}

class ImageWidget extends WidgetType {
  constructor(
    readonly src: string,
    readonly alt: string,
    readonly after: number,
  ) {
    super();
  }
  eq(other: ImageWidget): boolean {
    return other.src === this.src && other.alt === this.alt && other.after === this.after;
  }
  toDOM(view: EditorView): HTMLElement {
    const img = document.createElement("img");
    img.className = "cm-md-image";
    img.src = this.src;
    img.alt = this.alt;
    img.loading = "lazy";
    img.addEventListener("mousedown", (event) => {
      event.preventDefault();
      view.dispatch({ selection: { anchor: Math.min(this.after, view.state.doc.length) } });
      view.focus();
    });
    return img;
  }
  ignoreEvent(): boolean {
    return true;
  }
}

class LinkButtonWidget extends WidgetType {
  constructor(
    readonly href: string,
    readonly title: string,
  ) {
    super();
  }
  eq(other: LinkButtonWidget): boolean {
    return other.href === this.href && other.title === this.title;
  }
  toDOM(view: EditorView): HTMLElement {
    const button = document.createElement("span");
    button.className = "cm-md-link-open";
    button.setAttribute("role", "button");
    button.title = this.title;
    button.textContent = this.href.trim().startsWith("#") ? "#" : "↗";
    button.addEventListener("mousedown", (event) => {
      event.preventDefault();
      view.state.facet(livePreviewConfig)?.openLink(this.href, view);
    });
    return button;
  }
  ignoreEvent(): boolean {
    return true;
  }
}

// --- decorations ---------------------------------------------------------------------------

const hide = Decoration.replace({});
const formatting = Decoration.mark({ class: "cm-md-formatting" });
const bold = Decoration.mark({ class: "cm-md-bold" });
const italic = Decoration.mark({ class: "cm-md-italic" });
const strike = Decoration.mark({ class: "cm-md-strike" });
const inlineCode = Decoration.mark({ class: "cm-md-inline-code" });
const listNumber = Decoration.mark({ class: "cm-md-list-num" });
const taskDone = Decoration.mark({ class: "cm-md-task-done" });
const url = Decoration.mark({ class: "cm-md-url" });
const rule = Decoration.replace({ widget: new RuleWidget() });
const bullet = Decoration.replace({ widget: new BulletWidget() });
const lineClass = new Map<string, Decoration>();
const line = (cls: string) => {
  let deco = lineClass.get(cls);
  if (!deco) lineClass.set(cls, (deco = Decoration.line({ class: cls })));
  return deco;
};

const EMPHASIS: Record<string, [Decoration, string]> = {
  StrongEmphasis: [bold, "EmphasisMark"],
  Emphasis: [italic, "EmphasisMark"],
  Strikethrough: [strike, "StrikethroughMark"],
};

class Builder {
  readonly out: Range<Decoration>[] = [];
  private readonly spots: Array<{ from: number; to: number }> = [];

  constructor(
    readonly state: EditorState,
    readonly config: LivePreviewConfig,
    /** Builds the layer that changes heights (block widgets); the rest is built per viewport. */
    readonly blocks: boolean,
    /** Line decorations are only made for lines in this range. */
    readonly span = { from: 0, to: state.doc.length },
  ) {
    if (state.field(focusField)) for (const r of state.selection.ranges) this.spots.push(r);
    const match = state.field(activeMatchField);
    if (match) this.spots.push(match);
  }

  /** A selection range or the active find match touches the characters. */
  touches(from: number, to: number): boolean {
    return this.spots.some((s) => s.from <= to && s.to >= from);
  }
  /** ... or any of their lines. */
  touchesLines(from: number, to: number): boolean {
    const doc = this.state.doc;
    return this.touches(doc.lineAt(from).from, doc.lineAt(to).to);
  }

  /**
   * Adds a decoration; empty marks are left out, and so are replacements that would swallow a
   * line break outside the block layer (the editor allows those only there).
   */
  add(deco: Decoration, from: number, to = from): void {
    if (from > to || (from === to && deco.spec.widget === undefined)) return;
    if (deco.point && !this.blocks && to > from) {
      if (this.state.doc.lineAt(from).number !== this.state.doc.lineAt(to).number) return;
    }
    this.out.push(deco.range(from, to));
  }
  lines(from: number, to: number, cls: (n: number, first: number, last: number) => string): void {
    const doc = this.state.doc;
    const first = doc.lineAt(from).number;
    const last = doc.lineAt(to).number;
    const lo = Math.max(first, doc.lineAt(Math.max(from, this.span.from)).number);
    const hi = Math.min(last, doc.lineAt(Math.min(to, this.span.to)).number);
    for (let n = lo; n <= hi; n++) this.out.push(line(cls(n, first, last)).range(doc.line(n).from));
  }
  /** Hides a mark and the one space after it, or styles it when revealed. */
  mark(from: number, to: number, revealed: boolean, spaceAfter = true): void {
    if (revealed) return this.add(formatting, from, to);
    const end = spaceAfter && this.state.doc.sliceString(to, to + 1) === " " ? to + 1 : to;
    this.add(hide, from, end);
  }
  text(from: number, to: number): string {
    return this.state.doc.sliceString(from, to);
  }
}

const isTopLevel = (node: SyntaxNodeRef) => node.node.parent?.name === "Document";

/** The constructs the block layer draws (it skips every other top-level node). */
const BLOCK_NODES = new Set([
  "FencedCode",
  "Table",
  "HTMLBlock",
  "SetextHeading1",
  "SetextHeading2",
]);

function visit(b: Builder, node: SyntaxNodeRef): boolean | void {
  const name = node.name;
  // The block layer walks the whole document at every change: leave early, before the node is made.
  if (b.blocks && !BLOCK_NODES.has(name)) return false;
  const doc = b.state.doc;
  const n = node.node;

  if (name === "Frontmatter") {
    // The block reaches the start of the line after its closing fence; that line is not its own.
    const end = doc.sliceString(node.to - 1, node.to) === "\n" ? node.to - 1 : node.to;
    if (b.touchesLines(node.from, end)) {
      for (const dash of n.getChildren("DashLine")) b.add(formatting, dash.from, dash.to);
    } else {
      b.lines(node.from, end, (k, first, last) =>
        [
          "cm-md-frontmatter-line",
          k === first ? "cm-md-frontmatter-first" : "",
          k === last ? "cm-md-frontmatter-last" : "",
        ]
          .join(" ")
          .trim(),
      );
    }
    return false;
  }

  if (name === "FencedCode") {
    const first = doc.lineAt(node.from);
    const last = doc.lineAt(node.to);
    const revealed = b.touchesLines(node.from, node.to);
    if (!revealed && isTopLevel(node) && last.number > first.number) {
      if (!b.blocks) return false;
      const text = n.getChild("CodeText");
      const info = n.getChild("CodeInfo");
      const closed = n.getChildren("CodeMark").length > 1;
      const code = text ? b.text(text.from, text.to) : "";
      const codeLines = last.number - first.number - (closed ? 1 : 0);
      b.out.push(
        Decoration.replace({
          widget: new CodeBlockWidget(code, info ? b.text(info.from, info.to) : "", codeLines),
          block: true,
        }).range(first.from, last.to),
      );
      return false;
    }
    if (b.blocks) return false;
    const fenceLines = new Set(n.getChildren("CodeMark").map((m) => doc.lineAt(m.from).number));
    b.lines(node.from, node.to, (k, f, l) =>
      [
        "cm-md-codeblock",
        k === f ? "cm-md-codeblock-first" : "",
        k === l ? "cm-md-codeblock-last" : "",
        fenceLines.has(k) ? "cm-md-fence-line" : "",
      ]
        .join(" ")
        .replace(/ +/g, " ")
        .trim(),
    );
    return false;
  }

  if (name === "Table" && isTopLevel(node)) {
    if (b.touchesLines(node.from, node.to)) {
      if (!b.blocks) b.lines(node.from, node.to, () => "cm-md-table-line");
      return false;
    }
    if (!b.blocks) return false;
    const first = doc.lineAt(node.from);
    const last = doc.lineAt(node.to);
    b.out.push(
      Decoration.replace({
        widget: new TableWidget(b.text(first.from, last.to)),
        block: true,
      }).range(first.from, last.to),
    );
    return false;
  }

  if (
    name === "CommentBlock" ||
    (name === "HTMLBlock" && b.text(node.from, node.from + 4) === "<!--")
  ) {
    if (!b.blocks) b.add(formatting, node.from, node.to);
    return false;
  }

  if (name === "HTMLBlock") {
    if (b.blocks && isTopLevel(node) && !b.touchesLines(node.from, node.to)) {
      const first = doc.lineAt(node.from);
      const last = doc.lineAt(node.to);
      b.out.push(
        Decoration.replace({
          widget: new HtmlWidget(b.text(first.from, last.to)),
          block: true,
        }).range(first.from, last.to),
      );
    }
    return false;
  }

  const atx = /^ATXHeading([1-6])$/.exec(name);
  if (atx) {
    const revealed = b.touchesLines(node.from, node.to);
    b.lines(node.from, node.from, () => `cm-md-h cm-md-h${atx[1]}`);
    const marks = n.getChildren("HeaderMark");
    marks.forEach((m, i) => {
      if (i === 0) return b.mark(m.from, m.to, revealed);
      // A closing run of "#": hide it with the space before it.
      const start = b.text(m.from - 1, m.from) === " " ? m.from - 1 : m.from;
      if (revealed) b.add(formatting, m.from, m.to);
      else b.add(hide, start, m.to);
    });
    return;
  }

  const setext = /^SetextHeading([12])$/.exec(name);
  if (setext) {
    const revealed = b.touchesLines(node.from, node.to);
    const under = n.getChild("HeaderMark");
    const underLine = under ? doc.lineAt(under.from) : null;
    const textEnd = underLine && underLine.number > 1 ? doc.line(underLine.number - 1).to : node.to;
    if (b.blocks) {
      if (underLine && under && !revealed && underLine.number > 1)
        b.add(hide, textEnd, underLine.to);
      return false;
    }
    b.lines(node.from, textEnd, () => `cm-md-h cm-md-h${setext[1]}`);
    if (under && revealed) b.add(formatting, under.from, under.to);
    return;
  }

  if (name === "HorizontalRule") {
    if (b.touchesLines(node.from, node.to)) b.add(formatting, node.from, node.to);
    else b.add(rule, node.from, node.to);
    return false;
  }

  if (name === "Blockquote") {
    b.lines(node.from, node.to, () => "cm-md-quote");
    return;
  }

  if (name === "QuoteMark") {
    let quote = n.parent;
    while (quote && quote.name !== "Blockquote") quote = quote.parent;
    b.mark(node.from, node.to, quote ? b.touchesLines(quote.from, quote.to) : true);
    return;
  }

  if (name === "ListItem") {
    const mark = n.getChild("ListMark");
    if (!mark) return;
    const markLine = doc.lineAt(mark.from);
    const revealed = b.touches(markLine.from, markLine.to);
    const ordered = n.parent?.name === "OrderedList";
    const task = n.getChild("Task");
    const taskMarker = task?.getChild("TaskMarker");
    b.lines(mark.from, mark.from, () => (ordered ? "cm-md-li cm-md-li-ordered" : "cm-md-li"));
    if (task && taskMarker) {
      const done = /\[[xX]\]/.test(b.text(taskMarker.from, taskMarker.to));
      if (done) b.add(taskDone, taskMarker.to, task.to);
      if (revealed) {
        b.add(formatting, mark.from, mark.to);
        b.add(formatting, taskMarker.from, taskMarker.to);
      } else {
        const end =
          b.text(taskMarker.to, taskMarker.to + 1) === " " ? taskMarker.to + 1 : taskMarker.to;
        b.add(Decoration.replace({ widget: new TaskWidget(done) }), mark.from, end);
      }
      return;
    }
    if (ordered) b.add(listNumber, mark.from, mark.to);
    else if (revealed) b.add(formatting, mark.from, mark.to);
    else b.add(bullet, mark.from, mark.to);
    return;
  }

  const emphasis = EMPHASIS[name];
  if (emphasis) {
    const revealed = b.touches(node.from, node.to);
    b.add(emphasis[0], node.from, node.to);
    for (const m of n.getChildren(emphasis[1])) b.mark(m.from, m.to, revealed, false);
    return;
  }

  if (name === "InlineCode") {
    const marks = n.getChildren("CodeMark");
    if (marks.length < 2) return false;
    const revealed = b.touches(node.from, node.to);
    const open = marks[0];
    const close = marks[marks.length - 1];
    b.add(inlineCode, open.to, close.from);
    b.mark(open.from, open.to, revealed, false);
    b.mark(close.from, close.to, revealed, false);
    return false;
  }

  if (name === "Image") {
    const target = n.getChild("URL");
    if (!target) return false;
    const src = resolveImageSource(b.text(target.from, target.to), b.config.path);
    const alt = inlineLabel(b, n.getChildren("LinkMark"));
    const widget = new ImageWidget(src, alt, node.to);
    if (b.touches(node.from, node.to)) {
      b.add(formatting, node.from, node.to);
      b.add(Decoration.widget({ widget, side: 1 }), node.to);
    } else {
      b.add(Decoration.replace({ widget }), node.from, node.to);
    }
    return false;
  }

  if (name === "Link") {
    const marks = n.getChildren("LinkMark");
    const target = n.getChild("URL");
    const paren = marks.find((m) => b.text(m.from, m.to) === "(");
    const closeBracket = marks.find((m) => b.text(m.from, m.to) === "]");
    if (!target || !paren || !closeBracket || marks[0].from !== node.from) return;
    const href = b.text(target.from, target.to);
    const revealed = b.touches(node.from, node.to);
    b.add(
      Decoration.mark({ class: "cm-md-link", attributes: { "data-md-href": href } }),
      marks[0].to,
      closeBracket.from,
    );
    if (revealed) {
      for (const m of marks) b.add(formatting, m.from, m.to);
      b.add(url, target.from, target.to);
    } else {
      b.add(hide, marks[0].from, marks[0].to);
      const title = b.config.labels.openLink(href);
      b.add(
        Decoration.replace({ widget: new LinkButtonWidget(href, title) }),
        closeBracket.from,
        node.to,
      );
    }
    return;
  }
}

/** The text between an image's "![" and "]". */
function inlineLabel(b: Builder, marks: readonly { from: number; to: number }[]): string {
  const open = marks[0];
  const close = marks.find((m) => b.text(m.from, m.to) === "]");
  return open && close ? b.text(open.to, close.from) : "";
}

/** Nodes the block layer walks through to reach the document's top-level blocks. */
const CONTAINERS = new Set(["Document", "Body"]);

/** A construct of the block layer as drawn: its extent, whether it was revealed, its ranges. */
interface DrawnBlock {
  name: string;
  from: number;
  to: number;
  revealed: boolean;
  ranges: Range<Decoration>[];
}

interface BlockLayer {
  blocks: DrawnBlock[];
  deco: DecorationSet;
}

const noBlocks: BlockLayer = { blocks: [], deco: Decoration.none };

/**
 * Block widgets and hidden line breaks, for the whole document: they change its height. A
 * construct drawn before that no change touched, and that is still as revealed as it was, keeps
 * its decorations (moved with the text), so a keystroke redraws only what it changed.
 */
function buildBlocks(
  state: EditorState,
  before: { layer: BlockLayer; changes: ChangeDesc } | null,
): BlockLayer {
  const config = state.facet(livePreviewConfig);
  if (!config) return noBlocks;
  const b = new Builder(state, config, true);
  const kept = new Map<string, DrawnBlock>();
  if (before) {
    const { layer, changes } = before;
    for (const old of layer.blocks) {
      if (changes.touchesRange(Math.max(0, old.from - 1), old.to + 1)) continue;
      const from = changes.mapPos(old.from);
      kept.set(`${from}:${old.name}`, old);
    }
  }
  const blocks: DrawnBlock[] = [];
  syntaxTree(state).iterate({
    enter: (node) => {
      if (CONTAINERS.has(node.name)) return true;
      if (!BLOCK_NODES.has(node.name)) return false;
      const { name, from, to } = node;
      const revealed = b.touchesLines(from, to);
      const old = kept.get(`${from}:${name}`);
      let ranges: Range<Decoration>[];
      if (old && old.revealed === revealed && old.to - old.from === to - from) {
        const shift = from - old.from;
        ranges = shift
          ? old.ranges.map((r) => r.value.range(r.from + shift, r.to + shift))
          : old.ranges;
        b.out.push(...ranges);
      } else {
        const start = b.out.length;
        visit(b, node);
        ranges = b.out.slice(start);
      }
      blocks.push({ name, from, to, revealed, ranges });
      return false;
    },
  });
  return { blocks, deco: Decoration.set(b.out, true) };
}

/** Everything else, for the part of the document around the viewport. */
function buildInline(view: EditorView): DecorationSet {
  const state = view.state;
  const config = state.facet(livePreviewConfig);
  if (!config) return Decoration.none;
  const span = view.viewport;
  const b = new Builder(state, config, false, span);
  syntaxTree(state).iterate({ from: span.from, to: span.to, enter: (node) => visit(b, node) });
  return Decoration.set(b.out, true);
}

function needsRebuild(tr: Transaction): boolean {
  if (tr.docChanged || tr.selection) return true;
  if (tr.effects.some((e) => e.is(setFocused) || e.is(setFindMarks))) return true;
  if (syntaxTree(tr.state) !== syntaxTree(tr.startState)) return true;
  return tr.state.facet(livePreviewConfig) !== tr.startState.facet(livePreviewConfig);
}

const blockField = StateField.define<BlockLayer>({
  create: (state) => buildBlocks(state, null),
  update(layer, tr) {
    if (!needsRebuild(tr)) return layer;
    const sameConfig = tr.state.facet(livePreviewConfig) === tr.startState.facet(livePreviewConfig);
    return buildBlocks(tr.state, sameConfig ? { layer, changes: tr.changes } : null);
  },
  provide: (f) => EditorView.decorations.from(f, (layer) => layer.deco),
});

const inlineLayer = ViewPlugin.define(
  (view) => ({
    decorations: buildInline(view),
    update(u: ViewUpdate) {
      if (u.viewportChanged || u.transactions.some(needsRebuild))
        this.decorations = buildInline(u.view);
    },
  }),
  { decorations: (v) => v.decorations },
);

/** Ctrl+click on a link's text follows it. */
const linkClicks = EditorView.domEventHandlers({
  mousedown(event, view) {
    if (!event.ctrlKey || event.metaKey || event.button !== 0) return false;
    const link = (event.target as Element).closest?.("[data-md-href]");
    if (!link) return false;
    event.preventDefault();
    view.state.facet(livePreviewConfig)?.openLink(link.getAttribute("data-md-href") ?? "", view);
    return true;
  },
});

/**
 * The live preview: the Markdown syntax hidden and its constructs drawn, except where the caret
 * (with focus) or the active find match is, which shows the raw text.
 */
export function livePreview(config: LivePreviewConfig): Extension {
  return [
    livePreviewConfig.of(config),
    focusField,
    activeMatchField,
    EditorView.focusChangeEffect.of((_state, focusing) => setFocused.of(focusing)),
    focusSync,
    blockField,
    inlineLayer,
    linkClicks,
  ];
}
