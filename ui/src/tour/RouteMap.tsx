import { useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import type { Messages } from "../i18n/messages";
import { plainNote } from "./note-markup";
import { tourProgress, unreadOffRoute } from "./progress";
import {
  ROUTE_MAP,
  edgeGroup,
  edgePath,
  focusClass,
  layoutRouteMap,
  pathKey,
  routeStates,
  type RouteRow,
} from "./route-layout";
import { stepRelativePath } from "./step-view";
import { baseName, stepExplanation, stepFile, stepRange, stepTitle } from "./tour-doc";
import type { BranchPathEntry, TourGraph } from "./tour-graph";
import { projectedRoute } from "./tour-nav";
import type { TourPlayer } from "./tour-player";
import { usePlayerState } from "./TourHeader";

/** A route map title falls back to the note, cut to this many characters. */
const TITLE_FROM_NOTE_MAX = 40;
/** Leaving a route keeps its emphasis this long, so moving between its parts does not flicker. */
const FOCUS_LEAVE_MS = 60;

function lineRange(start: number, end: number): string {
  return start === end ? `L${start}` : `L${start}–${end}`;
}

function rowTitle(graph: TourGraph, step: number): string {
  const s = graph.nodes[step].step;
  const title = stepTitle(s);
  if (title) return title;
  const note = plainNote(stepExplanation(s));
  if (note)
    return note.length > TITLE_FROM_NOTE_MAX ? `${note.slice(0, TITLE_FROM_NOTE_MAX)}…` : note;
  const { start, end } = stepRange(s);
  return `${baseName(stepFile(s))} ${lineRange(start, end)}`;
}

export interface RouteMapProps {
  player: TourPlayer;
  t: Messages;
  root: string | null;
}

/** Every stop of the tour beside a rail of its routes; pick one to go there. */
export function RouteMap({ player, t, root }: RouteMapProps) {
  const state = usePlayerState(player);
  const { tour, routeMap, position } = state;
  const scroller = useRef<HTMLDivElement>(null);
  const [hoverPath, setHoverPath] = useState<BranchPathEntry[] | null>(null);
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const graph = tour?.graph ?? null;
  const layout = useMemo(() => (graph ? layoutRouteMap(graph) : null), [graph]);
  const projected = useMemo(
    () => (graph ? projectedRoute(graph, position) : []),
    [graph, position],
  );

  // Opening puts the current stop a little above the middle.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!routeMap.open || !el || !layout) return;
    const row = layout.rows.find((r) => r.step === position.index);
    if (row)
      el.scrollTop = Math.max(
        0,
        ROUTE_MAP.headHeight + row.top - el.clientHeight * ROUTE_MAP.openAt,
      );
    // Only when opening; keyboard moves scroll the selection themselves.
  }, [routeMap.open]);

  useEffect(() => {
    if (!routeMap.touched) return;
    scroller.current
      ?.querySelector(".wt-map-row.is-selected")
      ?.scrollIntoView({ block: "nearest" });
  }, [routeMap.selected, routeMap.touched]);

  useEffect(
    () => () => {
      if (leaveTimer.current) clearTimeout(leaveTimer.current);
    },
    [],
  );

  if (!tour || !graph || !layout || !routeMap.open) return null;

  const progress = tourProgress(graph, position);
  const unread = unreadOffRoute(graph, position);
  const { edges, dotState } = routeStates(
    layout,
    position.index,
    position.nav.history,
    projected,
    position.nav.visited,
  );
  const selectedStep = graph.order[routeMap.selected];
  const focus =
    hoverPath ??
    (routeMap.touched && selectedStep !== undefined ? graph.branchPaths[selectedStep] : null);

  const enter = (path: BranchPathEntry[]) => {
    if (leaveTimer.current) clearTimeout(leaveTimer.current);
    leaveTimer.current = null;
    setHoverPath(path.length > 0 ? path : null);
  };
  const leave = () => {
    if (leaveTimer.current) clearTimeout(leaveTimer.current);
    leaveTimer.current = setTimeout(() => setHoverPath(null), FOCUS_LEAVE_MS);
  };

  const drawn = edges
    .map(({ edge, state: edgeState }) => {
      const group = edgeGroup(graph, layout.lanes, edge);
      return { edge, edgeState, group, cls: focusClass(group, focus) };
    })
    .sort((a, b) => Number(a.cls !== "is-dim") - Number(b.cls !== "is-dim"));

  const radius = (step: number) =>
    step === position.index ? ROUTE_MAP.activeDotRadius : ROUTE_MAP.dotRadius;
  const rowAt = (y: number, group: string): RouteRow | undefined =>
    layout.rows.find(
      (r) => y >= r.top && y < r.top + r.height && pathKey(graph.branchPaths[r.step]) === group,
    );

  const clickEdge = (event: MouseEvent<SVGPathElement>, group: BranchPathEntry[]) => {
    const svg = event.currentTarget.ownerSVGElement;
    const y = svg ? event.clientY - svg.getBoundingClientRect().top : -1;
    const key = pathKey(group);
    const target =
      rowAt(y, key)?.step ??
      layout.rows.find((r) => pathKey(graph.branchPaths[r.step]) === key)?.step;
    if (target !== undefined) player.jumpTo(target);
  };

  const toneOf = (step: number) => {
    const node = graph.nodes[step];
    const branch = graph.branchOf[step];
    return node.tone === "explain" && branch ? `branch-${branch.key}` : node.tone;
  };

  return (
    <div className="wt-routemap" role="dialog" aria-label={t.routeMapTitle} data-tour-control="">
      <div className="wt-map-scroll" ref={scroller}>
        <div className="wt-map-head">
          <span className="wt-map-title">{t.routeMapTitle}</span>
          <span className="wt-map-stats">
            {t.routeMapVisitedStats(progress.visitedCount, progress.reachableCount)}
            {unread > 0 && t.routeMapUnreadBranchesSuffix(unread)}
          </span>
          <span className="wt-map-esc">{t.routeMapEscReturn}</span>
        </div>
        <div className="wt-map-rows" style={{ height: layout.totalHeight }}>
          <svg
            className="wt-map-rail"
            width={layout.railWidth}
            height={layout.totalHeight}
            aria-hidden="true"
          >
            {drawn.map(({ edge, edgeState, group, cls }) => {
              const d = edgePath(edge, radius(edge.from), radius(edge.to));
              const branchKey = group[group.length - 1]?.key;
              return (
                <g
                  key={`${edge.from}>${edge.to}`}
                  className={`wt-edge is-${edgeState} ${cls}`}
                  data-branch-key={branchKey}
                  onMouseEnter={() => enter(group)}
                  onMouseLeave={leave}
                >
                  <path className="wt-edge-line" d={d} />
                  {group.length > 0 && (
                    <path className="wt-edge-hit" d={d} onClick={(e) => clickEdge(e, group)} />
                  )}
                </g>
              );
            })}
            {layout.rows.map((row) => {
              const dot = dotState(row.step);
              const cls = focusClass(graph.branchPaths[row.step], focus);
              return (
                <g
                  key={row.step}
                  className={`wt-dot-group is-${dot} ${cls}`}
                  data-tone={toneOf(row.step)}
                >
                  {dot === "active" && (
                    <circle
                      className="wt-halo"
                      cx={row.dotX}
                      cy={row.dotY}
                      r={ROUTE_MAP.haloRadius}
                    />
                  )}
                  <circle className="wt-map-dot" cx={row.dotX} cy={row.dotY} r={radius(row.step)} />
                </g>
              );
            })}
          </svg>
          {layout.rows.map((row, i) => {
            const node = graph.nodes[row.step];
            const { start, end } = stepRange(node.step);
            const file = stepFile(node.step);
            const dot = dotState(row.step);
            const selected =
              i === routeMap.selected && (routeMap.touched || row.step !== position.index);
            const eyebrow = row.eyebrow;
            return (
              <div
                key={row.step}
                className={`wt-map-row is-${dot}${selected ? " is-selected" : ""} ${focusClass(graph.branchPaths[row.step], focus)}`}
                style={{ height: row.height }}
                title={stepRelativePath(root, file)}
                data-step={row.step}
                onClick={() => player.jumpTo(row.step)}
                onMouseEnter={() => enter(graph.branchPaths[row.step])}
                onMouseLeave={leave}
              >
                <div className="wt-map-spacer" style={{ width: layout.railWidth }} />
                <div className="wt-map-text">
                  {eyebrow?.kind === "head" && (
                    <div className="wt-map-eyebrow" data-branch-key={eyebrow.key}>
                      <span className="wt-key">{eyebrow.key}</span>
                      {eyebrow.label}
                      {eyebrow.recommended && ` · ${t.wtRecommended}`}
                    </div>
                  )}
                  {eyebrow?.kind === "merge" && (
                    <div className="wt-map-eyebrow is-merge">{t.wtMerge}</div>
                  )}
                  {eyebrow?.kind === "unreachable" && (
                    <div className="wt-map-eyebrow is-unreachable">{t.wtUnconnected}</div>
                  )}
                  <div className="wt-map-title-line">{rowTitle(graph, row.step)}</div>
                  <div className="wt-map-meta">
                    {node.tone === "optimize" && (
                      <span className="wt-tone-badge is-optimize">{t.optimizeBadge}</span>
                    )}
                    {node.tone === "issue" && (
                      <span className="wt-tone-badge is-issue">{t.issueBadge}</span>
                    )}
                    {node.tone !== "explain" && " · "}
                    {`${baseName(file)} · ${lineRange(start, end)}`}
                  </div>
                </div>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
