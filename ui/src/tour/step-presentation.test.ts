import { describe, expect, it } from "vitest";
import {
  estimateNoteHeight,
  followUpScroll,
  planStepScroll,
  visibleNoteWidth,
} from "./note-geometry";
import { isPlainIdentifier, parseNote, plainNote } from "./note-markup";
import {
  anchorBands,
  applyRelocation,
  markerChains,
  placeAnchors,
  spotlightRange,
} from "./step-anchors";
import { relocateRange, versionAtTour } from "./step-relocation";
import type { StepSignpost, StepView } from "./step-view";

const code = (n: number, prefix = "line") =>
  Array.from({ length: n }, (_, i) => `${prefix} ${i + 1}`);

describe("relocateRange", () => {
  const then = [
    "function a() {",
    "  one();",
    "  two();",
    "}",
    "",
    "function b() {",
    "  three();",
    "}",
  ];

  it.each([
    ["unchanged", then, null],
    ["lines added above", ["// header", "// more", ...then], { kind: "moved", start: 8, end: 10 }],
    ["re-indented", then.map((l) => `\t${l}`), null],
    [
      "body edited",
      ["// x", ...then.slice(0, 5), "function b() {", "  three();", "  four();", "}"],
      { kind: "edited", start: 7, end: 10 },
    ],
    ["code removed", ["function a() {", "}"], { kind: "lost", start: 6, end: 8 }],
  ])("%s", (_, now, expected) => {
    const result = relocateRange(then.join("\n"), now.join("\n"), 6, 8);
    if (expected === null) expect(result).toBeNull();
    else expect(result).toMatchObject({ ...expected, fromStart: 6, fromEnd: 8 });
  });

  it("prefers the occurrence nearest the recorded lines", () => {
    const block = ["if (x) {", "  run();", "}"];
    const thenText = [...code(10), ...block, ...code(10, "tail")].join("\n");
    const nowText = [...block, ...code(12), ...block, ...code(10, "tail")].join("\n");
    expect(relocateRange(thenText, nowText, 11, 13)).toMatchObject({
      kind: "moved",
      start: 16,
      end: 18,
    });
  });

  it("finds the tour's version in the timeline, allowing for the watcher's delay", () => {
    const entries = [
      { timestamp: 50_000, hash: "c" },
      { timestamp: 12_000, hash: "b" },
      { timestamp: 1_000, hash: "a" },
    ];
    expect(versionAtTour(entries, 10_000)).toBe("b");
    expect(versionAtTour(entries, 5_000)).toBe("a");
    expect(versionAtTour(entries, 60_000)).toBeNull();
    expect(versionAtTour(entries.slice(0, 2), 1_000)).toBeNull(); // recorded only after the tour
    expect(versionAtTour([], 10_000)).toBeNull();
  });
});

const signpost = (key: number, anchor?: StepSignpost["anchor"]): StepSignpost => ({
  key,
  label: `R${key}`,
  targetFile: "x.ts",
  isDefault: key === 1,
  isRecommended: key === 1,
  isVisited: false,
  anchor,
});

describe("step anchors", () => {
  const lines = ["a", "b", "if (ok) {", "c", "} else {", "d", "e"];
  const text = (n: number) => lines[n - 1] ?? "";

  it("clamps the spotlight to the file and calls a range past its end stale", () => {
    expect(spotlightRange(3, 5, 7)).toEqual({ from: 3, to: 5, stale: false });
    expect(spotlightRange(9, 5, 7)).toEqual({ from: 5, to: 7, stale: true });
    expect(spotlightRange(0, 2, 7)).toEqual({ from: 1, to: 2, stale: true });
    expect(spotlightRange(20, 30, 7)).toEqual({ from: 7, to: 7, stale: true });
  });

  it("follows a snippet that moved within the spotlight, and keeps the line when it is gone", () => {
    const spot = spotlightRange(1, 7, 7);
    const placed = placeAnchors(text, 7, spot, [
      signpost(1, { line: 1, endLine: 2, match: "if (ok)" }),
      signpost(2, { line: 6, endLine: 6, match: "nowhere" }),
      signpost(3, { line: 99, endLine: 99 }),
    ]);
    expect(placed.map((p) => [p.key, p.line, p.endLine, p.match])).toEqual([
      [1, 3, 4, { from: 0, to: 7 }],
      [2, 6, 6, undefined],
    ]);
  });

  it("chains markers on one line and gives each band line to its first route", () => {
    const spot = spotlightRange(1, 7, 7);
    const placed = placeAnchors(text, 7, spot, [
      signpost(1, { line: 3, endLine: 4 }),
      signpost(2, { line: 3, endLine: 5, match: "if" }),
    ]);
    expect([
      ...markerChains(placed)
        .get(3)!
        .map((p) => p.key),
    ]).toEqual([1, 2]);
    expect([...anchorBands(placed)]).toEqual([
      [3, 1],
      [4, 1],
      [5, 2],
    ]);
    expect(placeAnchors(text, 7, spot, [signpost(1, { line: 3, endLine: 3 })])).toEqual([]);
  });

  it("moves a relocated step's range and anchors together", () => {
    const view = {
      startLine: 10,
      endLine: 20,
      signposts: [signpost(1, { line: 12, endLine: 30 }), signpost(2)],
    } as StepView;
    const moved = applyRelocation(view, {
      kind: "moved",
      fromStart: 10,
      fromEnd: 20,
      start: 40,
      end: 50,
    });
    expect([moved.startLine, moved.endLine]).toEqual([40, 50]);
    expect(moved.signposts[0].anchor).toEqual({ line: 42, endLine: 50 });
    expect(moved.signposts[1].anchor).toBeUndefined();
    expect(applyRelocation(view, null)).toBe(view);
  });
});

