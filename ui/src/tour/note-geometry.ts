import { noteParagraphs, plainLine } from "./note-markup";
import type { StepView } from "./step-view";

/** Pixel sizes of the step note, used before it is drawn. */
export const NOTE_ESTIMATE = {
  base: 38,
  title: 22,
  explanation: 4,
  paragraphGap: 6,
  lineHeight: 21,
  charsPerLine: 56,
  /** Code points above this (CJK and beyond) are wider than Latin letters. */
  wideFrom: 11904,
  wideWidth: 1.75,
  siblingHint: 28,
  chooserHead: 30,
  optionWithSummary: 46,
  option: 30,
  footer: 28,
} as const;

function textWidth(text: string): number {
  let width = 0;
  for (const char of text)
    width += (char.codePointAt(0) as number) > NOTE_ESTIMATE.wideFrom ? NOTE_ESTIMATE.wideWidth : 1;
  return width;
}

/** Whether the step shows the route chooser instead of the footer. */
export function hasChooser(view: Pick<StepView, "signposts">): boolean {
  return view.signposts.length >= 2;
}

/** A note that needs more room than its footer: a route chooser or a sibling hint. */
export function hasExtendedNote(view: Pick<StepView, "signposts" | "siblingHint">): boolean {
  return hasChooser(view) || view.siblingHint !== null;
}

export function estimateNoteHeight(
  view: Pick<StepView, "title" | "explanation" | "signposts" | "siblingHint">,
): number {
  const e = NOTE_ESTIMATE;
  let height = e.base;
  if (view.title.trim() !== "") height += e.title;
  const paragraphs = noteParagraphs(view.explanation);
  if (paragraphs.length > 0) {
    height += e.explanation + e.paragraphGap * (paragraphs.length - 1);
    for (const lines of paragraphs) {
      for (const line of lines) {
        height +=
          e.lineHeight * Math.max(1, Math.ceil(textWidth(plainLine(line)) / e.charsPerLine));
      }
    }
  }
  if (view.siblingHint) height += e.siblingHint;
  if (hasChooser(view)) {
    const each = view.signposts.some((s) => s.summary) ? e.optionWithSummary : e.option;
    height += e.chooserHead + view.signposts.length * each;
  } else {
    height += e.footer;
  }
  return height;
}

/** The width the note may take: the editor's visible width less the gutter and margins. */
export function visibleNoteWidth(visibleWidth: number, contentLeft = 56): number {
  return Math.max(220, visibleWidth - contentLeft - 36);
}

export const STEP_SCROLL = {
  unknownViewport: 600,
  noteGap: 4,
  noteMargin: 16,
  keepTop: 0.15,
  keepBottom: 0.7,
  tallNote: 0.72,
  tallOffset: 48,
  readingLine: 0.28,
  anchorMargin: 12,
  tailContext: 96,
  minDistance: 4,
  durationMs: 320,
  followFrames: 6,
} as const;

export interface StepScrollInput {
  viewportHeight: number | undefined;
  scrollTop: number;
  /** Top of the spotlight's first line and bottom of its last line, in document pixels. */
  top: number;
  bottom: number;
  /** The note's bottom when it is drawn. */
  noteBottom: number | undefined;
  estimatedNoteHeight: number;
  fileChanged: boolean;
  extended: boolean;
  /** Top of the first resolved anchor line, when a marker was placed. */
  anchorTop: number | undefined;
}

export type StepScrollPlan = { keep: true } | { keep: false; target: number; focus: number };

/**
 * Where to scroll so the step reads well: the spotlight a little below the top, its note in
 * view; a step already comfortably on screen in the same file does not move.
 */
export function planStepScroll(input: StepScrollInput): StepScrollPlan {
  const s = STEP_SCROLL;
  const h =
    input.viewportHeight && input.viewportHeight > 0 ? input.viewportHeight : s.unknownViewport;
  const t = input.top;
  const n =
    (input.noteBottom ?? input.bottom + s.noteGap + input.estimatedNoteHeight) + s.noteMargin;
  if (
    !input.fileChanged &&
    t >= input.scrollTop + s.keepTop * h &&
    n <= input.scrollTop + s.keepBottom * h
  ) {
    return { keep: true };
  }
  let target = Math.max(
    0,
    n - t > s.tallNote * h ? t - s.tallOffset : t - Math.round(s.readingLine * h),
  );
  const focus =
    input.anchorTop !== undefined
      ? input.anchorTop - s.anchorMargin
      : Math.max(t, input.bottom - s.tailContext);
  if (input.extended && n - target > h) target = Math.max(target, Math.min(n - h, focus));
  return { keep: false, target, focus };
}

/** Once the long note is drawn: scroll down by what still hangs out, never past the focus. */
export function followUpScroll(
  scrollTop: number,
  viewportHeight: number,
  noteBottom: number,
  focus: number,
): number {
  const overflow = noteBottom + STEP_SCROLL.noteMargin - (scrollTop + viewportHeight);
  if (overflow <= 0) return scrollTop;
  return Math.max(scrollTop, Math.min(scrollTop + overflow, focus));
}

/** The ease-out curve of step scrolls. */
export function easeOutCubic(t: number): number {
  return 1 - (1 - t) ** 3;
}
