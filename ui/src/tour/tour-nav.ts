import type { TourGraph } from "./tour-graph";

/**
 * The reader's way through a tour: the steps walked (the current step last), the steps stepped
 * back over (so that going forward again retraces them), and every step seen.
 */
export interface TourNav {
  history: number[];
  forward: number[];
  visited: ReadonlySet<number>;
}

/** Where the reader stands: the current step and how they got there. */
export interface TourPosition {
  index: number;
  nav: TourNav;
}

/** Next and Previous pressed again within this time are ignored (a held or bouncing key). */
export const STEP_MOVE_GUARD_MS = 80;

export function startPosition(): TourPosition {
  return { index: 0, nav: { history: [0], forward: [], visited: new Set([0]) } };
}

function withVisited(visited: ReadonlySet<number>, step: number): ReadonlySet<number> {
  if (visited.has(step)) return visited;
  const next = new Set(visited);
  next.add(step);
  return next;
}

function top<T>(list: readonly T[]): T | undefined {
  return list[list.length - 1];
}

/**
 * The step Next goes to in a graph tour: back along the forward stack when it continues from
 * here, at a fork the first route not read yet, else the first successor.
 */
export function nextStepOf(
  graph: TourGraph,
  current: number,
  forward: readonly number[],
  visited: ReadonlySet<number>,
): number | null {
  const node = graph.nodes[current];
  if (!node || node.successors.length === 0) return null;
  const back = top(forward);
  if (back !== undefined && node.successors.includes(back)) return back;
  if (node.isFork)
    return (node.branches.find((b) => !visited.has(b.target)) ?? node.branches[0]).target;
  return node.successors[0];
}

/** The steps Next would walk from here to the end of the route, the current step excluded. */
export function projectedRoute(graph: TourGraph, position: TourPosition): number[] {
  if (!graph.isGraph) {
    const route: number[] = [];
    for (let i = position.index + 1; i < graph.nodes.length; i++) route.push(i);
    return route;
  }
  const forward = [...position.nav.forward];
  const visited = new Set(position.nav.visited);
  const seen = new Set([position.index]);
  const route: number[] = [];
  let at = position.index;
  for (;;) {
    const next = nextStepOf(graph, at, forward, visited);
    if (next === null || seen.has(next)) return route;
    if (top(forward) === next) forward.pop();
    else forward.length = 0;
    visited.add(next);
    seen.add(next);
    route.push(next);
    at = next;
  }
}

/** The step after the current one on the reader's route, or null at the end. */
export function nextStop(graph: TourGraph, position: TourPosition): number | null {
  if (!graph.isGraph) return position.index + 1 < graph.nodes.length ? position.index + 1 : null;
  return nextStepOf(graph, position.index, position.nav.forward, position.nav.visited);
}

function linearAt(position: TourPosition, index: number): TourPosition {
  const history = Array.from({ length: index + 1 }, (_, i) => i);
  return {
    index,
    nav: { history, forward: [], visited: withVisited(position.nav.visited, index) },
  };
}

export function moveNext(graph: TourGraph, position: TourPosition): TourPosition | null {
  const next = nextStop(graph, position);
  if (next === null) return null;
  if (!graph.isGraph) return linearAt(position, next);
  const { history, forward, visited } = position.nav;
  return {
    index: next,
    nav: {
      history: [...history, next],
      forward: top(forward) === next ? forward.slice(0, -1) : [],
      visited: withVisited(visited, next),
    },
  };
}

export function movePrevious(graph: TourGraph, position: TourPosition): TourPosition | null {
  if (!graph.isGraph) return position.index > 0 ? linearAt(position, position.index - 1) : null;
  const { history, forward, visited } = position.nav;
  if (history.length <= 1) return null;
  const left = history[history.length - 1];
  const kept = history.slice(0, -1);
  return {
    index: kept[kept.length - 1],
    nav: { history: kept, forward: [...forward, left], visited },
  };
}

/** Takes route `key` (1-based) of the fork the reader stands on. */
export function chooseBranch(
  graph: TourGraph,
  position: TourPosition,
  key: number,
): TourPosition | null {
  const node = graph.nodes[position.index];
  if (!graph.isGraph || !node?.isFork) return null;
  const branch = node.branches[key - 1];
  if (!branch) return null;
  const { history, visited } = position.nav;
  return {
    index: branch.target,
    nav: {
      history: [...history, branch.target],
      forward: [],
      visited: withVisited(visited, branch.target),
    },
  };
}

/** The last fork passed before the current step, in history, or null. */
export function lastForkInHistory(graph: TourGraph, history: readonly number[]): number | null {
  for (let i = history.length - 2; i >= 0; i--) if (graph.nodes[history[i]]?.isFork) return i;
  return null;
}

export function backToFork(graph: TourGraph, position: TourPosition): TourPosition | null {
  if (!graph.isGraph) return null;
  const at = lastForkInHistory(graph, position.nav.history);
  if (at === null) return null;
  const fork = position.nav.history[at];
  return {
    index: fork,
    nav: {
      history: position.nav.history.slice(0, at + 1),
      forward: [],
      visited: withVisited(position.nav.visited, fork),
    },
  };
}

/**
 * Jumps to any step. In a graph tour a step already walked keeps the way back to where the
 * reader was on the forward stack, so Next retraces it.
 */
export function jumpTo(graph: TourGraph, position: TourPosition, step: number): TourPosition {
  const index = Math.max(0, Math.min(graph.nodes.length - 1, Math.trunc(step)));
  if (!graph.isGraph) return linearAt(position, index);
  const { history, forward, visited } = position.nav;
  const at = history.lastIndexOf(index);
  if (at < 0) {
    return {
      index,
      nav: { history: [...history, index], forward: [], visited: withVisited(visited, index) },
    };
  }
  const cut = history.slice(at + 1).reverse();
  return {
    index,
    nav: {
      history: history.slice(0, at + 1),
      forward: [...forward, ...cut],
      visited: withVisited(visited, index),
    },
  };
}
