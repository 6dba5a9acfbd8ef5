import "./search.css";
import { useEffect, useRef, type ReactElement } from "react";
import { FileIcon } from "../common/FileIcon";
import { CloseIcon } from "../common/Icons";
import { useCatalogue, useShell } from "../shell/shell-context";
import { useReader, useStore } from "../reader/use-reader";
import { GROUP_PREVIEW_ROWS, type ContentFileGroup } from "./global-search-store";
import { matchSnippet, shortDir } from "./snippet";

/** The content search pane: a query field and the hits grouped by file. */
export function GlobalSearchPane() {
  const { search } = useReader();
  const shell = useShell();
  const state = useStore(search);
  const { t } = useCatalogue(shell.catalogue);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  // Opening focuses and selects the field, and searches again for a kept query.
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
    search.opened();
  }, [search]);

  useEffect(() => {
    if (state.selection < 0) return;
    list.current?.querySelector(".search-row.keyboard")?.scrollIntoView({ block: "nearest" });
  }, [state.selection]);

  const rows = search.rows();
  const result = state.result;
  const keySelected = state.selection >= 0 ? rows[state.selection]?.key : undefined;

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      search.escape();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      search.moveSelection(event.key === "ArrowDown" ? 1 : -1);
    } else if (event.key === "Enter") {
      event.preventDefault();
      search.jumpSelected();
    }
  };

  const groups: ReactElement[] = [];
  for (const group of result?.files ?? []) {
    groups.push(
      <Group
        key={group.path}
        group={group}
        keySelected={keySelected}
        activeHit={state.activeHitKey}
      />,
    );
  }

  return (
    <div className="search-pane" data-no-drag onKeyDown={onKeyDown}>
      <div className="search-field">
        <svg
          className="search-field-icon"
          viewBox="0 0 16 16"
          width="14"
          height="14"
          aria-hidden="true"
        >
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
          className="search-field-input"
          value={state.query}
          placeholder={t.searchInProjectPlaceholder}
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          onChange={(event) => search.setQuery(event.target.value)}
        />
        {state.busy ? <span className="search-busy" aria-hidden="true" /> : null}
        <button
          type="button"
          className="icon-button"
          aria-label={t.closeSearch}
          title={`${t.closeSearch} (Esc)`}
          onClick={() => shell.setGlobalSearchOpen(false)}
        >
          <CloseIcon width={14} height={14} />
        </button>
      </div>
      {result && result.totalMatches > 0 ? (
        <div className="search-summary">
          {t.searchSummary(
            `${result.totalMatches}${result.truncated ? "+" : ""}`,
            result.totalFiles,
          )}
        </div>
      ) : result && !state.busy && state.query.trim() ? (
        <div className="search-summary empty">{t.noResultsFor(state.query.trim())}</div>
      ) : null}
      <div ref={list} className="search-results">
        {groups}
      </div>
    </div>
  );
}

function Group({
  group,
  keySelected,
  activeHit,
}: {
  group: ContentFileGroup;
  keySelected: string | undefined;
  activeHit: string | null;
}) {
  const { search } = useReader();
  const shell = useShell();
  const state = useStore(search);
  const { t } = useCatalogue(shell.catalogue);
  const collapsed = state.collapsed.has(group.path);
  const all = state.expanded.has(group.path);
  const shown = all ? group.matches : group.matches.slice(0, GROUP_PREVIEW_ROWS);
  const hidden = group.matches.length - shown.length;
  const rows = search.rows();
  return (
    <div className="search-group">
      <button
        type="button"
        className="search-group-header"
        title={group.relativePath}
        onClick={() => search.toggleGroup(group.path)}
      >
        <svg
          className={`tree-chevron${collapsed ? "" : " open"}`}
          viewBox="0 0 16 16"
          width="16"
          height="16"
          aria-hidden="true"
        >
          <path
            d="M6 4l4 4-4 4"
            fill="none"
            stroke="currentColor"
            strokeWidth="1.4"
            strokeLinecap="round"
            strokeLinejoin="round"
          />
        </svg>
        <FileIcon name={group.name} />
        <span className="search-group-name">{group.name}</span>
        <span className="search-group-dir">{shortDir(group.dirPath)}</span>
        <span className="search-group-count">{group.totalInFile}</span>
      </button>
      {collapsed
        ? null
        : shown.map((m) => {
            const key = `${group.path}:${m.line}:${m.column}`;
            const row = rows.find((r) => r.key === key);
            const snip = matchSnippet(m.lineText, m.matchOffset, m.matchLength);
            return (
              <div
                key={key}
                className={`search-row${key === activeHit ? " active" : ""}${key === keySelected ? " keyboard" : ""}`}
                onClick={() => row && search.jump(row, false)}
                onDoubleClick={() => row && search.jump(row, true)}
              >
                <span className="search-row-line">{m.line}</span>
                <span className="search-row-text">
                  {snip.before}
                  <mark className="search-row-match">{snip.match}</mark>
                  {snip.after}
                </span>
              </div>
            );
          })}
      {!collapsed && hidden > 0 ? (
        <button type="button" className="search-more" onClick={() => search.showAll(group.path)}>
          {t.moreMatches(hidden)}
        </button>
      ) : null}
    </div>
  );
}
