import type { ComponentType, ReactNode } from "react";

/**
 * The regions the views of later work fill. Each is a component rendered inside the shell,
 * reaching the shell through useShellServices() and useShellState(); a region without a view
 * stays empty, and the menu commands it would bring stay disabled until a view registers them.
 */
export interface ShellViews {
  /**
   * Wraps every region for the shell's lifetime: the composition root that makes the stores
   * once and provides them to the views below.
   */
  root?: ComponentType<{ children: ReactNode }>;
  /** Sidebar: content search pane, shown instead of the project bar while search is open. */
  searchPane?: ComponentType;
  /** Sidebar: the quick filter box, shown instead of the project bar while it is open. */
  quickFilter?: ComponentType;
  /** Sidebar: the project tree. */
  projectTree?: ComponentType;
  /** Sidebar: the undo bar shown after a deletion. */
  undoBar?: ComponentType;
  /** Content header: the tab strip. */
  tabStrip?: ComponentType;
  /** Content header: controls for the active tab (modes, timeline trigger). */
  headerContext?: ComponentType;
  /** Replaces the content header while a tour runs. */
  tourHeader?: ComponentType;
  findBar?: ComponentType;
  /** The active viewer, help page, timeline or a hint. */
  contentBody?: ComponentType;
  routeMap?: ComponentType;
  /**
   * Window overlays (the walkthrough history panel, tour controls), keyed by the feature that
   * brings each; all are rendered above the workbench, in this order.
   */
  overlays?: Readonly<Record<string, ComponentType>>;
}
