import { describe, expect, it } from "vitest";
import {
  progressSegments,
  reviewStats,
  siblingHint,
  tourProgress,
  unreadOffRoute,
} from "./progress";
import type { TourStep } from "./tour-doc";
import { buildTourGraph, type TourGraph } from "./tour-graph";
import {
  backToFork,
  chooseBranch,
  jumpTo,
  moveNext,
  movePrevious,
  projectedRoute,
  startPosition,
  type TourPosition,
} from "./tour-nav";

const at = (file: string, tone = "explain"): TourStep => ({
  file,
  startLine: 1,
  endLine: 1,
  tone,
  explanation: "",
});

/** start → fork(A: a1 → a2, B: b1) → merge → end */
function forkTour(): TourGraph {
  return buildTourGraph([
    { id: "start", ...at("s") },
    {
      id: "fork",
      ...at("f"),
      branches: [
        { label: "A", targetId: "a1" },
        { label: "B", targetId: "b1" },
      ],
    },
    { id: "a1", ...at("a") },
    { id: "a2", ...at("a", "bug"), nextId: "merge" },
    { id: "b1", ...at("b", "perf"), nextId: "merge" },
    { id: "merge", ...at("m") },
    { id: "end", ...at("e") },
  ]);
}

/** Applies moves, failing when one does not move. */
function walk(moves: ((p: TourPosition) => TourPosition | null)[], from = startPosition()) {
  return moves.reduce((position, move) => {
    const next = move(position);
    if (!next) throw new Error(`move from ${position.index} did nothing`);
    return next;
  }, from);
}

const next = (g: TourGraph) => (p: TourPosition) => moveNext(g, p);
const prev = (g: TourGraph) => (p: TourPosition) => movePrevious(g, p);

describe("moves in a graph tour", () => {
  it("takes the first unread route, then the other after backing up, then the first again", () => {
    const g = forkTour();
    const n = next(g);
    let p = walk([n, n]);
    expect(p.index).toBe(2); // route A
    p = walk([n, n, (q) => backToFork(g, q)], p);
    expect(p.index).toBe(1);
    expect(p.nav.history).toEqual([0, 1]);
    p = walk([n], p);
    expect(p.index).toBe(4); // route B, the one not read yet
    p = walk([(q) => backToFork(g, q), n], p);
    expect(p.index).toBe(2); // both read: the first again
  });

  it("retraces the same path after stepping back three times", () => {
    const g = forkTour();
    const n = next(g);
    const b = prev(g);
    const there = walk([n, (q) => chooseBranch(g, q, 2), n, n]); // start fork b1 merge end
    expect(there.nav.history).toEqual([0, 1, 4, 5, 6]);
    const back = walk([b, b, b], there);
    expect(back.index).toBe(1);
    expect(back.nav.forward).toEqual([6, 5, 4]);
    // Next follows the forward stack (B), not the unread-first rule (A).
    const again = walk([n, n, n], back);
    expect(again.nav.history).toEqual(there.nav.history);
    expect(again.nav.forward).toEqual([]);
  });

  it("ends at the end of the route and refuses to go back from the start", () => {
    const g = forkTour();
    const end = jumpTo(g, startPosition(), 6);
    expect(moveNext(g, end)).toBeNull();
    expect(movePrevious(g, startPosition())).toBeNull();
    expect(chooseBranch(g, startPosition(), 1)).toBeNull();
    expect(chooseBranch(g, walk([next(g)]), 3)).toBeNull();
  });

  it("keeps the way back on the forward stack when jumping to a walked step", () => {
    const g = forkTour();
    const n = next(g);
    const there = walk([n, n, n, n]); // start fork a1 a2 merge
    const jumped = jumpTo(g, there, 1);
    expect(jumped.nav.history).toEqual([0, 1]);
    expect(jumped.nav.forward).toEqual([5, 3, 2]);
    expect(walk([n, n, n], jumped).nav.history).toEqual(there.nav.history);
    const elsewhere = jumpTo(g, there, 4);
    expect(elsewhere.nav.history).toEqual([0, 1, 2, 3, 5, 4]);
    expect(elsewhere.nav.forward).toEqual([]);
    expect(jumpTo(g, there, 99).index).toBe(6);
  });

  it("projects the route Next would take", () => {
    const g = forkTour();
    expect(projectedRoute(g, startPosition())).toEqual([1, 2, 3, 5, 6]);
    const onB = walk([next(g), (q) => chooseBranch(g, q, 2)]);
    expect(projectedRoute(g, onB)).toEqual([5, 6]);
  });
});

describe("moves in a linear tour", () => {
  const g = buildTourGraph(["a", "b", "c", "d", "e"].map((f) => at(f)));

  it("walks by index and jumps by number", () => {
    const p = walk([next(g), next(g)]);
    expect(p).toMatchObject({ index: 2, nav: { history: [0, 1, 2], forward: [] } });
    const jumped = jumpTo(g, p, 4);
    expect(jumped.nav.history).toEqual([0, 1, 2, 3, 4]);
    expect(moveNext(g, jumped)).toBeNull();
    expect(movePrevious(g, jumped)?.nav.history).toEqual([0, 1, 2, 3]);
    expect(backToFork(g, jumped)).toBeNull();
  });

  it("counts progress by index", () => {
    const p = jumpTo(g, startPosition(), 2);
    expect(tourProgress(g, p)).toMatchObject({
      current: 3,
      total: 5,
      visitedCount: 2,
      canGoBack: true,
      canGoForward: true,
      routeSequence: [0, 1, 2, 3, 4],
    });
  });
});

describe("progress of a graph tour", () => {
  it("counts the route walked plus projected, visits and unread routes passed", () => {
    const g = forkTour();
    const onB = walk([next(g), (q) => chooseBranch(g, q, 2)]);
    expect(tourProgress(g, onB)).toMatchObject({
      current: 3,
      total: 5,
      visitedCount: 3,
      reachableCount: 7,
      unreadPassedBranches: 1,
      routeSequence: [0, 1, 4, 5, 6],
      walkedCount: 3,
      canGoBack: true,
      canGoForward: true,
    });
    expect(unreadOffRoute(g, onB)).toBe(1);
  });

  it("offers the skipped route right before the merge", () => {
    const g = forkTour();
    const onB = walk([next(g), (q) => chooseBranch(g, q, 2)]);
    expect(siblingHint(g, onB)).toEqual({ fork: 1, labels: ["A"] });
    const onA1 = walk([next(g), next(g)]);
    expect(siblingHint(g, onA1)).toBeNull(); // a2 still follows
    const onMerge = walk([next(g)], onB);
    expect(siblingHint(g, onMerge)).toBeNull(); // the merge is not the last step before one
  });

  it("counts review tones and colours the segments", () => {
    const g = forkTour();
    expect(reviewStats(g)).toMatchObject({ issues: 1, optimizations: 1, isReview: true });
    const onB = walk([next(g), (q) => chooseBranch(g, q, 2)]);
    const segments = progressSegments(g, tourProgress(g, onB));
    expect(segments.map((s) => [s.step, s.tone, s.walked])).toEqual([
      [0, "explain", true],
      [1, "explain", true],
      [4, "optimize", true],
      [5, "explain", false],
      [6, "explain", false],
    ]);
    expect(reviewStats(buildTourGraph([at("a")])).isReview).toBe(false);
  });
});
