import { isEditable } from "../common/editable";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import type { Messages } from "../i18n/messages";
import {
  blockJumpTarget,
  blockStartRows,
  diffRows,
  firstChangeRow,
  type DiffRow,
} from "./diff-rows";
import { dotKind, entryTimeText, groupByDay, sourceLabel } from "./rail";
import { useStore } from "../reader/use-reader";
import type { TimelineStore } from "./timeline-store";
import { useNow } from "./use-now";
import "./timeline.css";

/** Rows drawn beyond the visible ones, above and below. */
const OVERSCAN_ROWS = 30;
/** Row height relative to the content font size. */
const ROW_HEIGHT_RATIO = 1.6;

interface TimelineViewProps {
  store: TimelineStore;
  t: Messages;
  fontSize: number;
}

/** The versions of the file on a rail beside the diff of the selected one. */
export function TimelineView({ store, t, fontSize }: TimelineViewProps) {
  const state = useStore(store);
  useTimelineKeys(store);
  if (!state.open) return null;
  return (
    <div className="timeline-view">
      <Rail store={store} t={t} />
      <div className="timeline-main">
        {state.shown?.banner ? (
          <div className="timeline-banner">
            {state.shown.banner === "latest"
              ? t.compareToLatestHint("Alt")
              : t.baselineSnapshotHint("Alt")}
          </div>
        ) : null}
        {state.shown ? (
          <DiffPane store={store} t={t} fontSize={fontSize} />
        ) : (
          <div className="timeline-diff" aria-busy="true" />
        )}
      </div>
    </div>
  );
}

function Rail({ store, t }: { store: TimelineStore; t: Messages }) {
  const state = useStore(store);
  const entries = store.entriesOf(state.path);
  const now = useNow();
  const groups = useMemo(() => groupByDay(entries, now, t), [entries, now, t]);
  const selectedRef = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    selectedRef.current?.scrollIntoView({ block: "nearest" });
  }, [state.selected]);
  return (
    <nav className="timeline-rail" aria-label={t.fileTimeline}>
      {groups.map((group) => (
        <section key={`${group.label}-${group.indexes[0]}`} className="timeline-day">
          <h3 className="timeline-day-label">{group.label}</h3>
          {group.indexes.map((index) => {
            const entry = entries[index];
            const classes = ["timeline-entry"];
            if (index === 0) classes.push("first");
            if (index === entries.length - 1) classes.push("last");
            if (entries.length === 1) classes.push("only");
            if (index === state.selected) classes.push("selected");
            return (
              <button
                type="button"
                key={entry.id || `${entry.hash}-${index}`}
                ref={index === state.selected ? selectedRef : undefined}
                className={classes.join(" ")}
                data-index={index}
                onClick={() => store.select(index)}
              >
                <span className={`timeline-dot ${dotKind(entry, index)}`} aria-hidden="true" />
                <span className="timeline-entry-time">
                  {entryTimeText(entry.timestamp, now, t)}
                </span>
                <span className="timeline-entry-source">{sourceLabel(entry, t)}</span>
                {entry.source !== "init" && (entry.added > 0 || entry.removed > 0) ? (
                  <span className="timeline-entry-counts">
                    {entry.added > 0 ? <span className="count-add">+{entry.added}</span> : null}
                    {entry.removed > 0 ? <span className="count-del">−{entry.removed}</span> : null}
                  </span>
                ) : null}
              </button>
            );
          })}
        </section>
      ))}
    </nav>
  );
}

