import { describe, expect, it } from "vitest";
import { threeWay } from "./tour-fixtures";
import { buildTourGraph } from "./tour-graph";
import { edgeGroup, edgePath, focusClass, layoutRouteMap, routeStates } from "./route-layout";

const at = (file: string) => ({ file, startLine: 1, endLine: 1, explanation: "" });

describe("route map layout", () => {
  it("draws a linear tour on one lane with straight edges", () => {
    const layout = layoutRouteMap(buildTourGraph([at("a"), at("b"), at("c")]));
    expect(layout.lanes).toEqual([0, 0, 0]);
    expect(layout.laneCount).toBe(1);
    expect(layout.railWidth).toBe(24);
    expect(layout.rows.map((r) => [r.top, r.dotX, r.dotY])).toEqual([
      [0, 12, 18],
      [56, 12, 74],
      [112, 12, 130],
    ]);
    expect(layout.totalHeight).toBe(168);
    expect(layout.edges.map((e) => edgePath(e, 4, 4))).toEqual([
      "M 12 25 L 12 67",
      "M 12 81 L 12 123",
    ]);
  });

  it("puts three merging routes on lanes 0-2 and the merge back on lane 0", () => {
    const g = buildTourGraph(threeWay());
    const layout = layoutRouteMap(g);
    expect(layout.lanes).toEqual([0, 0, 1, 2, 0]);
    expect(layout.laneCount).toBe(3);
    expect(layout.railWidth).toBe(72);
    expect(layout.rows.map((r) => r.eyebrow)).toEqual([
      undefined,
      { kind: "head", key: 1, label: "A", recommended: true },
      { kind: "head", key: 2, label: "B", recommended: false },
      { kind: "head", key: 3, label: "C", recommended: false },
      { kind: "merge" },
    ]);
    expect(layout.rows.map((r) => r.height)).toEqual([56, 72, 72, 72, 72]);
    expect(layout.edges.map((e) => `${e.from}>${e.to}`)).toEqual([
      "0>1",
      "0>2",
      "0>3",
      "1>4",
      "2>4",
      "3>4",
    ]);
  });

  it("marks the first unconnected step and draws no edges for unreachable steps", () => {
    const g = buildTourGraph([{ id: "a", ...at("a"), nextId: null }, at("b"), at("c")]);
    const layout = layoutRouteMap(g);
    expect(layout.rows.map((r) => r.eyebrow?.kind)).toEqual([undefined, "unreachable", undefined]);
    expect(layout.edges).toEqual([]);
  });

  it("bends right below a fork and left above a merge", () => {
    const right = edgePath({ from: 0, to: 1, x1: 12, y1: 18, x2: 36, y2: 90 }, 5, 4);
    expect(right).toBe("M 12 26 C 12 38 36 34 36 46 L 36 83");
    const left = edgePath({ from: 1, to: 2, x1: 36, y1: 18, x2: 12, y2: 90 }, 4, 4);
    expect(left).toBe("M 36 25 L 36 63 C 36 75 12 71 12 83");
  });

  it("states edges and dots from the reader's route, walked edges drawn last", () => {
    const g = buildTourGraph(threeWay());
    const layout = layoutRouteMap(g);
    const { edges, dotState } = routeStates(layout, 2, [0, 2], [4], new Set([0, 2]));
    expect(edges.map((e) => `${e.edge.from}>${e.edge.to}:${e.state}`)).toEqual([
      "0>1:idle",
      "0>3:idle",
      "1>4:idle",
      "3>4:idle",
      "2>4:ahead",
      "0>2:walked",
    ]);
    expect([0, 1, 2, 3, 4].map(dotState)).toEqual(["visited", "idle", "active", "idle", "ahead"]);
  });

  it("groups edges by branch and focuses one route while dimming its siblings", () => {
    const g = buildTourGraph(threeWay());
    const layout = layoutRouteMap(g);
    const groupOf = (from: number, to: number) =>
      edgeGroup(
        g,
        layout.lanes,
        layout.edges.find((e) => e.from === from && e.to === to)!,
      );
    expect(groupOf(0, 2)).toEqual([{ fork: 0, key: 2 }]);
    expect(groupOf(2, 4)).toEqual([{ fork: 0, key: 2 }]);
    expect(groupOf(1, 4)).toEqual([{ fork: 0, key: 1 }]);
    const focus = [{ fork: 0, key: 2 }];
    expect(focusClass(g.branchPaths[2], focus)).toBe("is-focus");
    expect(focusClass(g.branchPaths[1], focus)).toBe("is-dim");
    expect(focusClass(g.branchPaths[4], focus)).toBe("");
    expect(focusClass(g.branchPaths[1], null)).toBe("");
  });
});
