import { ensureSyntaxTree, language, syntaxTree } from "@codemirror/language";
import { type EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { backgroundTask } from "../common/background-task";

/**
 * The editor's own background parser runs in idle callbacks at least 100 ms apart and shows
 * what it parsed only once it gets a hundred kilobytes past the viewport. A reader scrolling a
 * large file just opened outruns it: lines are drawn without colours, then drawn again, the
 * whole viewport in one long task, when the parser catches up. This keeps the tree ahead of the
 * viewport in short slices, one per task, so that lines have their colours when first drawn and
 * the editor's parser finds nothing left to do near the viewport.
 *
 * The tree is kept this far past the viewport's end (beyond the editor's parser's own reach,
 * so that it stays idle)...
 */
export const PARSE_AHEAD = 128 * 1024;
/** ...and parsing resumes once the viewport comes within this much of the tree's end. */
export const PARSE_AHEAD_RESUME = 104 * 1024;
/** A slice of parsing; a task also has the page's own work to fit. */
export const PARSE_AHEAD_SLICE_MS = 4;
/** The tree is shown (the editor updated) each time the parse gets this much further. */
const SHOW_STEP = 32 * 1024;
/**
 * A viewport further than this past the tree is left to the editor's parser, and coloured
 * meanwhile from a parse of its own (see viewport-highlight.ts): reaching it from the tree
 * would take seconds of slices.
 */
const REACH = 256 * 1024;

class ParseAhead {
  private cancel: (() => void) | null = null;
  private frame = 0;
  /** Parsing towards PARSE_AHEAD until the tree gets there. */
  private working = false;

  constructor(readonly view: EditorView) {
    // A file just opened is drawn first.
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.schedule();
    });
  }

  update(u: ViewUpdate) {
    if (u.docChanged || u.viewportChanged) this.schedule();
  }

  destroy() {
    cancelAnimationFrame(this.frame);
    this.cancel?.();
    this.cancel = null;
  }

  /** How far the tree should reach now; null when it reaches far enough or nothing is wanted. */
  private goal(): number | null {
    const { state, viewport } = this.view;
    if (!state.facet(language)) return null;
    const end = syntaxTree(state).length;
    const goal = Math.min(state.doc.length, viewport.to + PARSE_AHEAD);
    if (end >= goal || viewport.to - end > REACH) return null;
    if (!this.working && end >= Math.min(state.doc.length, viewport.to + PARSE_AHEAD_RESUME))
      return null;
    return goal;
  }

  private schedule() {
    if (this.cancel || this.frame !== 0) return;
    if (this.goal() === null) {
      this.working = false;
      return;
    }
    this.working = true;
    // After the page's own work: the rest of a file joining, input, frames.
    this.cancel = backgroundTask(() => {
      this.cancel = null;
      this.slice();
    });
  }

  private slice() {
    const goal = this.goal();
    if (goal === null) {
      this.working = false;
      return;
    }
    const { state, viewport } = this.view;
    const end = syntaxTree(state).length;
    // Lines in the viewport without colours come first; then the tree grows a step at a time.
    const upto = Math.min(goal, end < viewport.to ? viewport.to : end + SHOW_STEP);
    // The parse goes on where the last slice left it; the tree is shown once it reaches `upto`.
    const tree = ensureSyntaxTree(state, upto, PARSE_AHEAD_SLICE_MS);
    if (tree) {
      if (tree.length <= end) {
        // Nothing further to be had (the parser's own limits): wait for the next change.
        this.working = false;
        return;
      }
      this.view.dispatch({});
    }
    this.schedule();
  }
}

/** Keeps the syntax tree ahead of the viewport (see PARSE_AHEAD). */
export const parseAhead = ViewPlugin.fromClass(ParseAhead);
