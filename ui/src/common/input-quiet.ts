/** Input this recent counts as the reader being at work: scrolling, typing or clicking. */
export const INPUT_RECENT_MS = 1500;

const INPUT_EVENTS = ["wheel", "keydown", "pointerdown", "touchstart"] as const;

/** The time of the last input `target` received, from listeners installed on it now. */
export function lastInputClock(
  target: Pick<Window, "addEventListener">,
  now: () => number = () => performance.now(),
): () => number {
  let last = -Infinity;
  const seen = () => {
    last = now();
  };
  for (const type of INPUT_EVENTS)
    target.addEventListener(type, seen, { capture: true, passive: true });
  return () => last;
}

let page: (() => number) | null = null;

/** The time of the page's last input; none without a window. */
export function lastPageInput(): number {
  if (typeof window === "undefined") return -Infinity;
  page ??= lastInputClock(window);
  return page();
}
