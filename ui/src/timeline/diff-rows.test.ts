import { describe, expect, it } from "vitest";
import {
  blockJumpTarget,
  blockStartRows,
  diffRows,
  firstChangeRow,
  type DiffRow,
} from "./diff-rows";
import { diffLines } from "./line-diff";

const numbered = (n: number, change?: number) =>
  Array.from({ length: n }, (_, i) => (i + 1 === change ? "changed" : `line ${i + 1}`)).join("\n");

/** Rows as "12" (a line by its new number, or old number with "-"), or "fold:N". */
const sketch = (rows: DiffRow[]) =>
  rows.map((r) =>
    r.kind === "fold"
      ? `fold:${r.count}`
      : r.line.type === "del"
        ? `-${r.line.oldLine}`
        : `${r.line.newLine}`,
  );

describe("diffRows", () => {
  it("keeps three lines around a change in line 500 of 1000 and folds the rest", () => {
    const { lines } = diffLines(numbered(1000), numbered(1000, 500));
    const rows = diffRows(lines, new Set());
    expect(sketch(rows)).toEqual([
      "fold:496",
      "497",
      "498",
      "499",
      "-500",
      "500",
      "501",
      "502",
      "503",
      "fold:497",
    ]);
    expect(firstChangeRow(rows)).toBe(4);
  });

  it("folds runs between changes only when longer than lead + trail + 2", () => {
    // Eight unchanged lines between two changes: 3 + 3 + 2 is not exceeded, nothing folds.
    const old = numbered(10);
    const next = old.replace("line 1\n", "first\n").replace("line 10", "last");
    expect(diffRows(diffLines(old, next).lines, new Set()).some((r) => r.kind === "fold")).toBe(
      false,
    );
    // Nine lines between: three stay on each side, three fold.
    const old11 = numbered(11);
    const next11 = old11.replace("line 1\n", "first\n").replace("line 11", "last");
    expect(sketch(diffRows(diffLines(old11, next11).lines, new Set()))).toEqual([
      "-1",
      "1",
      "2",
      "3",
      "4",
      "fold:3",
      "8",
      "9",
      "10",
      "-11",
      "11",
    ]);
  });

  it("expands a clicked fold", () => {
    const { lines } = diffLines(numbered(20), numbered(20, 20));
    const folded = diffRows(lines, new Set());
    expect(folded[0]).toEqual({ kind: "fold", key: 0, count: 16 });
    expect(diffRows(lines, new Set([0])).length).toBe(21);
  });

  it("shows the oldest version and a diff without changes whole", () => {
    const text = numbered(50);
    const { lines } = diffLines(text, text);
    expect(diffRows(lines, new Set()).length).toBe(50);
    expect(diffRows(diffLines(text, numbered(50, 25)).lines, new Set(), true).length).toBe(51);
  });

  it("marks the first change and the start of each block", () => {
    const old = numbered(30);
    const next = old
      .replace("line 5\n", "five\nfive and a half\n")
      .replace("line 25", "twenty-five");
    const rows = diffRows(diffLines(old, next).lines, new Set());
    const starts = blockStartRows(rows).map((i) => sketch([rows[i]])[0]);
    expect(starts).toEqual(["-5", "-25"]);
    expect(rows.filter((r) => r.kind === "line" && r.firstChange).length).toBe(1);
  });
});

describe("blockJumpTarget", () => {
  const tops = [100, 400, 900];
  it.each([
    [0, 1, 0],
    [60, 1, 1],
    [351, 1, 1],
    [352, 1, 2],
    [900, 1, 0],
    [0, -1, 2],
    [69, -1, 0],
    [500, -1, 1],
    [880, -1, 2],
  ] as const)("scrollTop %i, direction %i: block %i", (scrollTop, direction, expected) => {
    expect(blockJumpTarget(tops, scrollTop, direction)).toBe(expected);
  });
  it("has nowhere to go without blocks", () => expect(blockJumpTarget([], 0, 1)).toBe(-1));
});
