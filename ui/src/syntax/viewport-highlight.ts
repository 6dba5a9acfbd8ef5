import { highlightingFor, type Language, language, syntaxTree } from "@codemirror/language";
import { Prec, RangeSetBuilder } from "@codemirror/state";
import {
  Decoration,
  type DecorationSet,
  type EditorView,
  ViewPlugin,
  type ViewUpdate,
} from "@codemirror/view";
import type { Highlighter } from "@lezer/highlight";
import { highlightTree } from "@lezer/highlight";

type PartialParse = ReturnType<Language["parser"]["startParse"]>;
type Tree = NonNullable<ReturnType<PartialParse["advance"]>>;

/**
 * The editor's parser reads a file from its start, a few hundred kilobytes a second while the
 * page stays responsive: a reader who jumps or scrolls far into a large file would wait minutes
 * for colours there. Where the viewport lies this far beyond what the parser has read, the text
 * around it is parsed on its own, from a line start, and coloured from that until the parser
 * catches up. A fragment parsed on its own can misread what began above it (a comment or string
 * spanning lines); the parser's own colours replace it once they reach it.
 */
export const LOCAL_PARSE_GAP = 16 * 1024;
/** Text parsed around the viewport on either side, so that a short scroll needs no new parse. */
const LOCAL_MARGIN = 8 * 1024;
/** Most text parsed on its own at once (a viewport of very long lines is cut to this). */
const LOCAL_MAX = 256 * 1024;
/** A local parse works this long per task, then lets the page have a turn. */
const LOCAL_SLICE_MS = 8;
/** While the viewport keeps moving, a new local parse starts at most this often. */
const LOCAL_INTERVAL_MS = 80;

const nextTask = (fn: () => void) => setTimeout(fn, 0);

/** A range of the text parsed on its own: its tree starts at `from`. */
interface Local {
  from: number;
  to: number;
  tree: Tree;
}

class ViewportHighlighter {
  decorations: DecorationSet = Decoration.none;
  private local: Local | null = null;
  private work: { parse: PartialParse; from: number; to: number } | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private lastStart = -Infinity;
  /** A new local tree whose colours are not drawn yet. */
  private fresh = false;
  private readonly marks: Record<string, Decoration> = Object.create(null);

  constructor(readonly view: EditorView) {
    this.schedule();
  }

  update(u: ViewUpdate) {
    if (u.docChanged) {
      // A parse of text that did not change stays good where that text moved (the rest of a
      // file joining behind it); colours already drawn move with the text until a new parse
      // replaces them.
      const { changes } = u;
      const moved = <T extends { from: number; to: number }>(r: T | null): T | null =>
        r && !changes.touchesRange(r.from, r.to)
          ? { ...r, from: changes.mapPos(r.from), to: changes.mapPos(r.to) }
          : null;
      this.local = moved(this.local);
      this.work = moved(this.work);
      this.decorations = this.decorations.map(changes);
    }
    const treeEnd = this.treeEnd();
    if (treeEnd >= u.view.viewport.to) {
      this.local = null;
      this.decorations = Decoration.none;
    } else if (
      this.local &&
      (this.fresh || u.viewportChanged || treeEnd !== this.treeEnd(u.startState))
    ) {
      this.fresh = false;
      this.decorations = this.colour(this.local, treeEnd);
    } else if (treeEnd > 0 && this.decorations.size > 0 && treeEnd !== this.treeEnd(u.startState)) {
      this.decorations = this.decorations.update({
        filter: (from) => from >= treeEnd,
        filterFrom: 0,
        filterTo: treeEnd,
      });
    }
    this.schedule();
  }

  destroy() {
    clearTimeout(this.timer);
    this.work = null;
  }

  /** Where the editor's own tree ends; the local colours apply only beyond it. */
  private treeEnd(state = this.view.state): number {
    return syntaxTree(state).length;
  }

  /** Whether the viewport lies far past the tree and outside the range parsed on its own. */
  private wanted(): { from: number; to: number } | null {
    const { state, viewport } = this.view;
    if (!state.facet(language)) return null;
    if (viewport.to - this.treeEnd() <= LOCAL_PARSE_GAP) return null;
    const local = this.local;
    if (local && local.from <= viewport.from && local.to >= viewport.to) return null;
    const doc = state.doc;
    const from = doc.lineAt(Math.max(0, viewport.from - LOCAL_MARGIN)).from;
    let to = doc.lineAt(Math.min(doc.length, viewport.to + LOCAL_MARGIN)).to;
    if (to - from > LOCAL_MAX) to = from + LOCAL_MAX;
    return { from, to };
  }

  private schedule() {
    if (this.timer !== undefined || this.work || !this.wanted()) return;
    const wait = Math.max(0, this.lastStart + LOCAL_INTERVAL_MS - performance.now());
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.start();
    }, wait);
  }

  private start() {
    const range = this.wanted();
    const lang = this.view.state.facet(language);
    if (!range || !lang) return;
    this.lastStart = performance.now();
    const text = this.view.state.doc.sliceString(range.from, range.to);
    this.work = { parse: lang.parser.startParse(text), ...range };
    this.step();
  }

  /** Parses a slice; the colours are drawn in a task after the last one. */
  private step() {
    const work = this.work;
    if (!work) return;
    const end = performance.now() + LOCAL_SLICE_MS;
    let tree: Tree | null = null;
    while (!(tree = work.parse.advance()) && performance.now() < end);
    const done = tree;
    nextTask(() => {
      // A change to its text while it ran dropped it; a move carried it along.
      if (this.work === null || this.work.parse !== work.parse) return;
      const at = this.work;
      if (!done) return this.step();
      this.work = null;
      this.local = { from: at.from, to: at.to, tree: done };
      this.fresh = true;
      this.view.dispatch({});
    });
  }

  /**
   * The marks the editor's highlighter would give the local tree in the visible ranges past
   * `treeEnd`, shifted to where its text lies.
   */
  private colour(local: Local, treeEnd: number): DecorationSet {
    const state = this.view.state;
    const highlighter: Highlighter = { style: (tags) => highlightingFor(state, tags) };
    const builder = new RangeSetBuilder<Decoration>();
    for (const visible of this.view.visibleRanges) {
      const from = Math.max(visible.from, treeEnd, local.from);
      const to = Math.min(visible.to, local.to);
      if (from >= to) continue;
      highlightTree(
        local.tree,
        highlighter,
        (a, b, cls) => {
          const mark = this.marks[cls] ?? (this.marks[cls] = Decoration.mark({ class: cls }));
          builder.add(a + local.from, b + local.from, mark);
        },
        from - local.from,
        to - local.from,
      );
    }
    return builder.finish();
  }
}

/**
 * Colours the viewport of a large file before the editor's parser has read up to it (see
 * LOCAL_PARSE_GAP), with the classes of the editor's own highlighter.
 */
export const viewportHighlighting = Prec.high(
  ViewPlugin.fromClass(ViewportHighlighter, { decorations: (v) => v.decorations }),
);
