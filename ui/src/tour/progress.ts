import type { Tone } from "./tour-doc";
import type { TourGraph } from "./tour-graph";
import { lastForkInHistory, nextStop, projectedRoute, type TourPosition } from "./tour-nav";

export interface TourProgress {
  /** 1-based stop on the reader's route. */
  current: number;
  total: number;
  visitedCount: number;
  reachableCount: number;
  /** Routes of forks already passed that were not read. */
  unreadPassedBranches: number;
  /** The whole route: walked steps, then the projected ones. */
  routeSequence: number[];
  /** How many entries of the route sequence count as walked. */
  walkedCount: number;
  canGoBack: boolean;
  canGoForward: boolean;
}

export function tourProgress(graph: TourGraph, position: TourPosition): TourProgress {
  const { history, visited } = position.nav;
  if (!graph.isGraph) {
    const n = graph.nodes.length;
    return {
      current: position.index + 1,
      total: Math.max(1, n),
      visitedCount: visited.size,
      reachableCount: Math.max(1, n),
      unreadPassedBranches: 0,
      routeSequence: graph.nodes.map((node) => node.index),
      walkedCount: position.index + 1,
      canGoBack: position.index > 0,
      canGoForward: position.index < n - 1,
    };
  }
  const projected = projectedRoute(graph, position);
  return {
    current: history.length,
    total: Math.max(1, history.length + projected.length),
    visitedCount: [...visited].filter((i) => graph.nodes[i]?.reachable).length,
    reachableCount: Math.max(1, graph.reachableCount),
    unreadPassedBranches: unreadBranchTargets(graph, history.slice(0, -1), visited).size,
    routeSequence: [...history, ...projected],
    walkedCount: history.length,
    canGoBack: history.length > 1,
    canGoForward: nextStop(graph, position) !== null,
  };
}

/** Distinct branch targets not yet visited of the given steps that are forks. */
export function unreadBranchTargets(
  graph: TourGraph,
  steps: Iterable<number>,
  visited: ReadonlySet<number>,
): Set<number> {
  const unread = new Set<number>();
  for (const step of steps) {
    const node = graph.nodes[step];
    if (!node?.isFork) continue;
    for (const branch of node.branches) if (!visited.has(branch.target)) unread.add(branch.target);
  }
  return unread;
}

/** For the route map's head: routes of visited forks that the projected route does not take. */
export function unreadOffRoute(graph: TourGraph, position: TourPosition): number {
  const ahead = new Set(projectedRoute(graph, position));
  const unread = unreadBranchTargets(graph, position.nav.visited, position.nav.visited);
  return [...unread].filter((target) => !ahead.has(target)).length;
}

export interface ReviewStats {
  tones: Tone[];
  issues: number;
  optimizations: number;
  isReview: boolean;
}

export function reviewStats(graph: TourGraph): ReviewStats {
  const tones = graph.nodes.map((node) => node.tone);
  const issues = tones.filter((t) => t === "issue").length;
  const optimizations = tones.filter((t) => t === "optimize").length;
  return { tones, issues, optimizations, isReview: issues > 0 || optimizations > 0 };
}

export interface ProgressSegment {
  step: number;
  tone: Tone;
  walked: boolean;
  /** 1-based position for the tooltip. */
  position: number;
}

/** Review tours show the route as one segment per stop, coloured by its tone. */
export function progressSegments(graph: TourGraph, progress: TourProgress): ProgressSegment[] {
  return progress.routeSequence.map((step, i) => ({
    step,
    tone: graph.nodes[step].tone,
    walked: i < progress.walkedCount,
    position: i + 1,
  }));
}

export interface SiblingHint {
  fork: number;
  labels: string[];
}

/**
 * At the end of a route, or just before it merges, the routes of the last fork that the reader
 * skipped, so that they can go back and read them.
 */
export function siblingHint(graph: TourGraph, position: TourPosition): SiblingHint | null {
  if (!graph.isGraph) return null;
  const { history, visited } = position.nav;
  const at = lastForkInHistory(graph, history);
  if (at === null) return null;
  const fork = history[at];
  const unread = graph.nodes[fork].branches.filter((b) => !visited.has(b.target));
  if (unread.length === 0) return null;
  const next = nextStop(graph, position);
  if (next !== null && !graph.nodes[next].isMerge) return null;
  return { fork, labels: unread.map((b) => b.label) };
}