function DiffPane({ store, t, fontSize }: TimelineViewProps) {
  const state = useStore(store);
  const shown = state.shown!;
  const rows = useMemo(
    () => diffRows(shown.diff.lines, state.expanded, shown.whole),
    [shown, state.expanded],
  );
  const rowHeight = Math.round(fontSize * ROW_HEIGHT_RATIO);
  const scroller = useRef<HTMLDivElement | null>(null);
  const [view, setView] = useState({ top: 0, height: 600 });

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setView({ top: el.scrollTop, height: el.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // A new selection or compare mode brings its first change to the middle (or the top).
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const first = firstChangeRow(rows);
    const target = first < 0 ? 0 : first * rowHeight - (el.clientHeight - rowHeight) / 2;
    el.scrollTop = Math.max(0, target);
    setView({ top: el.scrollTop, height: el.clientHeight });
    // Only a new scroll request moves the view; expanding a fold must not.
  }, [state.scrollToken]);

  // "]" and "[" jump between blocks of changes.
  const blocks = useMemo(() => blockStartRows(rows), [rows]);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      if (event.key !== "]" && event.key !== "[") return;
      const el = scroller.current;
      if (!el || isEditable(document.activeElement)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      const tops = blocks.map((row) => row * rowHeight);
      const k = blockJumpTarget(tops, el.scrollTop, event.key === "]" ? 1 : -1);
      if (k < 0) return;
      el.scrollTo({
        top: Math.max(0, tops[k] - (el.clientHeight - rowHeight) / 2),
        behavior: "smooth",
      });
    };
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  }, [blocks, rowHeight]);

  const from = Math.max(0, Math.floor(view.top / rowHeight) - OVERSCAN_ROWS);
  const to = Math.min(rows.length, Math.ceil((view.top + view.height) / rowHeight) + OVERSCAN_ROWS);
  const digits = String(Math.max(1, rows.length)).length;

  return (
    <div
      className="timeline-diff"
      ref={scroller}
      style={{ "--tl-row": `${rowHeight}px`, "--tl-digits": digits } as CSSProperties}
      onScroll={(event) =>
        setView({ top: event.currentTarget.scrollTop, height: event.currentTarget.clientHeight })
      }
    >
      <div
        className="timeline-diff-rows"
        style={{ paddingTop: from * rowHeight, paddingBottom: (rows.length - to) * rowHeight }}
      >
        {rows.slice(from, to).map((row, k) => (
          <DiffRowView key={from + k} row={row} t={t} onExpand={(key) => store.expandFold(key)} />
        ))}
      </div>
    </div>
  );
}

function DiffRowView({
  row,
  t,
  onExpand,
}: {
  row: DiffRow;
  t: Messages;
  onExpand(key: number): void;
}) {
  if (row.kind === "fold") {
    return (
      <button type="button" className="diff-row diff-fold" onClick={() => onExpand(row.key)}>
        {t.unchangedLines(row.count)}
      </button>
    );
  }
  const { line } = row;
  const sign = line.type === "add" ? "+" : line.type === "del" ? "−" : "";
  return (
    <div
      className={`diff-row diff-${line.type}${row.blockStart ? " block-start" : ""}${row.firstChange ? " first-change" : ""}`}
    >
      <span className="diff-num">{line.oldLine ?? ""}</span>
      <span className="diff-num">{line.newLine ?? ""}</span>
      <span className="diff-sign">{sign}</span>
      <span className="diff-text">{line.content === "" ? " " : line.content}</span>
    </div>
  );
}

/**
 * Window-wide keys while the timeline is shown: Alt compares with the newest; Escape, the
 * arrows and Ctrl+Enter act on the timeline before the tree or any other view sees them.
 */
function useTimelineKeys(store: TimelineStore) {
  const open = useStore(store).open;
  useEffect(() => {
    if (!open) return;
    const onDown = (event: KeyboardEvent) => {
      if (event.key === "Alt") {
        store.setCompareLatest(true);
        event.preventDefault();
        return;
      }
      if (isEditable(document.activeElement)) return;
      const plain = !event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey;
      let act: (() => void) | null = null;
      if (event.key === "Escape" && plain) act = () => store.close();
      else if (event.key === "ArrowDown" && plain) act = () => store.step(1);
      else if (event.key === "ArrowUp" && plain) act = () => store.step(-1);
      else if (event.key === "Enter" && (event.ctrlKey || event.metaKey) && !event.altKey)
        act = () => void store.restoreSelected();
      if (!act) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      act();
    };
    const onUp = (event: KeyboardEvent) => {
      if (event.key === "Alt") store.setCompareLatest(false);
    };
    const onBlur = () => store.setCompareLatest(false);
    window.addEventListener("keydown", onDown, { capture: true });
    window.addEventListener("keyup", onUp, { capture: true });
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onDown, { capture: true });
      window.removeEventListener("keyup", onUp, { capture: true });
      window.removeEventListener("blur", onBlur);
    };
  }, [open, store]);
}
