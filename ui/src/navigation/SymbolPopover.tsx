import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { escapeRegExp } from "../common/escape-regexp";
import type { NavigationStore } from "./navigation-store";
import { placePopover, rowLabels, type PopoverState } from "./symbol-popover-model";
import { tokenSource } from "./token";
import "./navigation.css";

/** The line text with the symbol marked: as a whole word for identifiers, else as a token. */
function marked(text: string, symbol: string): ReactNode[] {
  const source = /^[A-Za-z0-9_]+$/.test(symbol)
    ? `\\b${escapeRegExp(symbol)}\\b`
    : tokenSource(symbol);
  const parts = text.split(new RegExp(`(${source})`));
  return parts.map((part, i) =>
    i % 2 === 1 ? (
      <mark key={i} className="sp-symbol">
        {part}
      </mark>
    ) : (
      part
    ),
  );
}

/**
 * The places a symbol leads to, under the word: the keyboard belongs to it while open
 * (Escape, Up, Down, Enter); a press outside closes it.
 */
export function SymbolPopover({
  store,
  popover,
}: {
  store: NavigationStore;
  popover: PopoverState;
}) {
  const box = useRef<HTMLDivElement | null>(null);
  const labels = rowLabels(popover.items);
  const place = placePopover(popover.anchor, {
    width: window.innerWidth,
    height: window.innerHeight,
  });

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const p = store.state.popover;
      if (!p) return;
      const taken = ["Escape", "ArrowDown", "ArrowUp", "Enter"].includes(e.key);
      if (!taken) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === "Escape") store.closePopover();
      else if (e.key === "ArrowDown") store.select(p.selected + 1);
      else if (e.key === "ArrowUp") store.select(p.selected - 1);
      else store.choose();
    };
    const onPress = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) store.closePopover();
    };
    // Capturing on the window puts these keys before every other handler.
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("mousedown", onPress, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("mousedown", onPress, true);
    };
  }, [store]);

  useLayoutEffect(() => {
    box.current?.querySelector(".sp-row.selected")?.scrollIntoView({ block: "nearest" });
  }, [popover.selected]);

  return (
    <div ref={box} className="symbol-popover" role="listbox" style={place}>
      <div className="sp-header">{popover.header}</div>
      {popover.note ? <div className="sp-note">{popover.note}</div> : null}
      {popover.items.length > 0 && (
        <div className="sp-rows">
          {popover.items.map((item, i) => (
            <div
              key={`${item.path}:${item.line}`}
              role="option"
              aria-selected={i === popover.selected}
              className={
                "sp-row" +
                (item.isDefinition ? " is-def" : "") +
                (i === popover.selected ? " selected" : "")
              }
              onMouseEnter={() => store.select(i)}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => store.choose(i)}
            >
              <span className="sp-place">
                {labels[i]}:{item.line}
              </span>
              <span className="sp-text">{marked(item.lineText, popover.symbol)}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
