import { ProjectTree, UndoBar } from "./explorer/ProjectTree";
import { GlobalSearchPane } from "./search/GlobalSearchPane";
import { QuickFilter } from "./search/QuickFilter";
import type { ShellViews } from "./shell/views";
import { FindBar } from "./viewer/FindBar";
import { ReaderBody } from "./viewer/ReaderBody";
import { ReaderHeader } from "./viewer/ReaderHeader";
import { ReaderRuntime } from "./viewer/ReaderRuntime";
import { TabStrip } from "./viewer/TabStrip";

/**
 * The views mounted into the shell's regions. Each view that arrives (tabs and viewer,
 * project tree, search panes, tours, timeline, help pages) adds its component here and
 * registers its commands and hooks through useShell().
 */
export const WORKBENCH_VIEWS: ShellViews = {
  // The reader: tabs and file viewer, project tree, quick filter and content search.
  // ReaderRuntime renders nothing; it keeps the reader's commands and hooks registered for
  // the shell's whole lifetime, so it sits in the always-mounted overlay region.
  projectTree: ProjectTree,
  undoBar: UndoBar,
  quickFilter: QuickFilter,
  searchPane: GlobalSearchPane,
  tabStrip: TabStrip,
  headerContext: ReaderHeader,
  findBar: FindBar,
  contentBody: ReaderBody,
  overlays: ReaderRuntime,
};
