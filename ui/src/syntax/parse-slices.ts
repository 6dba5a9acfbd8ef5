import { INPUT_RECENT_MS, lastPageInput } from "../common/input-quiet";

/**
 * The editors' background parser works in slices that end when input is pending, or after up to
 * 100 ms when the browser can tell pending input. A turn of the mouse wheel does not count as
 * pending input there, so scrolling a large file just opened would stall for a whole slice. The
 * check the parser asks is given a budget per task: a slice ends once it has run this long while
 * the reader has just scrolled, typed or clicked (see INPUT_RECENT_MS)...
 */
export const PARSE_SLICE_MS = 12;
/** ...and once it has run this long otherwise, still short of a long task with its redraw. */
export const IDLE_PARSE_SLICE_MS = 30;
/** The part of `navigator.scheduling` the parser asks. */
export interface InputScheduling {
  isInputPending(options?: unknown): boolean;
}

/**
 * Caps each task's work behind `isInputPending`: at `budgetMs` while input is recent (see
 * `lastInput`), at `idleBudgetMs` otherwise. The first ask in a task starts its slice; the slice
 * ends with the task (the microtasks run after the parse loop returns). Does nothing where the
 * browser has no such check (the parser then uses idle deadlines).
 */
export function capParseSlices(
  scheduling: Partial<InputScheduling> | undefined = typeof navigator === "undefined"
    ? undefined
    : (navigator as Navigator & { scheduling?: InputScheduling }).scheduling,
  now: () => number = () => performance.now(),
  budgetMs = PARSE_SLICE_MS,
  idleBudgetMs = IDLE_PARSE_SLICE_MS,
  // Without a page to listen to, input counts as always recent.
  lastInput: () => number = typeof window === "undefined" ? () => Infinity : lastPageInput,
): void {
  if (!scheduling || typeof scheduling.isInputPending !== "function") return;
  const pending: (options?: unknown) => boolean = scheduling.isInputPending.bind(scheduling);
  let slice: { start: number; budget: number } | null = null;
  scheduling.isInputPending = (options?: unknown) => {
    const t = now();
    if (slice === null) {
      slice = { start: t, budget: t - lastInput() < INPUT_RECENT_MS ? budgetMs : idleBudgetMs };
      queueMicrotask(() => {
        slice = null;
      });
    }
    return pending(options) || t - slice.start >= slice.budget;
  };
}
