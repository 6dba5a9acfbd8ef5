/**
 * The editors' background parser works in slices that end when input is pending, or after up to
 * 100 ms when the browser can tell pending input. A turn of the mouse wheel does not count as
 * pending input there, so scrolling a large file just opened would stall for a whole slice. The
 * check the parser asks is given a budget per task: a slice ends once it has run this long.
 */
export const PARSE_SLICE_MS = 12;

/** The part of `navigator.scheduling` the parser asks. */
export interface InputScheduling {
  isInputPending(options?: unknown): boolean;
}

/**
 * Caps each task's work behind `isInputPending` at `budgetMs`. The first ask in a task starts
 * its slice; the slice ends with the task (the microtasks run after the parse loop returns).
 * Does nothing where the browser has no such check (the parser then uses idle deadlines).
 */
export function capParseSlices(
  scheduling: Partial<InputScheduling> | undefined = typeof navigator === "undefined"
    ? undefined
    : (navigator as Navigator & { scheduling?: InputScheduling }).scheduling,
  now: () => number = () => performance.now(),
  budgetMs = PARSE_SLICE_MS,
): void {
  if (!scheduling || typeof scheduling.isInputPending !== "function") return;
  const pending: (options?: unknown) => boolean = scheduling.isInputPending.bind(scheduling);
  let sliceStart: number | null = null;
  scheduling.isInputPending = (options?: unknown) => {
    const t = now();
    if (sliceStart === null) {
      sliceStart = t;
      queueMicrotask(() => {
        sliceStart = null;
      });
    }
    return pending(options) || t - sliceStart >= budgetMs;
  };
}
