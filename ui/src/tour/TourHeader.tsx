import { useSyncExternalStore } from "react";
import type { Messages } from "../i18n/messages";
import { progressSegments } from "./progress";
import { stepTitle, tourTitle } from "./tour-doc";
import type { TourPlayer, TourPlayerState } from "./tour-player";

/** Two routes leaving one stop. */
function ForkGlyph() {
  return (
    <svg className="wt-fork-glyph" viewBox="0 0 12 12" aria-hidden="true">
      <path
        d="M6 1.5v2.3c0 1.6-3 1.9-3 3.6v3.1M6 3.8c0 1.6 3 1.9 3 3.6v3.1"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.4"
        strokeLinecap="round"
      />
    </svg>
  );
}

export function usePlayerState(player: TourPlayer): TourPlayerState {
  return useSyncExternalStore(player.subscribe, player.getState);
}

const pct = (part: number, whole: number) =>
  `${Math.max(0, Math.min(100, (part / Math.max(1, whole)) * 100))}%`;

export interface TourHeaderProps {
  player: TourPlayer;
  t: Messages;
  activePath: string | null;
}

/** Replaces the tabs while a tour runs: what is playing, where the reader is, the controls. */
export function TourHeader({ player, t, activePath }: TourHeaderProps) {
  const state = usePlayerState(player);
  const { tour, progress, position } = state;
  if (!tour || !progress) return null;
  const { graph, stats } = tour;
  const node = graph.nodes[position.index];
  const title = tourTitle(tour.doc);
  const drifted = player.isDrifted(activePath);
  const branch = graph.isGraph ? graph.branchOf[position.index] : null;
  const mapTitle = graph.isGraph
    ? t.routeMapGraphTooltip(
        progress.current,
        progress.total,
        progress.visitedCount,
        progress.reachableCount,
      )
    : t.routeMapSimpleTooltip;
  return (
    <div
      className={`wt-header${state.pulse ? " is-pulsing" : ""}`}
      data-wt-tone={node.tone}
      data-tour-control=""
      data-no-drag=""
    >
      <div className="wt-header-row">
        <div className="wt-header-title">
          <span className={`wt-badge${stats.isReview ? " is-review" : ""}`}>
            {stats.isReview ? t.reviewBadge : t.walkthroughBadge}
          </span>
          <span className="wt-dot" aria-hidden="true" />
          <span className="wt-title-text" title={title}>
            {title}
          </span>
          {stats.isReview && stats.issues > 0 && (
            <span className="wt-count is-issue">{t.issuesCount(stats.issues)}</span>
          )}
          {stats.isReview && stats.optimizations > 0 && (
            <span className="wt-count is-optimize">{t.optimizeCount(stats.optimizations)}</span>
          )}
        </div>
        <div className="wt-header-route">
          <button
            type="button"
            className="wt-route-button"
            title={mapTitle}
            onClick={() => player.toggleRouteMap()}
          >
            {graph.isGraph && <ForkGlyph />}
            <span className="wt-stop">{progress.current}</span>
            <span className="wt-of">{" / "}</span>
            <span className="wt-total">{progress.total}</span>
          </button>
          {graph.isGraph && progress.unreadPassedBranches > 0 && (
            <span className="wt-unread">
              {t.headerUnreadBranches(progress.unreadPassedBranches)}
            </span>
          )}
          {drifted && (
            <button type="button" className="wt-drift" onClick={() => player.returnToStep()}>
              {t.driftedFromStep}
            </button>
          )}
        </div>
        <div className="wt-header-controls">
          <button
            type="button"
            className="wt-ctl wt-prev"
            title={`${t.prevStep} (←)`}
            aria-label={t.prevStep}
            disabled={!progress.canGoBack}
            onClick={() => player.previous()}
          >
            ‹
          </button>
          <button
            type="button"
            className="wt-ctl wt-next-ctl"
            title={`${drifted ? t.returnToStep : t.nextStep} (→)`}
            aria-label={drifted ? t.returnToStep : t.nextStep}
            disabled={!drifted && !progress.canGoForward}
            onClick={() => player.next()}
          >
            ›
          </button>
          <button
            type="button"
            className="wt-ctl wt-exit"
            title={`${t.exitWalkthrough} (Esc)`}
            aria-label={t.exitWalkthrough}
            onClick={() => player.exit()}
          >
            ×
          </button>
        </div>
      </div>
      {stats.isReview ? (
        <div className="wt-segments">
          {progressSegments(graph, progress).map((segment) => (
            <button
              key={`${segment.position}-${segment.step}`}
              type="button"
              className={`wt-segment is-${segment.tone}${segment.walked ? " is-walked" : ""}${segment.step === position.index && segment.position === progress.current ? " is-current" : ""}`}
              title={t.stepSegmentTooltip(
                segment.position,
                segment.tone,
                stepTitle(graph.nodes[segment.step].step) || undefined,
              )}
              onClick={() => player.jumpTo(segment.step)}
            />
          ))}
        </div>
      ) : (
        <div className="wt-progress">
          {graph.isGraph && (
            <div
              className="wt-progress-visited"
              style={{ width: pct(progress.visitedCount, progress.reachableCount) }}
            />
          )}
          <div
            className="wt-progress-line"
            style={{ width: pct(progress.current, progress.total) }}
          >
            {branch && (
              <span className="wt-progress-branch" data-branch-key={branch.key}>
                {branch.key}
              </span>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
