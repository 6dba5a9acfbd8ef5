import { ExplorerStore } from "../explorer/explorer-store";
import { GlobalSearchStore } from "../search/global-search-store";
import type { ShellServices } from "../shell/shell-context";
import { EditorExtensions } from "../viewer/editor-extensions";
import { ViewerStore } from "../viewer/viewer-store";

/**
 * What the timeline view lends the viewer: fetching a file's timeline when it is shown, and
 * whether the timeline is open. Absent until that view exists.
 */
export interface TimelineAdapter {
  load(path: string): Promise<void> | void;
  isOpen(): boolean;
  /** Closes the timeline and route map and withdraws a restore-undo offer. */
  closeTransient(): void;
}

/**
 * The reader's stores for one shell: the tabs and viewer, the project tree and the content
 * search, wired to each other and to the shell. Made once by ReaderRoot; views reach it through
 * useReader().
 */
export class Reader {
  timeline: TimelineAdapter | null = null;
  /** The tree's element, for giving it focus back. */
  treeElement: HTMLElement | null = null;
  readonly viewer: ViewerStore;
  readonly explorer: ExplorerStore;
  readonly search: GlobalSearchStore;
  /** Editor extensions the features add to every code view. */
  readonly editorExtensions = new EditorExtensions();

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
      loadTimeline: (path) => this.timeline?.load(path),
      timelineOpen: () => this.timeline?.isOpen() ?? false,
      closeTransientViews: () => this.timeline?.closeTransient(),
    });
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
  }

  focusTree(): void {
    this.treeElement?.focus();
  }
}
