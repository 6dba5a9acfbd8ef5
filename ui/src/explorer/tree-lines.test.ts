import { describe, expect, it } from "vitest";
import type { InlineEditor } from "./explorer-store";
import { shownTree, visibleRows } from "./filter-tree";
import { drawnRange, lineTops, topToShow, treeLines, type TreeLine } from "./tree-lines";
import type { TreeNode } from "./tree-node";
import { dir, file } from "./tree-fixtures";

const tree: TreeNode[] = [
  dir("/p/empty", []),
  dir("/p/src", [file("/p/src/a.ts"), file("/p/src/b.ts")]),
  dir("/p/unread"),
  file("/p/z.md"),
];

const describeLine = (line: TreeLine) =>
  line.kind === "row"
    ? `${"  ".repeat(line.row.depth)}${line.row.shown.node.name}`
    : line.kind === "editor"
      ? `${"  ".repeat(line.depth)}[${line.editor.mode}${line.dir ? " dir" : ""}]`
      : `${"  ".repeat(line.depth)}(empty)`;

const linesOf = (editor: InlineEditor | null, filter = "") => {
  const expanded = new Set(["/p/empty", "/p/src", "/p/unread"]);
  const rows = visibleRows(shownTree(tree, filter, false), expanded, filter !== "");
  return treeLines(rows, "/p", editor, expanded, filter !== "").map(describeLine);
};

const editor = (mode: InlineEditor["mode"], target: string): InlineEditor => ({
  mode,
  target,
  initial: "",
  seq: 1,
});

describe("treeLines", () => {
  it.each<[string, InlineEditor | null, string[]]>([
    [
      "no editor: an open, read, empty folder gets its note; an unread one does not",
      null,
      ["empty", "  (empty)", "src", "  a.ts", "  b.ts", "unread", "z.md"],
    ],
    [
      "a new file in the root goes first",
      editor("create-file", "/p"),
      ["[create-file]", "empty", "  (empty)", "src", "  a.ts", "  b.ts", "unread", "z.md"],
    ],
    [
      "a new folder goes at the top of its folder",
      editor("create-dir", "/p/src"),
      ["empty", "  (empty)", "src", "  [create-dir dir]", "  a.ts", "  b.ts", "unread", "z.md"],
    ],
    [
      "a rename takes the place of its row",
      editor("rename", "/p/src/b.ts"),
      ["empty", "  (empty)", "src", "  a.ts", "  [rename]", "unread", "z.md"],
    ],
  ])("%s", (_case, ed, expected) => {
    expect(linesOf(ed)).toEqual(expected);
  });

  it("draws no empty-folder note while filtering", () => {
    expect(linesOf(null, "em")).toEqual(["empty"]);
  });
});

describe("drawnRange and topToShow", () => {
  const rowLines = (count: number) => lineTops(linesOfRows(count));
  const linesOfRows = (count: number): TreeLine[] =>
    Array.from({ length: count }, (_, i) => ({
      kind: "row",
      open: false,
      row: { depth: 0, shown: { node: file(`/p/${i}`), children: undefined, marks: undefined } },
    }));

  it("measures each kind of line at its drawn height", () => {
    const lines: TreeLine[] = [
      ...linesOfRows(2),
      { kind: "editor", editor: editor("create-file", "/p"), depth: 0, dir: false },
      { kind: "empty", path: "/p/e", depth: 1 },
    ];
    expect([...lineTops(lines)]).toEqual([0, 24, 48, 74, 96]);
  });

  it.each<[string, number, number, number, [number, number]]>([
    ["a short tree is drawn whole", 500, 5_000, 400, [0, 500]],
    ["at the top: the view's block and the next", 1_000, 0, 480, [0, 80]],
    ["in the middle: a block either side", 1_000, 500 * 24, 480, [440, 600]],
    ["at the end: up to the last line", 1_000, 990 * 24, 480, [920, 1_000]],
    ["scrolled past the end (a tree that just shrank)", 1_000, 5_000 * 24, 480, [920, 1_000]],
    ["above the first line", 1_000, -100, 480, [0, 80]],
  ])("%s", (_case, count, top, height, expected) => {
    expect(drawnRange(rowLines(count), top, height)).toEqual(expected);
  });

  it.each<[string, number, number, number | null]>([
    ["a line in sight stays", 5, 0, null],
    ["a line above the view comes to its top", 2, 240, 48],
    ["a line below the view comes to its bottom", 30, 0, 31 * 24 - 240],
    ["a line cut at the bottom comes whole", 10, 12, 11 * 24 - 240],
  ])("%s", (_case, index, top, expected) => {
    expect(topToShow(rowLines(100), index, top, 240)).toBe(expected);
  });
});
