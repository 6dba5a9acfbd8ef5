import { useEffect, useRef, useState, type ReactNode } from "react";
import type { Menu } from "./menu-model";
import { MenuList } from "./MenuList";

type MenuId = Menu["id"];

interface WindowsMenuBarProps {
  menus: readonly Menu[];
  ariaLabel: string;
  /** Called with the item's id after the menu has closed. */
  onChoose(id: string): void;
  onMenuOpen?(id: MenuId | null): void;
  /** Quick links at the right end of the bar. */
  trailing?: ReactNode;
}

/** The in-page menu bar: press a title to open its menu, move across titles to switch. */
export function WindowsMenuBar({
  menus,
  ariaLabel,
  onChoose,
  onMenuOpen,
  trailing,
}: WindowsMenuBarProps) {
  const [openId, setOpenId] = useState<MenuId | null>(null);
  const barRef = useRef<HTMLDivElement>(null);
  const onMenuOpenRef = useRef(onMenuOpen);
  onMenuOpenRef.current = onMenuOpen;

  useEffect(() => {
    onMenuOpenRef.current?.(openId);
  }, [openId]);

  useEffect(() => {
    if (!openId) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!barRef.current?.contains(event.target as Node)) setOpenId(null);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      setOpenId(null);
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [openId]);

  const open = menus.find((m) => m.id === openId);

  return (
    <div className="menubar" ref={barRef} role="menubar" aria-label={ariaLabel} data-no-drag>
      <div className="menubar-titles">
        {menus.map((menu) => (
          <div key={menu.id} className="menubar-slot">
            <button
              type="button"
              className={`menubar-title${openId === menu.id ? " open" : ""}`}
              data-menu={menu.id}
              aria-haspopup="menu"
              aria-expanded={openId === menu.id}
              onPointerDown={(event) => {
                if (event.button !== 0) return;
                event.preventDefault();
                setOpenId((current) => (current === menu.id ? null : menu.id));
              }}
              onPointerEnter={() => {
                if (openId && openId !== menu.id) setOpenId(menu.id);
              }}
              onKeyDown={(event) => {
                if (event.key === "Enter" || event.key === " " || event.key === "ArrowDown") {
                  event.preventDefault();
                  setOpenId(menu.id);
                }
              }}
            >
              {menu.title}
            </button>
            {open?.id === menu.id ? (
              <div className="menubar-dropdown menu-panel" data-menu-panel={menu.id}>
                <MenuList
                  items={menu.items}
                  label={menu.title}
                  onSelect={(id) => {
                    setOpenId(null);
                    onChoose(id);
                  }}
                />
              </div>
            ) : null}
          </div>
        ))}
      </div>
      <div className="menubar-trailing">{trailing}</div>
    </div>
  );
}
