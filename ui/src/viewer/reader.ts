import { useSyncExternalStore } from "react";
import type { BridgeClient } from "../bridge/bridge-client";
import { ExplorerStore } from "../explorer/explorer-store";
import type { LinkRoutes } from "../markdown/follow-link";
import { GlobalSearchStore } from "../search/global-search-store";
import { useShell, type ShellApi } from "../shell/shell-context";
import { ViewerStore } from "./viewer-store";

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
 * search, wired to each other and to the shell. Views reach it through useReader().
 */
export class Reader {
  /** The shell as last rendered; the stores read it at call time. */
  shell!: ShellApi;
  timeline: TimelineAdapter | null = null;
  /** The tree's element, for giving it focus back. */
  treeElement: HTMLElement | null = null;
  readonly viewer: ViewerStore;
  readonly explorer: ExplorerStore;
  readonly search: GlobalSearchStore;

  constructor(bridge: BridgeClient) {
    const root = () => this.shell.project?.rootPath ?? null;
    const messages = () => this.shell.catalogue.messages;
    this.viewer = new ViewerStore(bridge, {
      root,
      messages,
      setErrorBanner: (text) => this.shell.setErrorBanner(text),
      selectInTree: (path) => this.explorer.selectPath(path),
      revealInTree: (path) => void this.explorer.reveal(path),
      loadTimeline: (path) => this.timeline?.load(path),
      timelineOpen: () => this.timeline?.isOpen() ?? false,
      closeTransientViews: () => this.timeline?.closeTransient(),
    });
    this.explorer = new ExplorerStore(bridge, {
      root,
      messages,
      baseTree: () => this.shell.tree,
      reloadTree: () => this.shell.refreshTree(),
      showSidebar: () => this.shell.setSidebarCollapsed(false),
      viewer: this.viewer,
    });
    this.search = new GlobalSearchStore(bridge, {
      root,
      showHit: (path, line, query, pin) => void this.viewer.showSearchHit(path, line, query, pin),
      close: () => this.shell.setGlobalSearchOpen(false),
    });
  }

  /** Where links in Markdown files lead: outside addresses to the system, files to a tab. */
  readonly markdownRoutes: LinkRoutes = {
    openExternal: (url) => this.shell.bridge.openExternal(url),
    openFile: (path) => void this.viewer.openFile(path),
  };

  focusTree(): void {
    this.treeElement?.focus();
  }
}

const readers = new WeakMap<BridgeClient, Reader>();

/** The reader of the shell this view renders in. */
export function useReader(): Reader {
  const shell = useShell();
  let reader = readers.get(shell.bridge);
  if (!reader) {
    reader = new Reader(shell.bridge);
    readers.set(shell.bridge, reader);
  }
  reader.shell = shell;
  return reader;
}

interface Subscribable<S> {
  subscribe(listener: () => void): () => void;
  getState(): S;
}

export function useStore<S>(store: Subscribable<S>): S {
  return useSyncExternalStore(store.subscribe, store.getState);
}
