import { useEffect, useState, type PointerEvent as ReactPointerEvent } from "react";
import {
  readSidebarWidth,
  SIDEBAR_WIDTH,
  writeSidebarWidth,
  type KeyValueStorage,
} from "../prefs/storage";

/** Dragging the sidebar's edge further left than this collapses the sidebar. */
const SIDEBAR_COLLAPSE_X = 160;

/**
 * The sidebar's width (remembered) and whether it is collapsed. Dragging its edge sets the
 * width to the pointer's x; far enough left collapses it; a double click restores the default.
 */
export function useSidebarResize(storage: KeyValueStorage | null) {
  const [width, setWidth] = useState(() => readSidebarWidth(storage));
  const [collapsed, setCollapsed] = useState(false);
  const [resizing, setResizing] = useState(false);

  useEffect(() => {
    document.body.classList.toggle("sidebar-resizing", resizing);
  }, [resizing]);

  const onResizeStart = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    setResizing(true);
    // Kept until the drag ends: a drag that shuts the sidebar leaves the remembered width alone.
    const startWidth = width;
    let dragged: number | null = null;
    const onMove = (move: PointerEvent) => {
      if (move.clientX < SIDEBAR_COLLAPSE_X) {
        dragged = null;
        setCollapsed(true);
        setWidth(startWidth);
        return;
      }
      dragged = Math.min(SIDEBAR_WIDTH.max, Math.max(SIDEBAR_WIDTH.min, Math.round(move.clientX)));
      setCollapsed(false);
      setWidth(dragged);
    };
    const onUp = () => {
      setResizing(false);
      if (dragged !== null && dragged !== startWidth) writeSidebarWidth(storage, dragged);
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
  };

  const onResizeReset = () => {
    setWidth(SIDEBAR_WIDTH.fallback);
    writeSidebarWidth(storage, SIDEBAR_WIDTH.fallback);
  };

  return { width, collapsed, setCollapsed, resizing, onResizeStart, onResizeReset };
}
