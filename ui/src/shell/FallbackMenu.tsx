import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { MenuLine } from "./menu-model";
import { MenuList } from "./MenuList";

export interface MenuOverlay {
  x: number;
  y: number;
  items: MenuLine[];
  onSelect(id: string): void;
}

/** Space kept between a menu and the window's edges, in pixels. */
const MARGIN = 8;

interface Size {
  width: number;
  height: number;
}

/** Keeps a menu of the given (drawn) size inside the window. */
export function clampMenuPosition(x: number, y: number, menu: Size, viewport: Size) {
  return {
    left: Math.max(MARGIN, Math.min(x, viewport.width - menu.width - MARGIN)),
    top: Math.max(MARGIN, Math.min(y, viewport.height - menu.height - MARGIN)),
  };
}

interface FallbackMenuProps {
  menu: MenuOverlay;
  onClose(): void;
}

/** Every context menu is drawn by the page; a press anywhere outside closes it. */
export function FallbackMenu({ menu, onClose }: FallbackMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: menu.x, top: menu.y });

  // The menu is as wide as its longest label allows; place it once it has been measured.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setPlace(
      clampMenuPosition(
        menu.x,
        menu.y,
        { width: el.offsetWidth, height: el.offsetHeight },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [menu]);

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
    <div ref={ref} className="fallback-menu menu-panel" style={place} data-no-drag>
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
