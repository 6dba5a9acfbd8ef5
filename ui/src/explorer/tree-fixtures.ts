// Tree nodes for the explorer's tests, named by their paths.
import type { TreeNode } from "./tree-node";

export const file = (path: string): TreeNode => ({
  name: path.split("/").pop()!,
  path,
  kind: "file",
});

/** A folder; without `children` it stands for one whose entries were not listed yet. */
export const dir = (path: string, children?: TreeNode[]): TreeNode => ({
  name: path.split("/").pop()!,
  path,
  kind: "directory",
  childrenLoaded: children !== undefined,
  ...(children ? { children } : {}),
});
