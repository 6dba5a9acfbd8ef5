import type { ComponentType } from "react";

/**
 * The regions the views of later work fill. Each is a component rendered inside the shell,
 * reaching the shell through useShell(); a region without a view stays empty, and the menu
 * commands it would bring stay disabled until the view registers them.
 */
export interface ShellViews {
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
  /** Window overlays such as the walkthrough history panel. */
  overlays?: ComponentType;
}
