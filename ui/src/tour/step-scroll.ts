import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import {
  easeOutCubic,
  followUpScroll,
  hasExtendedNote,
  planStepScroll,
  STEP_SCROLL,
} from "./note-geometry";
import { estimateNoteHeight } from "./note-geometry";
import { presentationField, type Presentation } from "./step-decorations";

/** Editors scrolled by a step move right now; their scroll events are not the reader's. */
export const tourScrolling = new WeakSet<EditorView>();

function prefersReducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/**
 * Brings each new step into a reading position on the frame after it is presented: the
 * spotlight a little below the top and the note in view, animated within a file.
 */
export const stepScroller = ViewPlugin.fromClass(
  class {
    private seq: number | null = null;
    private presented = false;
    private frame = 0;

    constructor(readonly view: EditorView) {
      // A kept editor state may still hold the step it showed when it was left; coming back to
      // it is not a step move.
      this.seq = view.state.field(presentationField, false)?.step.scrollSeq ?? null;
    }

    update(update: ViewUpdate) {
      this.check(update.state.field(presentationField, false) ?? null);
    }

    destroy() {
      cancelAnimationFrame(this.frame);
      tourScrolling.delete(this.view);
    }

    private check(p: Presentation | null) {
      if (!p || p.step.scrollSeq === this.seq) return;
      this.seq = p.step.scrollSeq;
      const fileChanged = !this.presented;
      this.presented = true;
      cancelAnimationFrame(this.frame);
      this.frame = requestAnimationFrame(() => this.run(fileChanged));
    }

    /** Document pixels to scroller pixels. */
    private offset(): number {
      const scroller = this.view.scrollDOM;
      return this.view.documentTop - scroller.getBoundingClientRect().top + scroller.scrollTop;
    }

    private noteBottom(): number | undefined {
      const note = this.view.dom.querySelector(".cm-wt-note");
      const rect = note?.getBoundingClientRect();
      if (!rect || rect.height <= 0) return undefined;
      const scroller = this.view.scrollDOM;
      return rect.bottom - scroller.getBoundingClientRect().top + scroller.scrollTop;
    }

    private run(fileChanged: boolean) {
      const view = this.view;
      const p = view.state.field(presentationField, false);
      if (!p || !view.dom.isConnected) return;
      const doc = view.state.doc;
      const offset = this.offset();
      const top = view.lineBlockAt(doc.line(p.spot.from).from).top + offset;
      const bottom = view.lineBlockAt(doc.line(p.spot.to).from).bottom + offset;
      const first = [...p.placed].sort((a, b) => a.key - b.key)[0];
      const extended = hasExtendedNote(p.step);
      const plan = planStepScroll({
        viewportHeight: view.scrollDOM.clientHeight,
        scrollTop: view.scrollDOM.scrollTop,
        top,
        bottom,
        noteBottom: this.noteBottom(),
        estimatedNoteHeight: estimateNoteHeight(p.step),
        fileChanged,
        extended,
        anchorTop: first ? view.lineBlockAt(doc.line(first.line).from).top + offset : undefined,
      });
      if (plan.keep) return;
      const settle = () => {
        if (extended) this.follow(plan.focus, STEP_SCROLL.followFrames);
        else tourScrolling.delete(view);
      };
      tourScrolling.add(view);
      const scroller = view.scrollDOM;
      const from = scroller.scrollTop;
      const distance = plan.target - from;
      if (fileChanged || prefersReducedMotion()) {
        scroller.scrollTop = plan.target;
        settle();
        return;
      }
      if (Math.abs(distance) < STEP_SCROLL.minDistance) {
        settle();
        return;
      }
      const start = performance.now();
      const stepFrame = (now: number) => {
        const t = Math.min(1, (now - start) / STEP_SCROLL.durationMs);
        scroller.scrollTop = from + distance * easeOutCubic(t);
        if (t < 1) this.frame = requestAnimationFrame(stepFrame);
        else settle();
      };
      this.frame = requestAnimationFrame(stepFrame);
    }

    /** Waits for a long note to be drawn, then shows what of it still hangs out below. */
    private follow(focus: number, framesLeft: number) {
      const bottom = this.noteBottom();
      if (bottom === undefined && framesLeft > 0) {
        this.frame = requestAnimationFrame(() => this.follow(focus, framesLeft - 1));
        return;
      }
      const scroller = this.view.scrollDOM;
      if (bottom !== undefined)
        scroller.scrollTop = followUpScroll(
          scroller.scrollTop,
          scroller.clientHeight,
          bottom,
          focus,
        );
      this.frame = requestAnimationFrame(() => tourScrolling.delete(this.view));
    }
  },
);
