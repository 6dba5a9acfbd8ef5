import { describe, expect, it } from "vitest";
import { treeFromReply } from "../bridge/compact-tree";
import type { TreeNode } from "../explorer/tree-node";
import { shownTree, visibleRows } from "./filter-tree";
import { dir, file } from "./tree-fixtures";

const tree: TreeNode[] = [
  dir("/p/.github", [file("/p/.github/ci.yml")]),
  dir("/p/src", [
    dir("/p/src/util", [file("/p/src/util/MarkDownConverter.ts")]),
    file("/p/src/main.ts"),
  ]),
  dir("/p/zdocs"),
  dir("/p/mdcache", [file("/p/mdcache/x.bin")]),
  file("/p/.env"),
  file("/p/cm.md"),
];

const names = (rows: ReturnType<typeof visibleRows>) =>
  rows.map((r) => `${"  ".repeat(r.depth)}${r.shown.node.name}`);

describe("shownTree and visibleRows", () => {
  it("drops hidden names when hidden files are off", () => {
    const rows = visibleRows(shownTree(tree, "", false), new Set(), false);
    expect(names(rows)).toEqual(["src", "zdocs", "mdcache", "cm.md"]);
  });

  it("shows expanded folders only", () => {
    const rows = visibleRows(shownTree(tree, "", true), new Set(["/p/src"]), false);
    expect(names(rows)).toEqual([
      ".github",
      "src",
      "  util",
      "  main.ts",
      "zdocs",
      "mdcache",
      ".env",
      "cm.md",
    ]);
  });

  it("filters by fuzzy name and expands every kept folder", () => {
    const shown = shownTree(tree, " mdc ", true);
    const rows = visibleRows(shown, new Set(), true);
    expect(names(rows)).toEqual(["src", "  util", "    MarkDownConverter.ts", "mdcache"]);
    expect(rows[2].shown.marks).toEqual([0, 4, 8]);
    expect(rows[0].shown.marks).toBeUndefined();
  });

  it("lets an unloaded folder match by its own name only", () => {
    const rows = visibleRows(shownTree(tree, "zdo", true), new Set(), true);
    expect(names(rows)).toEqual(["zdocs"]);
  });

  it("hides hidden names before filtering", () => {
    expect(shownTree(tree, "ci", false)).toEqual([]);
    expect(names(visibleRows(shownTree(tree, "ci", true), new Set(), true))).toEqual([
      ".github",
      "  ci.yml",
    ]);
  });

  it("shows a tree built on demand as the same rows, building only the open folders", () => {
    const reply = {
      base: "/p",
      entries: [
        [".github", ["ci.yml"]],
        ["src", [["util", ["MarkDownConverter.ts"]], "main.ts"]],
        ["zdocs"],
        ["mdcache", ["x.bin"]],
        ".env",
        "cm.md",
      ],
    };
    const lazy = treeFromReply(reply);
    const rowsOpen = visibleRows(shownTree(lazy, "", true), new Set(["/p/src"]), false);
    expect(names(rowsOpen)).toEqual(
      names(visibleRows(shownTree(tree, "", true), new Set(["/p/src"]), false)),
    );
    const built = (n: TreeNode | undefined) =>
      Object.getOwnPropertyDescriptor(n, "children")?.get === undefined;
    expect(built(lazy[1])).toBe(true);
    expect(built(lazy[1].children?.[0])).toBe(false);
    expect(built(lazy[3])).toBe(false);
    // The filter goes through every folder.
    const filteredRows = visibleRows(shownTree(treeFromReply(reply), "mdc", true), new Set(), true);
    expect(names(filteredRows)).toEqual(["src", "  util", "    MarkDownConverter.ts", "mdcache"]);
  });
});
