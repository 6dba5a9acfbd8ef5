import { describe, expect, it } from "vitest";
import { childPath, treeFromReply } from "./compact-tree";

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
