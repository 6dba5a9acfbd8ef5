import { defineLazy } from "../common/lazy-property";
import { isHiddenName, type TreeNode } from "../explorer/tree-node";
import { fuzzyMatch } from "./fuzzy";

/** A tree node as displayed: the kept children and the name's matched characters. */
export interface ShownNode {
  node: TreeNode;
  children: ShownNode[] | undefined;
  marks: number[] | undefined;
}

function withoutHidden(nodes: readonly TreeNode[], showHidden: boolean): readonly TreeNode[] {
  return showHidden ? nodes : nodes.filter((n) => !isHiddenName(n.name));
}

// A folder's shown children are made when first read: without a filter only the open folders'
// are, so a large tree costs what is on screen.
function plain(nodes: readonly TreeNode[], showHidden: boolean): ShownNode[] {
  return withoutHidden(nodes, showHidden).map((node) => {
    const shown: ShownNode = { node, marks: undefined, children: undefined };
    if (node.kind === "directory") {
      defineLazy(shown, "children", () =>
        node.children ? plain(node.children, showHidden) : undefined,
      );
    }
    return shown;
  });
}

function filtered(nodes: readonly TreeNode[], query: string, showHidden: boolean): ShownNode[] {
  const out: ShownNode[] = [];
  for (const node of withoutHidden(nodes, showHidden)) {
    const marks = fuzzyMatch(node.name, query) ?? undefined;
    if (node.kind === "file") {
      if (marks) out.push({ node, marks, children: undefined });
      continue;
    }
    const kept = node.children ? filtered(node.children, query, showHidden) : [];
    if (marks || kept.length > 0) out.push({ node, marks, children: kept });
  }
  return out;
}

/**
 * The tree as shown: hidden names dropped when they are off, then, with a non-empty trimmed
 * filter, only the files whose names match and the folders that match or hold a match.
 */
export function shownTree(
  nodes: readonly TreeNode[],
  filterText: string,
  showHidden: boolean,
): ShownNode[] {
  const query = filterText.trim();
  return query ? filtered(nodes, query, showHidden) : plain(nodes, showHidden);
}

/** A visible row: the node and its depth. */
export interface TreeRow {
  shown: ShownNode;
  depth: number;
}

/** Rows in display order. While filtering every folder is drawn expanded. */
export function visibleRows(
  shown: readonly ShownNode[],
  expanded: ReadonlySet<string>,
  filtering: boolean,
): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (list: readonly ShownNode[], depth: number) => {
    for (const s of list) {
      rows.push({ shown: s, depth });
      // Open first: reading a closed folder's children would build them.
      const open = filtering || expanded.has(s.node.path);
      if (open && s.node.kind === "directory" && s.children) walk(s.children, depth + 1);
    }
  };
  walk(shown, 0);
  return rows;
}
