import { ProjectTree, UndoBar } from "../explorer/ProjectTree";
import { HelpRuntime } from "../help/help-plug";
import { LspRuntime } from "../lsp/lsp-plug";
import { NavigationRuntime } from "../navigation/navigation-plug";
import { GlobalSearchPane } from "../search/GlobalSearchPane";
import { QuickFilter } from "../search/QuickFilter";
import type { ShellViews } from "../shell/views";
import { TimelineRuntime } from "../timeline/timeline-plug";
import { FindBar } from "../viewer/FindBar";
import { ReaderBody } from "./ReaderBody";
import { ReaderHeader } from "../viewer/ReaderHeader";
import { ReaderRoot } from "./ReaderRoot";
import { TabStrip } from "../viewer/TabStrip";
import { RouteMapRegion, TourHeaderRegion, TourRuntime } from "../tour/TourRuntime";

/**
 * The views mounted into the shell's regions. Each view that arrives (tabs and viewer,
 * project tree, search panes, tours, timeline, help pages) adds its component here; see
 * README.md in this folder for the other places a feature plugs in.
 */
export const WORKBENCH_VIEWS: ShellViews = {
  // The reader: tabs and file viewer, project tree, quick filter and content search.
  root: ReaderRoot,
  projectTree: ProjectTree,
  undoBar: UndoBar,
  quickFilter: QuickFilter,
  searchPane: GlobalSearchPane,
  tabStrip: TabStrip,
  headerContext: ReaderHeader,
  findBar: FindBar,
  contentBody: ReaderBody,
  // Guided tours: header, route map, and the history panel with the tour's keys and hooks.
  tourHeader: TourHeaderRegion,
  routeMap: RouteMapRegion,
  overlays: {
    timeline: TimelineRuntime,
    help: HelpRuntime,
    tour: TourRuntime,
    navigation: NavigationRuntime,
    lsp: LspRuntime,
  },
};
