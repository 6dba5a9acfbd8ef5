import { describe, expect, it } from "vitest";
import { diffLines, LCS_CELL_LIMIT, splitLines, type DiffLine } from "./line-diff";

/** " a" context, "+a" added, "-a" removed. */
const sketch = (lines: DiffLine[]) =>
  lines.map((l) => (l.type === "context" ? " " : l.type === "add" ? "+" : "-") + l.content);

describe("splitLines", () => {
  it.each([
    ["", []],
    ["a", ["a"]],
    ["a\n", ["a"]],
    ["a\n\n", ["a", ""]],
    ["a\r\nb", ["a\r", "b"]],
  ])("%j", (text, lines) => expect(splitLines(text)).toEqual(lines));
});

describe("diffLines", () => {
  it.each([
    ["equal texts", "a\nb\n", "a\nb\n", [" a", " b"]],
    ["only added", "a\nc\n", "a\nb\nc\n", [" a", "+b", " c"]],
    ["only removed", "a\nb\nc\n", "a\nc\n", [" a", "-b", " c"]],
    ["changed line", "a\nb\nc\n", "a\nB\nc\n", [" a", "-b", "+B", " c"]],
    ["from empty", "", "x\ny\n", ["+x", "+y"]],
    ["to empty", "x\n", "", ["-x"]],
    // Ties prefer deleting the old line first.
    ["swap", "a\nb\n", "b\na\n", ["-a", " b", "+a"]],
    ["middle match", "p\nx\ny\nq\n", "p\ny\nz\nq\n", [" p", "-x", " y", "+z", " q"]],
    ["final newline only", "a", "a\n", [" a"]],
  ])("%s", (_name, oldText, newText, expected) => {
    expect(sketch(diffLines(oldText, newText).lines)).toEqual(expected);
  });

  it("numbers lines on both sides and counts the changes", () => {
    const d = diffLines("a\nb\nc\nd\n", "a\nX\nc\nd\ne\n");
    expect(d.lines.map((l) => [l.oldLine, l.newLine])).toEqual([
      [1, 1],
      [2, null],
      [null, 2],
      [3, 3],
      [4, 4],
      [null, 5],
    ]);
    expect([d.added, d.removed]).toEqual([2, 1]);
  });

  it("finds the common lines of a middle right at the cell limit", () => {
    // 2000 x 2000 = 4,000,000 cells: still matched line by line.
    const old = Array.from({ length: 2002 }, (_, i) => `line ${i}`);
    const next = old.slice();
    next[1] = "changed first";
    next[2000] = "changed last";
    const d = diffLines(old.join("\n"), next.join("\n"));
    expect(2000 * 2000).toBe(LCS_CELL_LIMIT);
    expect([d.added, d.removed]).toEqual([2, 2]);
    expect(d.lines.length).toBe(2002 + 2);
  });

  it("shows a middle above the cell limit as all removed, then all added", () => {
    // 3000 old and 2000 new middle lines: 6,000,000 cells. The shared lines would match
    // below the limit; above it they are not looked for.
    const shared = (i: number) => `shared ${i}`;
    const old = [
      "top",
      ...Array.from({ length: 3000 }, (_, i) => (i % 2 ? shared(i) : `old ${i}`)),
      "end",
    ];
    const next = [
      "top",
      ...Array.from({ length: 2000 }, (_, i) => (i % 2 ? shared(i) : `new ${i}`)),
      "end",
    ];
    const d = diffLines(old.join("\n"), next.join("\n"));
    const kinds = d.lines.map((l) => l.type);
    expect(kinds[0]).toBe("context");
    expect(kinds.slice(1, 3001).every((k) => k === "del")).toBe(true);
    expect(kinds.slice(3001, 5001).every((k) => k === "add")).toBe(true);
    expect(kinds[5001]).toBe("context");
    expect([d.added, d.removed]).toEqual([2000, 3000]);
    expect(d.lines[1]).toMatchObject({ content: "old 0", oldLine: 2, newLine: null });
    expect(d.lines[3001]).toMatchObject({ content: "new 0", oldLine: null, newLine: 2 });
  });
});
