import { describe, expect, it } from "vitest";
import { flattenNestedBranches } from "./flatten";
import { normaliseTone, truncateEllipsis, type TourStep } from "./tour-doc";
import { buildTourGraph } from "./tour-graph";
import { threeWay } from "./tour-fixtures";

const at = (file: string, startLine = 1, endLine = startLine) => ({
  file,
  startLine,
  endLine,
  explanation: "",
});

/** The compiled form of three steps whose second forks into routes of one and two steps. */
const compiledFork: TourStep[] = [
  { id: "_s1", ...at("a.ts") },
  {
    id: "_s2",
    ...at("a.ts", 10, 20),
    branches: [
      { label: "macOS", targetId: "_s2_b1_s1", line: 12, match: "if (IS_MAC)" },
      { label: "Windows", targetId: "_s2_b2_s1", line: 15, endLine: 99 },
    ],
  },
  { id: "_s2_b1_s1", ...at("mac.ts"), nextId: "_s3" },
  { id: "_s2_b2_s1", ...at("win.ts") },
  { id: "_s2_b2_s2", ...at("win.ts", 5), nextId: "_s3" },
  { id: "_s3", ...at("a.ts", 30) },
];

describe("flattenNestedBranches", () => {
  it("turns inline routes into the compiled step list", () => {
    const nested: TourStep[] = [
      at("a.ts"),
      {
        ...at("a.ts", 10, 20),
        branches: [
          { label: "macOS", steps: [at("mac.ts")] },
          { label: "Windows", steps: [at("win.ts"), at("win.ts", 5)] },
        ],
      },
      at("a.ts", 30),
    ];
    const flat = flattenNestedBranches(nested);
    expect(flat.map((s) => s.id)).toEqual([
      "_s1",
      "_s2",
      "_s2_b1_s1",
      "_s2_b2_s1",
      "_s2_b2_s2",
      "_s3",
    ]);
    expect(flat[1].branches).toEqual([
      { label: "macOS", targetId: "_s2_b1_s1" },
      { label: "Windows", targetId: "_s2_b2_s1" },
    ]);
    expect(flat.map((s) => s.nextId)).toEqual([
      undefined,
      undefined,
      "_s3",
      undefined,
      "_s3",
      undefined,
    ]);
  });

  it("ends routes marked as ending, and the routes of a last fork, with null", () => {
    const flat = flattenNestedBranches([
      {
        ...at("a.ts"),
        branches: [
          { label: "A", steps: [{ ...at("x.ts"), id: " keep " }], ends: true },
          { label: "B", steps: [at("y.ts")] },
        ],
      },
    ]);
    expect(flat.map((s) => [s.id, s.nextId])).toEqual([
      ["_s1", undefined],
      ["keep", null],
      ["_s1_b2_s1", null],
    ]);
  });

  it("nests a fork inside a route and merges its routes into the outer route", () => {
    const flat = flattenNestedBranches([
      {
        ...at("a.ts"),
        branches: [
          {
            label: "A",
            steps: [
              {
                ...at("x.ts"),
                branches: [
                  { label: "A1", steps: [at("p.ts")] },
                  { label: "A2", steps: [at("q.ts")] },
                ],
              },
              at("z.ts"),
            ],
          },
          { label: "B", steps: [at("y.ts")] },
        ],
      },
      at("end.ts"),
    ]);
    const byId = new Map(flat.map((s) => [s.id, s]));
    expect(byId.get("_s1_b1_s1_b1_s1")?.nextId).toBe("_s1_b1_s2");
    expect(byId.get("_s1_b1_s2")?.nextId).toBe("_s2");
    expect(byId.get("_s1_b2_s1")?.nextId).toBe("_s2");
  });

  it("leaves documents without inline routes alone", () => {
    const steps = [at("a.ts"), at("b.ts")];
    expect(flattenNestedBranches(steps)).toBe(steps);
  });
});

