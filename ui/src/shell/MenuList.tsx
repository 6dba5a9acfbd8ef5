import type { MenuLine } from "./menu-model";
import { CheckIcon } from "../common/Icons";

interface MenuListProps {
  items: readonly MenuLine[];
  onSelect(id: string): void;
  label?: string;
}

/** The rows of a drop-down or context menu: check column, label, shortcut. */
export function MenuList({ items, onSelect, label }: MenuListProps) {
  return (
    <div className="menu-list" role="menu" aria-label={label}>
      {items.map((line, index) =>
        line.kind === "separator" ? (
          <div key={`sep-${index}`} className="menu-separator" role="separator" />
        ) : (
          <button
            key={`${line.id}-${index}`}
            type="button"
            role={line.checked === undefined ? "menuitem" : "menuitemcheckbox"}
            aria-checked={line.checked === undefined ? undefined : line.checked}
            className={`menu-item${line.danger ? " danger" : ""}`}
            data-id={line.id}
            disabled={line.disabled}
            onClick={() => onSelect(line.id)}
          >
            <span className="menu-check">{line.checked ? <CheckIcon /> : null}</span>
            <span className="menu-label">{line.label}</span>
            {line.shortcut ? <span className="menu-shortcut">{line.shortcut}</span> : null}
          </button>
        ),
      )}
    </div>
  );
}
