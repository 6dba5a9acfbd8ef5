import { useEffect, useRef } from "react";
import type { MenuLine } from "./menu-model";
import { MenuList } from "./MenuList";

export interface MenuOverlay {
  x: number;
  y: number;
  items: MenuLine[];
  onSelect(id: string): void;
}

/** Width the menu may take at the right edge, and the height of one row, in pixels. */
const MENU_EDGE_WIDTH = 232;
const ROW_HEIGHT = 26;
const MARGIN = 8;

/** Keeps the menu inside the window. */
export function clampMenuPosition(
  x: number,
  y: number,
  itemCount: number,
  viewport: { width: number; height: number },
) {
  return {
    left: Math.max(MARGIN, Math.min(x, viewport.width - MENU_EDGE_WIDTH)),
    top: Math.max(MARGIN, Math.min(y, viewport.height - ROW_HEIGHT * itemCount - 16)),
  };
}

interface FallbackMenuProps {
  menu: MenuOverlay;
  onClose(): void;
}

/** Every context menu is drawn by the page; a press anywhere outside closes it. */
export function FallbackMenu({ menu, onClose }: FallbackMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const { left, top } = clampMenuPosition(menu.x, menu.y, menu.items.length, {
    width: window.innerWidth,
    height: window.innerHeight,
  });

  useEffect(() => {
    const onPointerDown = (event: PointerEvent) => {
      if (!ref.current?.contains(event.target as Node)) onClose();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        onClose();
      }
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [onClose]);

  return (
    <div ref={ref} className="fallback-menu menu-panel" style={{ left, top }} data-no-drag>
      <MenuList
        items={menu.items}
        onSelect={(id) => {
          onClose();
          menu.onSelect(id);
        }}
      />
    </div>
  );
}
