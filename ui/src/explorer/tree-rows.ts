import { useMemo } from "react";
import { useShellState } from "../shell/shell-context";
import type { ExplorerState, ExplorerStore } from "./explorer-store";
import { shownTree, visibleRows, type TreeRow } from "./filter-tree";
import type { TreeNode } from "./tree-node";

/** The quick filter's text as the tree applies it: empty while the filter is closed. */
export function useFilterText(): string {
  const { flags } = useShellState();
  return flags.quickFilterOpen ? flags.filterText : "";
}

/** The rows of the tree as shown, with a filter text and hidden files applied. */
export function useTreeRows(
  explorer: ExplorerStore,
  state: ExplorerState,
  filterText: string,
): TreeRow[] {
  const { flags, tree: base } = useShellState();
  const tree = explorer.tree(base);
  const shown = useMemo(
    () => shownTree(tree, filterText, flags.showHidden),
    [tree, filterText, flags.showHidden],
  );
  const filtering = filterText.trim() !== "";
  return useMemo(
    () => visibleRows(shown, state.expanded, filtering),
    [shown, state.expanded, filtering],
  );
}

/** The rows a filter text shows, worked out on demand (for the filter's keys). */
export function treeRowsNow(
  explorer: ExplorerStore,
  base: readonly TreeNode[] | null,
  filterText: string,
  showHidden: boolean,
): TreeRow[] {
  const shown = shownTree(explorer.tree(base), filterText, showHidden);
  return visibleRows(shown, explorer.state.expanded, filterText.trim() !== "");
}
