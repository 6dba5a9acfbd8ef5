import { useEffect } from "react";
import type { BridgeClient } from "../bridge/bridge-client";
import type { Project } from "../bridge/types";
import type { CommandId, CommandRegistry } from "./commands";

export interface ShellCommandActions {
  bridge: BridgeClient;
  commands: CommandRegistry;
  /** The bound project as last committed. */
  project(): Project | null;
  openFolder(): void;
  refreshTree(): void;
  zoom(step: 1 | -1 | 0): void;
  toggleSidebar(): void;
  toggleWordWrap(): void;
  toggleHidden(): void;
  /** Present once a content search pane is mounted into the shell. */
  toggleGlobalSearch?: () => void;
  /** Present once a quick filter is mounted into the shell. */
  focusFilter?: () => void;
}

/**
 * The shell's own commands, as fallbacks: a view that provides one of them takes over. Every
 * action must keep its identity across renders, or the commands re-register.
 */
export function useShellCommands(a: ShellCommandActions): void {
  const { bridge, commands, project, openFolder, refreshTree, zoom } = a;
  const { toggleSidebar, toggleWordWrap, toggleHidden, toggleGlobalSearch, focusFilter } = a;
  useEffect(() => {
    const whenBound = (run: () => void) => () => {
      if (project()) run();
    };
    const own: [CommandId, () => void][] = [
      ["open-folder", openFolder],
      ["new-window", () => bridge.newWindow()],
      // The tab view provides "close-tab" (closing the window itself when no tab is open);
      // without one no tab is ever open, so closing the tab closes the window.
      ["close-tab", () => bridge.closeWindow()],
      ["close-window", () => bridge.closeWindow()],
      ["toggle-sidebar", whenBound(toggleSidebar)],
      ["toggle-wrap", toggleWordWrap],
      ["toggle-hidden", toggleHidden],
      ["zoom-in", () => zoom(1)],
      ["zoom-out", () => zoom(-1)],
      ["zoom-reset", () => zoom(0)],
      ["refresh", refreshTree],
      ["minimize-win", () => bridge.minimizeWindow()],
      ["zoom-win", () => bridge.zoomWindow()],
      ["cycle-window", () => bridge.cycleWindow()],
    ];
    // Search and filter exist once their panes do.
    if (toggleGlobalSearch) own.push(["global-search", whenBound(toggleGlobalSearch)]);
    if (focusFilter) own.push(["filter", whenBound(focusFilter)]);
    const unregister = own.map(([id, run]) => commands.registerFallback(id, run));
    return () => unregister.forEach((off) => off());
  }, [
    bridge,
    commands,
    project,
    openFolder,
    refreshTree,
    zoom,
    toggleSidebar,
    toggleWordWrap,
    toggleHidden,
    toggleGlobalSearch,
    focusFilter,
  ]);
}
