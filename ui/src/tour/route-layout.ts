import type { BranchHead, BranchPathEntry, TourGraph } from "./tour-graph";

/** Sizes of the route map's rail, in CSS pixels. */
export const ROUTE_MAP = {
  laneSpacing: 24,
  firstLaneX: 12,
  rowHeight: 56,
  rowHeightEyebrow: 72,
  dotY: 18,
  dotYEyebrow: 34,
  dotRadius: 4,
  activeDotRadius: 5,
  haloRadius: 9,
  edgeGap: 3,
  bend: 20,
  /** Height of the head above the first row, counted when centring the current row. */
  headHeight: 68,
  /** The current row sits this far down the overlay when the map opens. */
  openAt: 0.4,
} as const;

export type Eyebrow =
  | { kind: "head"; key: number; label: string; recommended: boolean }
  | { kind: "merge" }
  | { kind: "unreachable" };

export interface RouteRow {
  step: number;
  top: number;
  height: number;
  dotX: number;
  dotY: number;
  lane: number;
  eyebrow?: Eyebrow;
}

export interface RouteEdge {
  from: number;
  to: number;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

export interface RouteLayout {
  lanes: number[];
  rows: RouteRow[];
  edges: RouteEdge[];
  laneCount: number;
  railWidth: number;
  totalHeight: number;
}

/**
 * Columns for the rail: a step's first successor continues its lane, further routes open the
 * next free lanes to the right, and a merge takes the leftmost lane that leads into it.
 */
export function assignLanes(graph: TourGraph): number[] {
  const lanes: (number | undefined)[] = graph.nodes.map(() => undefined);
  let open: { lane: number; target: number }[] = [];
  const held = (lane: number) => open.some((o) => o.lane === lane);
  const lowestFree = (above: number) => {
    let lane = above;
    while (held(lane)) lane++;
    return lane;
  };
  if (graph.order.length > 0) lanes[graph.order[0]] = 0;
  for (const step of graph.order) {
    if (lanes[step] === undefined) lanes[step] = lowestFree(0);
    const lane = lanes[step] as number;
    open = open.filter((o) => o.target !== step);
    graph.nodes[step].successors.forEach((next, p) => {
      if (graph.nodes[next].isMerge) {
        const has = lanes[next];
        lanes[next] = has === undefined ? lane : Math.min(has, lane);
        open.push({ lane, target: next });
      } else if (p === 0) {
        lanes[next] = lane;
        open.push({ lane, target: next });
      } else {
        const free = lowestFree(lane + 1);
        lanes[next] = free;
        open.push({ lane: free, target: next });
      }
    });
  }
  return lanes.map((lane) => lane ?? 0);
}

function eyebrowOf(
  graph: TourGraph,
  step: number,
  firstUnreachable: number | undefined,
): Eyebrow | undefined {
  const head: BranchHead | undefined = graph.branchHeads.get(step);
  if (head)
    return { kind: "head", key: head.key, label: head.label, recommended: head.recommended };
  if (graph.nodes[step].isMerge) return { kind: "merge" };
  if (step === firstUnreachable) return { kind: "unreachable" };
  return undefined;
}

export function layoutRouteMap(graph: TourGraph): RouteLayout {
  const lanes = assignLanes(graph);
  const rows: RouteRow[] = [];
  const rowOf = new Map<number, RouteRow>();
  let top = 0;
  for (const step of graph.order) {
    const eyebrow = eyebrowOf(graph, step, graph.unreachableOrder[0]);
    const height = eyebrow ? ROUTE_MAP.rowHeightEyebrow : ROUTE_MAP.rowHeight;
    const row: RouteRow = {
      step,
      top,
      height,
      lane: lanes[step],
      dotX: ROUTE_MAP.firstLaneX + ROUTE_MAP.laneSpacing * lanes[step],
      dotY: top + (eyebrow ? ROUTE_MAP.dotYEyebrow : ROUTE_MAP.dotY),
    };
    if (eyebrow) row.eyebrow = eyebrow;
    rows.push(row);
    rowOf.set(step, row);
    top += height;
  }
  const edges: RouteEdge[] = [];
  for (const step of graph.reachableOrder) {
    const from = rowOf.get(step) as RouteRow;
    for (const next of graph.nodes[step].successors) {
      const to = rowOf.get(next);
      if (!to) continue;
      edges.push({ from: step, to: next, x1: from.dotX, y1: from.dotY, x2: to.dotX, y2: to.dotY });
    }
  }
  const laneCount = Math.max(1, ...lanes.map((lane) => lane + 1));
  return {
    lanes,
    rows,
    edges,
    laneCount,
    railWidth: ROUTE_MAP.laneSpacing + ROUTE_MAP.laneSpacing * (laneCount - 1),
    totalHeight: top,
  };
}

const round = (v: number) => Math.round(v * 100) / 100;

/**
 * The SVG path of an edge: straight within a lane; a route leaving to the right bends out
 * right below its fork, a route coming back bends in right above its merge.
 */
export function edgePath(edge: RouteEdge, r1: number, r2: number): string {
  const ys = edge.y1 + r1 + ROUTE_MAP.edgeGap;
  const ye = edge.y2 - r2 - ROUTE_MAP.edgeGap;
  const { x1, x2 } = edge;
  if (x1 === x2) return `M ${x1} ${round(ys)} L ${x2} ${round(ye)}`;
  const bend = Math.max(0, Math.min(ROUTE_MAP.bend, ye - ys));
  const curve = (xa: number, xb: number, ya: number) =>
    `C ${xa} ${round(ya + bend * 0.6)} ${xb} ${round(ya + bend * 0.4)} ${xb} ${round(ya + bend)}`;
  if (x2 > x1) return `M ${x1} ${round(ys)} ${curve(x1, x2, ys)} L ${x2} ${round(ye)}`;
  return `M ${x1} ${round(ys)} L ${x1} ${round(ye - bend)} ${curve(x1, x2, ye - bend)}`;
}

export type EdgeState = "walked" | "ahead" | "idle";
export type DotState = "active" | "visited" | "ahead" | "idle";

function consecutivePairs(sequence: readonly number[]): Set<string> {
  const pairs = new Set<string>();
  for (let i = 0; i + 1 < sequence.length; i++) pairs.add(`${sequence[i]}>${sequence[i + 1]}`);
  return pairs;
}

/** Edge and dot states for the reader's position; edges to draw, idle first, walked last. */
export function routeStates(
  layout: RouteLayout,
  current: number,
  history: readonly number[],
  projected: readonly number[],
  visited: ReadonlySet<number>,
) {
  const walked = consecutivePairs(history);
  const ahead = consecutivePairs([current, ...projected]);
  const aheadSteps = new Set(projected);
  const edgeState = (edge: RouteEdge): EdgeState => {
    const key = `${edge.from}>${edge.to}`;
    return walked.has(key) ? "walked" : ahead.has(key) ? "ahead" : "idle";
  };
  const rank: Record<EdgeState, number> = { idle: 0, ahead: 1, walked: 2 };
  const edges = layout.edges
    .map((edge) => ({ edge, state: edgeState(edge) }))
    .sort((a, b) => rank[a.state] - rank[b.state]);
  const dotState = (step: number): DotState =>
    step === current
      ? "active"
      : visited.has(step)
        ? "visited"
        : aheadSteps.has(step)
          ? "ahead"
          : "idle";
  return { edges, dotState };
}

/** A branch path as a group key; the trunk is "". */
export function pathKey(path: readonly BranchPathEntry[]): string {
  return path.map((entry) => `${entry.fork}:${entry.key}`).join("/");
}

/** The branch group an edge belongs to. */
export function edgeGroup(
  graph: TourGraph,
  lanes: readonly number[],
  edge: RouteEdge,
): BranchPathEntry[] {
  const source = graph.branchPaths[edge.from];
  const target = graph.branchPaths[edge.to];
  if (lanes[edge.to] < lanes[edge.from] || source.length > target.length) return source;
  return target.length > 0 ? target : source;
}

export type FocusClass = "is-focus" | "is-dim" | "";

/**
 * Groups below the focused branch are emphasised; groups that took another route of a fork on
 * the focused path are dimmed.
 */
export function focusClass(
  group: readonly BranchPathEntry[],
  focus: readonly BranchPathEntry[] | null,
): FocusClass {
  if (!focus || focus.length === 0) return "";
  const begins = focus.every(
    (entry, i) => group[i]?.fork === entry.fork && group[i]?.key === entry.key,
  );
  if (begins) return "is-focus";
  const other = group.some((entry) =>
    focus.some((f) => f.fork === entry.fork && f.key !== entry.key),
  );
  return other ? "is-dim" : "";
}
