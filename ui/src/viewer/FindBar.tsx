import { useEffect, useRef } from "react";
import { CloseIcon } from "../common/Icons";
import { useCatalogue, useShell } from "../shell/shell-context";
import { isTextPayload } from "./payload";
import { useReader, useStore } from "../reader/use-reader";

/** Find in the shown file: plain text, any case, counted and stepped through. */
export function FindBar() {
  const { viewer } = useReader();
  const shell = useShell();
  const state = useStore(viewer);
  const { t } = useCatalogue(shell.catalogue);
  const input = useRef<HTMLInputElement>(null);
  /** What had the focus before the field took it; it gets it back when the bar closes. */
  const before = useRef<HTMLElement | null>(null);
  const { find, payload } = state;
  const shown =
    find.open && payload !== null && isTextPayload(payload, state.svgSource.has(payload.path));

  useEffect(() => {
    if (!shown) return;
    const had = document.activeElement;
    if (had instanceof HTMLElement && had !== input.current && !had.closest(".find-bar")) {
      before.current = had;
    }
    input.current?.focus();
    input.current?.select();
  }, [find.focusToken, shown]);

  const close = () => {
    const back = before.current;
    before.current = null;
    viewer.closeFind();
    if (back && back.isConnected && back !== document.body) back.focus();
    else viewer.focusEditor();
  };

  if (!shown) return null;
  const counter = !find.query
    ? ""
    : find.waiting
      ? t.readingHint
      : find.count === 0
        ? "0/0"
        : `${find.active + 1}/${find.count}`;

  return (
    <div className="find-bar" data-no-drag>
      <svg className="find-bar-icon" viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
        <circle cx="7" cy="7" r="4.2" fill="none" stroke="currentColor" strokeWidth="1.4" />
        <path
          d="M10.2 10.2L13.5 13.5"
          stroke="currentColor"
          strokeWidth="1.4"
          strokeLinecap="round"
        />
      </svg>
      <input
        ref={input}
        className="find-bar-input"
        value={find.query}
        placeholder={t.findPlaceholder}
        spellCheck={false}
        autoComplete="off"
        onChange={(event) => viewer.setFindQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            if (find.count > 0) viewer.findStep(event.shiftKey ? -1 : 1);
          } else if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            close();
          }
        }}
      />
      <span
        className={`find-bar-count${find.query && find.count === 0 && !find.waiting ? " none" : ""}`}
      >
        {counter}
      </span>
      <button
        type="button"
        className="icon-button"
        aria-label={t.findPreviousMatch}
        title={`${t.findPreviousMatch} (Shift+Enter)`}
        disabled={find.count === 0}
        onClick={() => viewer.findStep(-1)}
      >
        <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
          <path
            d="M4 10l4-4 4 4"
            fill="none"
            stroke="currentColor"
            strokeWidth="1.4"
            strokeLinecap="round"
            strokeLinejoin="round"
          />
        </svg>
      </button>
      <button
        type="button"
        className="icon-button"
        aria-label={t.findNextMatch}
        title={`${t.findNextMatch} (Enter)`}
        disabled={find.count === 0}
        onClick={() => viewer.findStep(1)}
      >
        <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
          <path
            d="M4 6l4 4 4-4"
            fill="none"
            stroke="currentColor"
            strokeWidth="1.4"
            strokeLinecap="round"
            strokeLinejoin="round"
          />
        </svg>
      </button>
      <button
        type="button"
        className="icon-button"
        aria-label={t.closeFindBar}
        title={`${t.closeFindBar} (Esc)`}
        onClick={close}
      >
        <CloseIcon width={14} height={14} />
      </button>
    </div>
  );
}
