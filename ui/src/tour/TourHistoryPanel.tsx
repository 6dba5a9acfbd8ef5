import { useEffect, useMemo, useRef } from "react";
import type { Messages } from "../i18n/messages";
import { relativeAge } from "../i18n/relative-age";
import { historyRow } from "./history-rows";
import type { TourPlayer } from "./tour-player";
import { usePlayerState } from "./TourHeader";

export interface TourHistoryPanelProps {
  player: TourPlayer;
  t: Messages;
  now?: () => number;
}

/** The stored walkthroughs of the project, newest first; choosing one replays it. */
export function TourHistoryPanel({ player, t, now = Date.now }: TourHistoryPanelProps) {
  const { history } = usePlayerState(player);
  const list = useRef<HTMLDivElement>(null);
  const rows = useMemo(() => history.tours.map(historyRow), [history.tours]);

  useEffect(() => {
    list.current
      ?.querySelector(".wt-history-row.is-selected")
      ?.scrollIntoView({ block: "nearest" });
  }, [history.selected]);

  if (!history.open) return null;
  const at = now();
  return (
    <div
      className="wt-history-backdrop"
      onMouseDown={(e) => e.target === e.currentTarget && player.closeHistory()}
    >
      <div className="wt-history" role="dialog" aria-label={t.walkthroughHistoryTitle}>
        <div className="wt-history-head">
          <span className="wt-history-title">{t.walkthroughHistoryTitle}</span>
          <kbd className="wt-key-hint">Ctrl+Shift+Y</kbd>
        </div>
        <div className="wt-history-list" ref={list} role="listbox">
          {rows.length === 0 ? (
            <div className="wt-history-empty">{t.noSavedWalkthroughs}</div>
          ) : (
            rows.map((row, i) => (
              <div
                key={`${i}-${row.createdAt}`}
                role="option"
                aria-selected={i === history.selected}
                className={`wt-history-row${i === history.selected ? " is-selected" : ""}`}
                onMouseEnter={() => player.selectHistory(i)}
                onClick={() => player.playHistory(i)}
              >
                <div className="wt-history-row-title">{row.title}</div>
                <div className="wt-history-row-meta">
                  {row.issues > 0 && (
                    <span className="wt-count is-issue">{t.issuesCount(row.issues)}</span>
                  )}
                  {row.optimizations > 0 && (
                    <span className="wt-count is-optimize">
                      {t.optimizeCount(row.optimizations)}
                    </span>
                  )}
                  <span>
                    {t.tourStepsForksAgo(row.steps, row.forks, relativeAge(row.createdAt, at, t))}
                  </span>
                </div>
              </div>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
