import { isHelpPath } from "../common/paths";
import { rawFileUrl } from "../platform";
import { ExplorerStore } from "../explorer/explorer-store";
import type { LinkRoutes } from "../markdown/follow-link";
import { copyText } from "../help/copy-text";
import { HelpStore } from "../help/help-store";
import { LanguageServices } from "../lsp/language-services";
import { NavigationStore } from "../navigation/navigation-store";
import { GlobalSearchStore } from "../search/global-search-store";
import { TourPlayer } from "../tour/tour-player";
import type { ShellServices } from "../shell/shell-context";
import { timelineBridge } from "../timeline/timeline-bridge";
import { TimelineStore } from "../timeline/timeline-store";
import { EditorExtensions } from "../viewer/editor-extensions";
import { readStreamedText } from "../viewer/streamed-text";
import { ViewerStore } from "../viewer/viewer-store";

/**
 * The reader's stores for one shell: the tabs and viewer, the project tree and the content
 * search, wired to each other and to the shell. Made once by ReaderRoot; views reach it through
 * useReader().
 */
export class Reader {
  /** The tree's element, for giving it focus back. */
  treeElement: HTMLElement | null = null;
  readonly viewer: ViewerStore;
  readonly explorer: ExplorerStore;
  readonly search: GlobalSearchStore;
  /** The versions of the shown file, their diff, restore and undo. */
  readonly timeline: TimelineStore;
  /** The keyboard manual's filter and the agent guide's onboarding state. */
  readonly help: HelpStore;
  /** Definition lookups, the symbol popover and the way back and forward. */
  readonly navigation: NavigationStore;
  /** Editor extensions the features add to every code view. */
  readonly editorExtensions = new EditorExtensions();
  /** Language-server clients, their diagnostics and the servers' state. */
  readonly lsp: LanguageServices;
  /** Guided tours from agents and the walkthrough history. */
  readonly tour: TourPlayer;

  constructor(readonly services: ShellServices) {
    const { bridge } = services;
    const root = () => services.current().project?.rootPath ?? null;
    const messages = () => services.catalogue.messages;
    this.viewer = new ViewerStore(bridge, {
      root,
      messages,
      setErrorBanner: (text) => services.setErrorBanner(text),
      selectInTree: (path) => this.explorer.selectPath(path),
      revealInTree: (path) => void this.explorer.reveal(path),
      loadTimeline: (path) => this.timeline.load(path).then(() => undefined),
      timelineOpen: () => this.timeline.isOpen(),
      closeTransientViews: () => {
        this.timeline.closeTransient();
        this.tour.closeRouteMap();
      },
      streamText: (path, start) => readStreamedText(rawFileUrl(path), start),
    });
    this.timeline = new TimelineStore(timelineBridge(bridge), {
      root,
      messages,
      shownTextFile: () => {
        const { activePath, payload } = this.viewer.state;
        if (!activePath || isHelpPath(activePath) || payload?.path !== activePath) return null;
        return payload.kind === "code" || payload.kind === "markdown" ? activePath : null;
      },
      markViewed: (path) => this.viewer.clearChangedSinceViewed(path),
      makeRoom: () => this.viewer.closeFind(),
      showWritten: (path, version) => this.viewer.showVersion(path, version),
      setErrorBanner: (text) => services.setErrorBanner(text),
    });
    this.viewer.paths.register("timelineEntries", this.timeline.pathRecords);
    this.lsp = new LanguageServices(bridge, services.bus, root);
    this.navigation = new NavigationStore(bridge, {
      root,
      messages,
      viewer: this.viewer,
      server: this.lsp,
    });
    this.viewer.paths.register("jumpHistory", this.navigation.history);
    this.help = new HelpStore(bridge, services.platform, copyText);
    this.explorer = new ExplorerStore(bridge, {
      root,
      messages,
      baseTree: () => services.current().tree,
      reloadTree: () => services.refreshTree(),
      showSidebar: () => services.setSidebarCollapsed(false),
      viewer: this.viewer,
    });
    this.search = new GlobalSearchStore(bridge, {
      root,
      showHit: (path, line, query, pin) => void this.viewer.showSearchHit(path, line, query, pin),
      close: () => services.setGlobalSearchOpen(false),
    });
    this.tour = new TourPlayer({
      root,
      activePath: () => this.viewer.state.activePath,
      openFile: (path) => void this.viewer.openFile(path),
      revealInTree: (path) => void this.explorer.reveal(path),
      closeTimeline: () => this.timeline.closeTransient(),
      leaveEditor: () => {
        const focused = document.activeElement;
        if (focused instanceof HTMLElement && focused.closest(".cm-editor")) focused.blur();
      },
      listTours: (rootPath) => bridge.listTours(rootPath),
      fileTimeline: (rootPath, path) => bridge.getFileTimeline(rootPath, path),
      snapshotContent: async (rootPath, hash) =>
        (await bridge.getSnapshotContent(rootPath, hash)).content,
      pageInactive: () => document.hidden || document.body.classList.contains("window-inactive"),
    });
  }

  /** Where links in Markdown files lead: outside addresses to the system, files to a tab. */
  readonly markdownRoutes: LinkRoutes = {
    openExternal: (url) => this.services.bridge.openExternal(url),
    openFile: (path) => void this.viewer.openFile(path),
  };

  focusTree(): void {
    this.treeElement?.focus();
  }
}
