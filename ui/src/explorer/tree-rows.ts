import { useMemo } from "react";
import { useShellState } from "../shell/shell-context";
import type { ExplorerState, ExplorerStore } from "./explorer-store";
import { shownTree, visibleRows, type TreeRow } from "./filter-tree";

/** The rows of the tree as shown, with the quick filter and hidden files applied. */
export function useTreeRows(explorer: ExplorerStore, state: ExplorerState): TreeRow[] {
  const { flags, tree: base } = useShellState();
  const tree = explorer.tree(base);
  const filtering = flags.quickFilterOpen && flags.filterText.trim() !== "";
  const shown = useMemo(
    () => shownTree(tree, flags.quickFilterOpen ? flags.filterText : "", flags.showHidden),
    [tree, flags.quickFilterOpen, flags.filterText, flags.showHidden],
  );
  return useMemo(
    () => visibleRows(shown, state.expanded, filtering),
    [shown, state.expanded, filtering],
  );
}
