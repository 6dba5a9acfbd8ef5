import type { ShellViews } from "./shell/views";

/**
 * The views mounted into the shell's regions. Each view that arrives (tabs and viewer,
 * project tree, search panes, tours, timeline, help pages) adds its component here and
 * registers its commands and hooks through useShell().
 */
export const WORKBENCH_VIEWS: ShellViews = {};
