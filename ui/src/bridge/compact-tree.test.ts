import { describe, expect, it } from "vitest";
import { childPath, treeFromChanges, treeFromReply } from "./compact-tree";
import type { TreeNode } from "./types";

/** The records the host's full form would hold for the same entries, built at once. */
function eager(dir: string, entries: unknown[]): TreeNode[] {
  return entries.map((entry) => {
    if (typeof entry === "string")
      return { name: entry, path: childPath(dir, entry), kind: "file" };
    const [name, children] = entry as [string, unknown[]?];
    const path = childPath(dir, name);
    return children
      ? { name, path, kind: "directory", childrenLoaded: true, children: eager(path, children) }
      : { name, path, kind: "directory", childrenLoaded: false };
  });
}

const builtYet = (node: TreeNode) =>
  Object.getOwnPropertyDescriptor(node, "children")?.get === undefined;

describe("treeFromReply", () => {
  it("rebuilds the nodes of a compact answer with the host's paths", () => {
    const nodes = treeFromReply({
      base: "/p",
      entries: [["node_modules"], ["src", [["empty", []], "a.ts"]], "README.md"],
    });
    expect(nodes).toEqual([
      { name: "node_modules", path: "/p/node_modules", kind: "directory", childrenLoaded: false },
      {
        name: "src",
        path: "/p/src",
        kind: "directory",
        childrenLoaded: true,
        children: [
          {
            name: "empty",
            path: "/p/src/empty",
            kind: "directory",
            childrenLoaded: true,
            children: [],
          },
          { name: "a.ts", path: "/p/src/a.ts", kind: "file" },
        ],
      },
      { name: "README.md", path: "/p/README.md", kind: "file" },
    ]);
  });

  it("builds a folder's children when they are first read, the same as built at once", () => {
    // Names that are awkward as text or as object keys.
    const entries = [
      [
        ".viewer",
        [
          ["objects", ["0a1", "0a10"]],
          ["timelines", ["x.json"]],
        ],
      ],
      ["children", [["__proto__", [["constructor", []]]], "toString"]],
      ["dir with spaces", [["caf\u00e9 \u2028", ['"q".md', "<b>&amp;", "\\"]]]],
      ["node_modules"],
      "README.md",
      "\ud83d\ude00.txt",
    ];
    const nodes = treeFromReply({ base: "/p", entries });
    const viewer = nodes[0];
    expect(builtYet(viewer)).toBe(false);
    expect(nodes.map((n) => n.name)).toEqual([
      ".viewer",
      "children",
      "dir with spaces",
      "node_modules",
      "README.md",
      "\ud83d\ude00.txt",
    ]);
    expect(viewer.children?.map((n) => n.path)).toEqual([
      "/p/.viewer/objects",
      "/p/.viewer/timelines",
    ]);
    expect(builtYet(viewer)).toBe(true);
    expect(viewer.children?.[0] && builtYet(viewer.children[0])).toBe(false);
    // Read twice, the same nodes; read through, the same tree as built at once.
    expect(viewer.children).toBe(viewer.children);
    expect(nodes).toEqual(eager("/p", entries));
    expect(JSON.parse(JSON.stringify(treeFromReply({ base: "/p", entries })))).toEqual(
      eager("/p", entries),
    );
  });

  it.each([
    ["/", "etc", "/etc"],
    ["/p", "a", "/p/a"],
    ["C:/", "a", "C:/a"],
    [".", "a", "a"],
    ["", "a", "/a"],
  ])("joins %j and %j as %j", (dir, name, path) => {
    expect(childPath(dir, name)).toBe(path);
  });

  it("takes the full form as it is and anything else as no nodes", () => {
    const tree = [{ name: "a", path: "/p/a", kind: "file" }];
    expect(treeFromReply({ tree })).toBe(tree);
    expect(treeFromReply(null)).toEqual([]);
    expect(treeFromReply({ base: "/p" })).toEqual([]);
    expect(treeFromReply({ base: "/p", entries: [7, [3], "a"] })).toEqual([
      { name: "a", path: "/p/a", kind: "file" },
    ]);
  });
});

describe("treeFromChanges", () => {
  const earlierEntries = [
    [".viewer", [["timelines", ["a.json", "c.json"]], "lock"]],
    ["lib"],
    ["src", [["deep", ["x.ts"]], "a.ts", "b.ts"]],
    "README.md",
    "z.txt",
  ];
  const earlier = () => treeFromReply({ base: "/p", entries: earlierEntries });

  it("rebuilds the new tree from the earlier one, keeping the nodes of what stayed", () => {
    const before = earlier();
    // .viewer/timelines gains b.json; src loses b.ts and gains c.ts; "new.txt" comes at the
    // top level; z.txt goes.
    const tree = treeFromChanges(
      {
        base: "/p",
        entries: [-1, [".viewer", [-1, ["timelines", [1, "b.json", 1]], 1]], 2, "new.txt", 1],
      },
      before,
    );
    const expected = [
      [".viewer", [["timelines", ["a.json", "b.json", "c.json"]], "lock"]],
      ["lib"],
      ["src", [["deep", ["x.ts"]], "a.ts", "b.ts"]],
      "new.txt",
      "README.md",
    ];
    expect(tree).toEqual(eager("/p", expected));
    expect(tree?.[1]).toBe(before[1]);
    expect(tree?.[2]).toBe(before[2]);
    expect(tree?.[0].children?.[1]).toBe(before[0].children?.[1]);
    const again = treeFromChanges({ base: "/p", entries: [5] }, before);
    expect(again).toEqual(before);
    expect(again?.every((node, i) => node === before[i])).toBe(true);
  });

  it("takes a folder written without numbers as it is written", () => {
    const tree = treeFromChanges(
      { base: "/p", entries: [-1, ["src", ["only.ts"]], 2] },
      earlier().slice(2),
    );
    expect(tree).toEqual(eager("/p", [["src", ["only.ts"]], "README.md", "z.txt"]));
  });

  it.each([
    ["a number past the end", [6]],
    ["passing over past the end", [4, -2]],
    ["a zero", [0]],
    ["a fraction", [1.5]],
    ["numbers in a folder that was not listed", [1, ["lib", [1]]]],
    ["numbers in a folder that was a file", [4, ["z.txt", [1]]]],
  ])("refuses %s", (_what, entries) => {
    expect(treeFromChanges({ base: "/p", entries }, earlier())).toBeNull();
  });
});