describe("note text", () => {
  it("reads bold, code and web links, and leaves everything else as text", () => {
    const doc = parseNote(
      "Calls **`load`** then `save()`.\nSee [docs](https://x.dev/a) or [local](file:///etc).\n\n  *second* < 3 & more  ",
    );
    expect(doc).toEqual([
      [
        [
          { kind: "text", text: "Calls " },
          { kind: "bold", text: "load" },
          { kind: "text", text: " then " },
          { kind: "code", text: "save()" },
          { kind: "text", text: "." },
        ],
        [
          { kind: "text", text: "See " },
          { kind: "link", text: "docs", href: "https://x.dev/a" },
          { kind: "text", text: " or [local](file:///etc)." },
        ],
      ],
      [[{ kind: "text", text: "second < 3 & more" }]],
    ]);
  });

  it("collapses a note to one plain line", () => {
    expect(plainNote("**Hot** path:\n\n`run`  twice")).toBe("Hot path: run twice");
  });

  it.each([
    ["loadConfig", true],
    ["$el", true],
    ["_x1", true],
    ["配置", true],
    ["a.b", false],
    ["run()", false],
    ["1st", false],
  ])("identifier %s: %s", (text, expected) => {
    expect(isPlainIdentifier(text)).toBe(expected);
  });
});

describe("note geometry", () => {
  const view = (over: Partial<StepView>) =>
    ({ title: "", explanation: "", signposts: [], siblingHint: null, ...over }) as StepView;

  it.each([
    ["bare", {}, 38 + 28],
    ["title", { title: "T" }, 38 + 22 + 28],
    ["two paragraphs", { explanation: "one\n\ntwo" }, 38 + 4 + 6 + 21 + 21 + 28],
    ["a long line wraps", { explanation: "x".repeat(57) }, 38 + 4 + 42 + 28],
    ["wide letters count more", { explanation: "字".repeat(33) }, 38 + 4 + 42 + 28],
    ["markup stripped", { explanation: `**${"x".repeat(55)}**` }, 38 + 4 + 21 + 28],
    ["sibling hint", { siblingHint: { fork: 0, labels: ["A"] } }, 38 + 28 + 28],
    ["chooser", { signposts: [signpost(1), signpost(2)] }, 38 + 30 + 60],
    [
      "chooser with summary",
      { signposts: [signpost(1), { ...signpost(2), summary: "s" }] },
      38 + 30 + 92,
    ],
  ])("estimates %s", (_, over, expected) => {
    expect(estimateNoteHeight(view(over))).toBe(expected);
  });

  it("keeps the note width readable", () => {
    expect(visibleNoteWidth(1000)).toBe(908);
    expect(visibleNoteWidth(200)).toBe(220);
  });

  const input = {
    viewportHeight: 600,
    scrollTop: 0,
    top: 1000,
    bottom: 1100,
    noteBottom: undefined,
    estimatedNoteHeight: 80,
    fileChanged: false,
    extended: false,
    anchorTop: undefined,
  };

  it("keeps a step that already reads well in the same file", () => {
    expect(planStepScroll({ ...input, scrollTop: 900 })).toEqual({ keep: true });
    expect(planStepScroll({ ...input, scrollTop: 900, fileChanged: true })).toMatchObject({
      keep: false,
    });
  });

  it("puts the spotlight at the reading line, or near the top for a tall step", () => {
    expect(planStepScroll(input)).toEqual({ keep: false, target: 1000 - 168, focus: 1004 });
    expect(planStepScroll({ ...input, bottom: 1500 })).toMatchObject({ target: 952 });
    expect(planStepScroll({ ...input, top: 50, bottom: 60 })).toMatchObject({ target: 0 });
  });

  it("raises the target for a long chooser, up to its first marker", () => {
    const plan = planStepScroll({
      ...input,
      bottom: 1300,
      estimatedNoteHeight: 400,
      extended: true,
      anchorTop: 1100,
    });
    expect(plan).toEqual({ keep: false, target: 1088, focus: 1088 });
    expect(followUpScroll(1000, 600, 1700, 1088)).toBe(1088);
    expect(followUpScroll(1000, 600, 1500, 1088)).toBe(1000);
  });
});
