import { defineLazy } from "../common/lazy-property";
import type { TreeNode } from "./types";

/**
 * One entry of the host's compact tree: a file is its name; a directory is [name] while its
 * children are not loaded and [name, entries] once they are.
 */
export type CompactEntry = string | [string] | [string, CompactEntry[]];

/** The "readTree" answer the page asks for with "compact"; an older host answers with "tree". */
export interface CompactTreeReply {
  base?: unknown;
  entries?: unknown;
  tree?: unknown;
}

/** A child's path, joined exactly as the host joins them. */
export function childPath(dir: string, name: string): string {
  if (dir === ".") return name;
  return dir.endsWith("/") ? dir + name : `${dir}/${name}`;
}

/**
 * The nodes of one folder's entries. A loaded folder's own children are built when they are
 * first read: a large project lists thousands of entries in folders nobody opens, and only the
 * open ones (or a name filter going through all) need nodes.
 */
function expand(dir: string, entries: readonly unknown[]): TreeNode[] {
  const nodes: TreeNode[] = [];
  for (const entry of entries) {
    if (typeof entry === "string") {
      nodes.push({ name: entry, path: childPath(dir, entry), kind: "file" });
      continue;
    }
    if (!Array.isArray(entry) || typeof entry[0] !== "string") continue;
    const name = entry[0];
    const path = childPath(dir, name);
    const children: unknown = entry[1];
    if (!Array.isArray(children)) {
      nodes.push({ name, path, kind: "directory", childrenLoaded: false });
      continue;
    }
    const node: TreeNode = { name, path, kind: "directory", childrenLoaded: true };
    defineLazy(node, "children", () => expand(path, children));
    nodes.push(node);
  }
  return nodes;
}

/** The tree nodes of a "readTree" answer in either form; none when it holds neither. */
export function treeFromReply(data: CompactTreeReply | null | undefined): TreeNode[] {
  if (data && typeof data.base === "string" && Array.isArray(data.entries)) {
    return expand(data.base, data.entries);
  }
  return Array.isArray(data?.tree) ? (data.tree as TreeNode[]) : [];
}
