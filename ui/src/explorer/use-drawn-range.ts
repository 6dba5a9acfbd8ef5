import { useCallback, useLayoutEffect, useReducer, useRef, type RefObject } from "react";
import { drawnRange, topToShow } from "./tree-lines";

/**
 * Which of the tree's lines to draw, [start, end), for where its scroller (the tree's parent)
 * stands, redrawn as it scrolls or resizes; and `show`, which scrolls a line into sight.
 * `firstLine` marks where the first line starts; `tops` are the lines' tops from there.
 */
export function useDrawnRange(
  tree: RefObject<HTMLElement | null>,
  firstLine: RefObject<HTMLElement | null>,
  tops: Float64Array,
): { start: number; end: number; show(index: number): void } {
  const view = useRef({ top: 0, height: window.innerHeight });
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [start, end] = drawnRange(tops, view.current.top, view.current.height);
  const latest = useRef({ tops, start, end });
  latest.current = { tops, start, end };

  const geometry = useCallback(() => {
    const scroller = tree.current?.parentElement;
    const anchor = firstLine.current;
    if (!scroller || !anchor) return null;
    const offset =
      anchor.getBoundingClientRect().top -
      scroller.getBoundingClientRect().top +
      scroller.scrollTop;
    return { scroller, offset };
  }, [tree, firstLine]);

  const follow = useCallback(() => {
    const at = geometry();
    if (!at) return;
    view.current = { top: at.scroller.scrollTop - at.offset, height: at.scroller.clientHeight };
    const { tops, start, end } = latest.current;
    const [s, e] = drawnRange(tops, view.current.top, view.current.height);
    if (s !== start || e !== end) redraw();
  }, [geometry]);

  useLayoutEffect(() => {
    const scroller = tree.current?.parentElement;
    if (!scroller) return;
    follow();
    scroller.addEventListener("scroll", follow, { passive: true });
    const resize = new ResizeObserver(follow);
    resize.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", follow);
      resize.disconnect();
    };
  }, [tree, follow]);

  const show = useCallback(
    (index: number) => {
      const at = geometry();
      if (!at) return;
      const { scroller, offset } = at;
      const top = topToShow(
        latest.current.tops,
        index,
        scroller.scrollTop - offset,
        scroller.clientHeight,
      );
      if (top === null) return;
      scroller.scrollTop = top + offset;
      // Drawn now rather than at the scroll event, so the line is there in the next frame.
      follow();
    },
    [geometry, follow],
  );

  return { start, end, show };
}
