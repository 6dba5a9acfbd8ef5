import { defineLazy } from "../common/lazy-property";
import type { TreeNode } from "./types";

/**
 * One entry of the host's compact tree: a file is its name; a directory is [name] while its
 * children are not loaded and [name, entries] once they are.
 */
export type CompactEntry = string | [string] | [string, CompactEntry[]];

/**
 * The "readTree" answer the page asks for with "compact"; an older host answers with "tree".
 * Asked with "since", it carries a "tag"; when it also names that tag as "since", its entries
 * are the changes to the tree of that answer (see `treeFromChanges`).
 */
export interface CompactTreeReply {
  base?: unknown;
  entries?: unknown;
  tree?: unknown;
  since?: unknown;
  tag?: unknown;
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
    const node = entryNode(dir, entry);
    if (node) nodes.push(node);
  }
  return nodes;
}

/** The node of one entry, null for anything that is not an entry. */
function entryNode(dir: string, entry: unknown): TreeNode | null {
  if (typeof entry === "string") return { name: entry, path: childPath(dir, entry), kind: "file" };
  if (!Array.isArray(entry) || typeof entry[0] !== "string") return null;
  const name = entry[0];
  const path = childPath(dir, name);
  const children: unknown = entry[1];
  if (!Array.isArray(children)) return { name, path, kind: "directory", childrenLoaded: false };
  const node: TreeNode = { name, path, kind: "directory", childrenLoaded: true };
  defineLazy(node, "children", () => expand(path, children));
  return node;
}

const hasNumber = (list: readonly unknown[]) => list.some((item) => typeof item === "number");

/**
 * A folder's new children from its old ones and the host's list of changes: n > 0 takes the
 * next n old nodes as they are, -n passes over the next n, anything else is an entry; a
 * folder entry's own list is read the same way against the old folder of that name. Null when
 * the list does not fit the old children.
 */
function applyChanges(
  dir: string,
  items: readonly unknown[],
  before: readonly TreeNode[],
): TreeNode[] | null {
  const nodes: TreeNode[] = [];
  let at = 0;
  let byName: Map<string, TreeNode> | null = null;
  for (const item of items) {
    if (typeof item === "number") {
      const count = Math.abs(item);
      if (!Number.isInteger(item) || count === 0 || at + count > before.length) return null;
      if (item > 0) for (let k = 0; k < count; k++) nodes.push(before[at + k]);
      at += count;
      continue;
    }
    if (Array.isArray(item) && typeof item[0] === "string" && Array.isArray(item[1])) {
      const list: readonly unknown[] = item[1];
      if (hasNumber(list)) {
        byName ??= new Map(before.map((node) => [node.name, node]));
        const old = byName.get(item[0]);
        if (!old || old.kind !== "directory" || old.childrenLoaded === false || !old.children)
          return null;
        const path = childPath(dir, item[0]);
        const children = applyChanges(path, list, old.children);
        if (!children) return null;
        nodes.push({ name: item[0], path, kind: "directory", childrenLoaded: true, children });
        continue;
      }
    }
    const node = entryNode(dir, item);
    if (node) nodes.push(node);
  }
  return nodes;
}

/**
 * The tree of an answer written as the changes to an earlier tree (the nodes of the answer it
 * names as "since"). The nodes of whatever stayed as it was are the earlier ones, so the page
 * neither builds nor draws them again. Null when the answer does not fit that tree.
 */
export function treeFromChanges(
  data: CompactTreeReply,
  earlier: readonly TreeNode[],
): TreeNode[] | null {
  if (typeof data.base !== "string" || !Array.isArray(data.entries)) return null;
  return applyChanges(data.base, data.entries, earlier);
}

/** The tree nodes of a "readTree" answer in either form; none when it holds neither. */
export function treeFromReply(data: CompactTreeReply | null | undefined): TreeNode[] {
  if (data && typeof data.base === "string" && Array.isArray(data.entries)) {
    return expand(data.base, data.entries);
  }
  return Array.isArray(data?.tree) ? (data.tree as TreeNode[]) : [];
}