describe("buildTourGraph", () => {
  it("reads the compiled fork: successors, merge, order, anchors and membership", () => {
    const g = buildTourGraph(compiledFork);
    expect(g.isGraph).toBe(true);
    expect(g.nodes.map((n) => n.successors)).toEqual([[1], [2, 3], [5], [4], [5], []]);
    expect(g.nodes[5].isMerge).toBe(true);
    expect(g.nodes[5].inDegree).toBe(2);
    expect(g.order).toEqual([0, 1, 2, 3, 4, 5]);
    expect(g.forkCount).toBe(1);
    expect(g.nodes[1].branches.map((b) => b.anchor)).toEqual([
      { line: 12, endLine: 12, match: "if (IS_MAC)" },
      { line: 15, endLine: 20 },
    ]);
    expect(g.branchOf).toEqual([
      null,
      null,
      { fork: 1, key: 1, label: "macOS" },
      { fork: 1, key: 2, label: "Windows" },
      { fork: 1, key: 2, label: "Windows" },
      null,
    ]);
    expect(g.branchPaths[4]).toEqual([{ fork: 1, key: 2 }]);
    expect(g.branchHeads.get(3)).toEqual({
      fork: 1,
      order: 1,
      key: 2,
      label: "Windows",
      recommended: false,
    });
  });

  it("reads a list without ids or links as a linear tour", () => {
    const g = buildTourGraph([at("a"), at("b"), at("c")]);
    expect(g.isGraph).toBe(false);
    expect(g.nodes.map((n) => n.id)).toEqual(["s1", "s2", "s3"]);
    expect(g.nodes.map((n) => n.successors)).toEqual([[1], [2], []]);
  });

  it("joins a route that forgot its merge link to the merge below it", () => {
    const steps = compiledFork.map((s) => ({ ...s }));
    delete steps[2].nextId; // the macOS route would fall into the Windows route
    const g = buildTourGraph(steps);
    expect(g.nodes[2].successors).toEqual([5]);
  });

  it("ends a forgetful route when no merge follows", () => {
    const g = buildTourGraph([
      { ...at("a"), branches: [{ targetId: "x" }, { targetId: "y" }] },
      { id: "x", ...at("x") },
      { id: "y", ...at("y") },
    ]);
    expect(g.nodes[1].successors).toEqual([]);
    expect(g.nodes[0].branches.map((b) => b.label)).toEqual(["x", "y"]);
  });

  it("drops broken branches; a fork left with one route is a plain jump", () => {
    const g = buildTourGraph([
      {
        ...at("a"),
        branches: [
          { label: "gone", targetId: "nowhere" },
          { label: "self", targetId: "s1" },
          { label: "ok", targetId: " t " },
          { label: "dup", targetId: "t" },
        ],
      },
      at("skipped"),
      { id: "t", ...at("t") },
    ]);
    const fork = g.nodes[0];
    expect(fork.isFork).toBe(false);
    expect(fork.singleBranchLabel).toBe("ok");
    expect(fork.successors).toEqual([2]);
    expect(g.nodes[1].reachable).toBe(false);
    expect(g.order).toEqual([0, 2, 1]);
    expect(g.unreachableOrder).toEqual([1]);
  });

  it("cuts cycles: a looping next ends its step, a looping branch is dropped", () => {
    const g = buildTourGraph([
      { id: "a", ...at("a") },
      { id: "b", ...at("b"), branches: [{ targetId: "c" }, { targetId: "a" }, { targetId: "d" }] },
      { id: "c", ...at("c"), nextId: "b" },
      { id: "d", ...at("d"), nextId: "a" },
    ]);
    expect(g.nodes[1].branches.map((b) => b.targetId)).toEqual(["c", "d"]);
    expect(g.nodes[2].successors).toEqual([]);
    expect(g.nodes[3].successors).toEqual([]);
    expect(g.order).toEqual([0, 1, 2, 3]);
  });

  it("keeps three routes at most and ignores nextId on itself or nowhere", () => {
    const g = buildTourGraph([
      { ...at("a"), branches: ["b", "c", "d", "e"].map((id) => ({ targetId: id })) },
      { id: "b", ...at("b"), nextId: "b" },
      { id: "c", ...at("c"), nextId: "nowhere" },
      { id: "d", ...at("d"), nextId: null },
      { id: "e", ...at("e") },
    ]);
    expect(g.nodes[0].branches).toHaveLength(3);
    expect(g.nodes[4].reachable).toBe(false);
    // b and c fall through; each next step starts a route, and no merge lies below.
    expect(g.nodes[1].successors).toEqual([]);
    expect(g.nodes[3].successors).toEqual([]);
  });

  it.each([
    [
      ["a", "a", "a"],
      ["a", "a-2", "a-3"],
    ],
    [
      ["x y!", "", "s2"],
      ["xy", "s2", "s2-3"],
    ],
    [
      ["a", "a-2", "a"],
      ["a", "a-2", "a-3"],
    ],
    [
      ["a", "a", "a-2"],
      ["a", "a-2", "a-2-3"],
    ],
  ])("makes ids %j unique as %j", (given, expected) => {
    const g = buildTourGraph(given.map((id) => ({ id, ...at("f") })));
    expect(g.nodes.map((n) => n.id)).toEqual(expected);
  });

  it("resolves a reference to the first step carrying a duplicated id", () => {
    const g = buildTourGraph([
      { id: "x", ...at("a"), nextId: "z" },
      { id: "y", ...at("b") },
      { id: "z", ...at("c"), nextId: null },
      { id: "z", ...at("d") },
    ]);
    expect(g.nodes[0].successors).toEqual([2]);
    expect(g.nodes[3].id).toBe("z-4");
  });

  it("drops anchors outside the step and cuts labels, summaries and matches", () => {
    const long = "x".repeat(80);
    const g = buildTourGraph([
      {
        ...at("a", 20, 10),
        branches: [
          {
            targetId: "b",
            line: 9,
            label: "A label that is far too long for a route",
            summary: long,
          },
          { targetId: "c", line: 10.4, endLine: 4, match: long },
          { targetId: "d", line: "12" },
        ],
      },
      { id: "b", ...at("b"), nextId: null },
      { id: "c", ...at("c"), nextId: null },
      { id: "d", ...at("d") },
    ]);
    const [a, b, c] = g.nodes[0].branches;
    expect(a.anchor).toBeUndefined();
    expect(a.label).toBe("A label that is far too…");
    expect(a.label).toHaveLength(24);
    expect(a.summary).toHaveLength(60);
    expect(b.anchor).toEqual({ line: 10, endLine: 10, match: "x".repeat(60) });
    expect(c.anchor).toBeUndefined();
  });

  it("gives each of three merging routes its own branch and head", () => {
    const g = buildTourGraph(threeWay());
    expect(g.forkCount).toBe(1);
    expect([1, 2, 3].map((i) => g.branchOf[i]?.key)).toEqual([1, 2, 3]);
    expect(g.branchOf[4]).toBeNull();
    expect(g.nodes[4].isMerge).toBe(true);
  });
});

describe("tour text", () => {
  it.each([
    [undefined, "explain"],
    ["", "explain"],
    [" Bug ", "issue"],
    ["RED", "issue"],
    ["problem", "issue"],
    ["perf", "optimize"],
    ["Warning", "optimize"],
    ["note", "explain"],
    [3, "explain"],
  ])("tone %j is %s", (tone, expected) => {
    expect(normaliseTone(tone)).toBe(expected);
  });

  it("cuts to n - 1 characters and an ellipsis, after trimming", () => {
    expect(truncateEllipsis("  abcdef  ", 6)).toBe("abcdef");
    expect(truncateEllipsis("abcdefg", 6)).toBe("abcde…");
  });
});
