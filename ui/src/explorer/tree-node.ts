/** A node of the project tree as the host lists it. */
export interface TreeNode {
  name: string;
  path: string;
  kind: "file" | "directory";
  /** False on a directory whose children were not listed yet. */
  childrenLoaded?: boolean;
  children?: TreeNode[];
}

export const isDir = (n: TreeNode): boolean => n.kind === "directory";

/** Hidden names start with "."; ".env" and ".github" alike. */
export const isHiddenName = (name: string): boolean => name.startsWith(".");
