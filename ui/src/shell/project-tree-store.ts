import type { TreeNode } from "../bridge/types";

/**
 * The project's tree as the last readTree answered, null while it loads. It is kept apart from
 * the shell's state: the tree is read again after every change on disk, and only the views that
 * draw it should render again then, not the whole shell.
 */
export class ProjectTreeStore {
  private tree: TreeNode[] | null = null;
  private readonly listeners = new Set<() => void>();

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getState = (): TreeNode[] | null => this.tree;

  set(tree: TreeNode[] | null): void {
    if (tree === this.tree) return;
    this.tree = tree;
    for (const l of [...this.listeners]) l();
  }
}
