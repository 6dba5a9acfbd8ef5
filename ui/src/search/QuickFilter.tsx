import "./search.css";
import { useEffect, useRef } from "react";
import { treeRowsNow } from "../explorer/tree-rows";
import { useCatalogue, useShell } from "../shell/shell-context";
import { useReader } from "../reader/use-reader";

/** The sidebar's filter box: narrows the tree by a fuzzy match on names. */
export function QuickFilter() {
  const reader = useReader();
  const { explorer, viewer } = reader;
  const shell = useShell();
  const { t } = useCatalogue(shell.catalogue);
  const input = useRef<HTMLInputElement>(null);
  const text = shell.flags.filterText;

  // Opened by a character typed in the tree: the caret goes after it. Asked for again (Ctrl+P)
  // while open: the text is selected.
  const mounted = useRef(false);
  useEffect(() => {
    const el = input.current;
    if (!el) return;
    el.focus();
    if (mounted.current) el.select();
    else el.setSelectionRange(el.value.length, el.value.length);
    mounted.current = true;
  }, [shell.filterFocusToken]);

  // The keys act on the rows of the text as typed, not on those the tree has drawn so far; worked
  // out only when a key needs them, so typing costs no pass over a large tree.
  const rows = () => treeRowsNow(explorer, shell.tree, text, shell.flags.showHidden);

  const close = () => {
    shell.setQuickFilter(false);
    reader.focusTree();
  };

  return (
    <div className="quick-filter" data-no-drag>
      <svg
        className="quick-filter-icon"
        viewBox="0 0 16 16"
        width="14"
        height="14"
        aria-hidden="true"
      >
        <path
          d="M2.5 3.5h11l-4.2 5v4l-2.6 1.2V8.5z"
          fill="none"
          stroke="currentColor"
          strokeWidth="1.3"
          strokeLinejoin="round"
        />
      </svg>
      <input
        ref={input}
        className="quick-filter-input"
        value={text}
        placeholder={t.filterFilesPlaceholder}
        spellCheck={false}
        autoComplete="off"
        onChange={(event) => shell.setQuickFilter(true, event.target.value)}
        onBlur={(event) => {
          if (event.currentTarget.value === "") shell.setQuickFilter(false);
        }}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            close();
          } else if (event.key === "ArrowDown") {
            event.preventDefault();
            const first = rows()[0]?.shown.node;
            if (!first) return;
            explorer.select(first.path, first.kind);
            if (first.kind === "file") void viewer.openFile(first.path);
            reader.focusTree();
          } else if (event.key === "Enter") {
            event.preventDefault();
            const sel = explorer.state.selection;
            const shown = rows();
            const visible =
              sel &&
              shown.some((r) => r.shown.node.path === sel.path && r.shown.node.kind === "file");
            const target = visible
              ? sel.path
              : shown.find((r) => r.shown.node.kind === "file")?.shown.node.path;
            if (target) void viewer.openFile(target);
          }
        }}
      />
    </div>
  );
}
