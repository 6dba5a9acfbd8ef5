import type { EditorState } from "@codemirror/state";
import type { DiscardChoice, WriteResult } from "../bridge/types";
import type { Messages } from "../i18n/messages";
import { baseName, isHelpPath } from "../common/paths";
import {
  closed,
  NO_FIND,
  stepped,
  waitingForText,
  withCount,
  withQuery,
  type FindState,
} from "./find-state";
import { toggledFit, zoomStep, type ImageZoom } from "./image-zoom";
import { PathMap, PathRegistry } from "./path-state";
import {
  asPayload,
  DirtyBuffers,
  isSvgName,
  PayloadCache,
  withWholeText,
  type FilePayload,
  type TextSource,
} from "./payload";
import { PreviewPinning } from "./preview-pinning";
import {
  closeOthersTargets,
  closeRightTargets,
  cycleTab,
  moveTab,
  pickAfterClose,
  touchRecent,
  upsertTab,
  type Tab,
} from "./tabs-model";

/** How long a read may take before the reading hint shows. */
export const READING_HINT_DELAY_MS = 400;
/**
 * A longer text is first read this far (whole lines), so that its start shows at once, a
 * screenful and more, while the rest is read.
 */
export const FIRST_READ_BYTES = 64 * 1024;

export type MarkdownMode = "preview" | "split" | "source";
export type { FindState } from "./find-state";
export type { ImageZoom } from "./image-zoom";

/** The host operations the viewer needs; `BridgeClient` provides them. */
export interface ViewerBridge {
  readFile(path: string, options?: { headBytes?: number }): Promise<unknown>;
  readTextRaw(path: string): Promise<{ content: string }>;
  writeFile(path: string, content: string): Promise<WriteResult>;
  confirmDiscardOrSave(fileName: string): Promise<{ choice: DiscardChoice }>;
}

/** What the viewer asks of its surroundings (tree, shell, timeline). */
export interface ViewerHooks {
  root(): string | null;
  messages(): Messages;
  setErrorBanner(text: string | null): void;
  selectInTree(path: string): void;
  revealInTree(path: string): void;
  /** Fetches and shows the timeline of a file (the timeline view, when present). */
  loadTimeline?(path: string): Promise<void> | void;
  timelineOpen?(): boolean;
  /** Closes the timeline and route map and withdraws a restore-undo offer. */
  closeTransientViews?(): void;
  /**
   * The whole text of a file whose `start` is shown, read in slices rather than as one reply;
   * null when it must be read the ordinary way.
   */
  streamText?(path: string, start: string): Promise<{ content: string; size: number } | null>;
}

/** Where the code view should go once it shows the file. */
export interface JumpRecord {
  seq: number;
  path: string;
  /** 1-based line. */
  line: number;
  /** Go to location: 0-based character, the caret moves there and the line flashes. */
  character?: number;
  /** Search hit: the line is marked with the query's matches; the caret stays. */
  query?: string;
}

export interface ViewerState {
  tabs: readonly Tab[];
  activePath: string | null;
  /** What the viewer shows. */
  payload: FilePayload | null;
  readingHint: boolean;
  /** The last read of the active path failed with this text. */
  readError: string | null;
  dirty: ReadonlySet<string>;
  /** SVG files flipped to their source text. */
  svgSource: ReadonlyMap<string, true>;
  markdownModes: ReadonlyMap<string, MarkdownMode>;
  changedSinceViewed: ReadonlySet<string>;
  diskConflict: boolean;
  find: FindState;
  imageZoom: ImageZoom;
  imageNatural: { width: number; height: number } | null;
  jump: JumpRecord | null;
  /** Bumped when the editor should take focus. */
  editorFocusToken: number;
}

export interface OpenOptions {
  pin?: boolean;
  /** Leave the tab list as it is (activating, re-opening after a rename). */
  skipTab?: boolean;
}

/**
 * The tabs and the file viewer: which files are open, what is shown, unsaved edits, saving,
 * and reconciling with changes on disk. React views read `state`; everything else calls the
 * operations below.
 */
export class ViewerStore {
  state: ViewerState;
  /**
   * Every record kept per file path. A feature that keeps its own per-path record registers it
   * here, so that renames move it and deletions forget it.
   */
  readonly paths = new PathRegistry();
  readonly cache = this.paths.register("payloads", new PayloadCache());
  readonly dirty = this.paths.register("unsavedTexts", new DirtyBuffers());
  /** Scroll offset per file, for the page's lifetime. */
  readonly scrollMemory = this.paths.register("scrollOffsets", new PathMap<number>());
  /**
   * The editor's own state per open file (undo history, selection), kept while its tab is
   * open; `epoch` is the text epoch it was made for. A moved file starts afresh.
   */
  readonly editorStates = new Map<string, { state: EditorState; epoch: number }>();
  readonly pinning = new PreviewPinning(
    () => this.state.activePath,
    (path) => this.pin(path),
  );

  private recent: string[] = [];
  private readonly listeners = new Set<() => void>();
  private readonly textEpochs = this.paths.register("textEpochs", new PathMap<number>());
  private readonly markdownModes = this.paths.register(
    "markdownModes",
    new PathMap<MarkdownMode>((markdownModes) => this.set({ markdownModes })),
  );
  private readonly svgSource = this.paths.register(
    "svgSource",
    new PathMap<true>((svgSource) => this.set({ svgSource })),
  );
  private readingTimer: ReturnType<typeof setTimeout> | undefined;
  private jumpSeq = 0;
  private findFocusSeq = 0;
  private editorFocusTaken = 0;
  private editorFocusFor: string | null = null;

  constructor(
    private readonly bridge: ViewerBridge,
    private readonly hooks: ViewerHooks,
  ) {
    this.state = {
      tabs: [],
      activePath: null,
      payload: null,
      readingHint: false,
      readError: null,
      dirty: this.dirty.paths,
      svgSource: this.svgSource.snapshot(),
      markdownModes: this.markdownModes.snapshot(),
      changedSinceViewed: new Set(),
      diskConflict: false,
      find: NO_FIND,
      imageZoom: "fit",
      imageNatural: null,
      jump: null,
      editorFocusToken: 0,
    };
    this.dirty.subscribe(() => this.set({ dirty: this.dirty.paths }));
    this.paths.register("editorStates", {
      rekey: (moved) => {
        for (const key of [...this.editorStates.keys()])
          if (moved(key) !== null) this.editorStates.delete(key);
      },
      purge: (gone) => {
        for (const key of [...this.editorStates.keys()])
          if (gone(key)) this.editorStates.delete(key);
      },
      recordedPaths: () => this.editorStates.keys(),
    });
    this.paths.register("recentTabs", {
      rekey: (moved) => {
        this.recent = this.recent.map((p) => moved(p) ?? p);
      },
      purge: (gone) => {
        this.recent = this.recent.filter((p) => !gone(p));
      },
      recordedPaths: () => this.recent,
    });
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getState = (): ViewerState => this.state;

  /**
   * Whether an editor should take the focus for this token: once per request, so an editor that
   * is mounted again (while a later file loads) does not take it unasked.
   */
  takeEditorFocus(token: number, path: string | null): boolean {
    if (token <= this.editorFocusTaken || path !== this.editorFocusFor) return false;
    this.editorFocusTaken = token;
    return true;
  }

  private set(partial: Partial<ViewerState>): void {
    this.state = { ...this.state, ...partial };
    for (const l of [...this.listeners]) l();
  }

  /**
   * Bumped whenever the text shown for a path is replaced from outside the editor (reload
   * from disk, discarded edits), so that the editor drops its own copy.
   */
  textEpoch(path: string): number {
    return this.textEpochs.get(path) ?? 0;
  }
  private bumpEpoch(path: string): void {
    this.textEpochs.set(path, this.textEpoch(path) + 1);
  }

  /** The text shown for a file: its unsaved text, else its content. */
  shownText(path: string): string | undefined {
    const edited = this.dirty.get(path);
    if (edited !== undefined) return edited;
    const shown = this.state.payload;
    if (shown && shown.path === path) return shown.content;
    return this.cache.get(path)?.content;
  }

  /** Whether only the start of the file is shown, its whole text still being read. */
  isPartial(path: string): boolean {
    const shown = this.state.payload;
    return shown !== null && shown.path === path && shown.partial === true;
  }

  private savedContent(path: string): string | undefined {
    const shown = this.state.payload;
    if (shown && shown.path === path) return shown.content;
    return this.cache.get(path)?.content;
  }

  // Opening and showing.

  async openFile(path: string, focusEditor = false, options: OpenOptions = {}): Promise<void> {
    if (isHelpPath(path)) {
      this.showHelp(path, options);
      return;
    }
    this.hooks.selectInTree(path);
    this.hooks.setErrorBanner(null);
    this.hooks.closeTransientViews?.();
    clearTimeout(this.readingTimer);
    const tabs = options.skipTab
      ? this.state.tabs
      : upsertTab(this.state.tabs, path, baseName(path), !!options.pin);
    this.recent = touchRecent(this.recent, path);
    this.pinning.shown(path);
    const cached = this.cache.get(path);
    if (focusEditor) this.editorFocusFor = path;
    this.set({
      tabs,
      activePath: path,
      payload: cached ?? null,
      readingHint: false,
      readError: null,
      diskConflict: false,
      imageZoom: "fit",
      imageNatural: null,
      find: this.state.activePath === path ? this.state.find : { ...this.state.find, active: 0 },
      editorFocusToken: focusEditor ? this.state.editorFocusToken + 1 : this.state.editorFocusToken,
    });
    if (cached) {
      this.afterShown(cached);
      return;
    }
    this.readingTimer = setTimeout(() => {
      if (this.state.activePath === path && !this.state.payload) this.set({ readingHint: true });
    }, READING_HINT_DELAY_MS);
    let payload: FilePayload | null;
    try {
      // Unsaved text or a kept editor is what shows, so the file's start would be of no use.
      const startFirst = !this.dirty.has(path) && !this.editorStates.has(path);
      payload = asPayload(
        await this.bridge.readFile(path, startFirst ? { headBytes: FIRST_READ_BYTES } : {}),
      );
      if (payload?.partial) {
        this.showStart(payload);
        payload = await this.readRest(payload);
      }
    } catch (error) {
      if (this.state.activePath === path) {
        clearTimeout(this.readingTimer);
        this.set({
          readingHint: false,
          readError: (error as Error).message || null,
          ...(this.isPartial(path) ? { payload: null } : {}),
        });
      }
      return;
    }
    if (!payload || payload.partial) return;
    this.cache.set(payload);
    // A late answer is cached but never shown under another file's tab.
    if (this.state.activePath !== path) return;
    clearTimeout(this.readingTimer);
    this.set({ payload, readingHint: false });
    this.afterShown(payload);
  }

  /** The whole file after its start was read: streamed when possible, else one reply. */
  private async readRest(start: FilePayload): Promise<FilePayload | null> {
    const streamed =
      start.content !== undefined ? await this.hooks.streamText?.(start.path, start.content) : null;
    if (streamed) return withWholeText(start, { ...streamed, mtimeMs: start.mtimeMs });
    const whole = asPayload(await this.bridge.readFile(start.path));
    // That reply arrived in one long task; taking it in starts in the next.
    await new Promise((resolve) => setTimeout(resolve, 0));
    return whole;
  }

  /**
   * Shows the start of a code file until its whole text is in; other kinds wait for the whole.
   * It is never cached, so nothing else takes it for the file's text.
   */
  private showStart(start: FilePayload): void {
    if (start.kind !== "code" || !start.content) return;
    if (this.state.activePath !== start.path || this.state.payload !== null) return;
    clearTimeout(this.readingTimer);
    this.set({ payload: start, readingHint: false });
  }

  private afterShown(payload: FilePayload): void {
    if (payload.kind === "image" || payload.kind === "binary") return;
    void this.hooks.loadTimeline?.(payload.path);
  }

  private showHelp(path: string, options: OpenOptions): void {
    const tabs = options.skipTab ? this.state.tabs : upsertTab(this.state.tabs, path, path, true);
    this.recent = touchRecent(this.recent, path);
    this.hooks.closeTransientViews?.();
    this.set({ tabs, activePath: path, readingHint: false, readError: null, find: NO_FIND });
  }

  /** Adds or relabels a tab whose path is a help page. */
  openHelpTab(path: string, title: string): void {
    const at = this.state.tabs.findIndex((t) => t.path === path);
    const tabs =
      at >= 0
        ? this.state.tabs.map((t, i) => (i === at ? { ...t, name: title } : t))
        : upsertTab(this.state.tabs, path, title, true);
    this.set({ tabs });
    this.showHelp(path, { skipTab: true });
  }

  /** Gives an open tab another name (help pages follow the interface language). */
  relabelTab(path: string, name: string): void {
    if (!this.state.tabs.some((t) => t.path === path && t.name !== name)) return;
    this.set({ tabs: this.state.tabs.map((t) => (t.path === path ? { ...t, name } : t)) });
  }

  /** Shows a tab: help pages directly, files without touching the tab list. */
  activate(path: string): void {
    if (isHelpPath(path)) this.showHelp(path, { skipTab: true });
    else void this.openFile(path, false, { skipTab: true });
  }

  cycle(delta: 1 | -1): void {
    const next = cycleTab(this.state.tabs, this.state.activePath, delta);
    if (next) this.activate(next);
  }

  pin(path: string): void {
    const tabs = upsertTab(this.state.tabs, path, baseName(path), true);
    if (tabs !== this.state.tabs) this.set({ tabs });
  }

  move(path: string, toIndex: number): void {
    this.set({ tabs: moveTab(this.state.tabs, path, toIndex) });
  }

  /** Reveals a file in the tree, opens it and moves the caret to a place in it. */
  async goToLocation(path: string, line: number, character: number, pin = false): Promise<void> {
    this.hooks.revealInTree(path);
    if (this.state.activePath !== path) await this.openFile(path, true, { pin });
    else {
      if (pin) this.pin(path);
      this.set({ editorFocusToken: this.state.editorFocusToken + 1 });
    }
    this.set({ jump: { seq: ++this.jumpSeq, path, line, character } });
  }

  /** Opens a content-search hit: the line and the query's matches are marked, the caret stays. */
  async showSearchHit(path: string, line: number, query: string, pin: boolean): Promise<void> {
    this.hooks.revealInTree(path);
    if (this.state.activePath !== path) await this.openFile(path, false, { pin });
    else if (pin) this.pin(path);
    if (/\.(md|mdx|markdown)$/i.test(path) && this.markdownMode(path) === "preview") {
      this.setMarkdownMode(path, "source");
    }
    this.set({ jump: { seq: ++this.jumpSeq, path, line, query } });
  }

  /** The code view has handled the jump. */
  clearJump(seq: number): void {
    if (this.state.jump?.seq === seq) this.set({ jump: null });
  }

  // Closing.

  /** Closes a tab, asking first when it holds unsaved text. False when the close was stopped. */
  async close(path: string): Promise<boolean> {
    const tab = this.state.tabs.find((t) => t.path === path);
    if (!tab) return false;
    const edited = this.dirty.get(path);
    if (edited !== undefined) {
      let choice: DiscardChoice;
      try {
        choice = (await this.bridge.confirmDiscardOrSave(tab.name)).choice;
      } catch {
        return false;
      }
      if (choice === "cancel") return false;
      if (choice === "save" && !(await this.write(path, edited))) return false;
      this.dirty.delete(path);
      this.bumpEpoch(path);
    }
    this.removeTabs(new Set([path]));
    return true;
  }

  closeActive(): Promise<boolean> {
    const active = this.state.activePath;
    return active ? this.close(active) : Promise.resolve(false);
  }

  /** Closes every other tab without unsaved text, then shows the chosen tab. */
  closeOthers(path: string): void {
    const gone = closeOthersTargets(this.state.tabs, path, (p) => this.dirty.has(p));
    this.removeTabs(new Set(gone), false);
    this.activate(path);
  }

  /** Closes the tabs to the right without unsaved text; shows the chosen tab if the active went. */
  closeRight(path: string): void {
    const gone = new Set(closeRightTargets(this.state.tabs, path, (p) => this.dirty.has(p)));
    const activeGone = this.state.activePath !== null && gone.has(this.state.activePath);
    this.removeTabs(gone, !activeGone);
    if (activeGone) this.activate(path);
  }

  private removeTabs(gone: ReadonlySet<string>, reactivate = true): void {
    if (gone.size === 0) return;
    const before = this.state.tabs;
    const active = this.state.activePath;
    const tabs = before.filter((t) => !gone.has(t.path));
    this.recent = this.recent.filter((p) => !gone.has(p));
    for (const p of gone) this.editorStates.delete(p);
    if (active && gone.has(active)) {
      const index = before.findIndex((t) => t.path === active);
      this.set({ tabs });
      const next = reactivate ? pickAfterClose(tabs, index, this.recent) : null;
      if (next) this.activate(next);
      else if (reactivate) this.showNothing();
      return;
    }
    const helpActive = active !== null && isHelpPath(active);
    const fileLeft = tabs.some((t) => !isHelpPath(t.path));
    this.set(helpActive && !fileLeft ? { tabs, payload: null } : { tabs });
  }

  private showNothing(): void {
    clearTimeout(this.readingTimer);
    this.set({
      activePath: null,
      payload: null,
      readingHint: false,
      readError: null,
      diskConflict: false,
      find: NO_FIND,
      jump: null,
    });
  }

  // Editing and saving.

  /** An edit in a text viewer: keep the text as unsaved (or drop it when back to the saved). */
  edit(path: string, text: string | TextSource): void {
    // The start of a file is not its text: keeping it would save a cut file.
    if (this.isPartial(path)) return;
    this.dirty.set(path, text, this.savedContent(path));
    this.pin(path);
  }

  /** Saves the active file. */
  async save(): Promise<void> {
    const path = this.state.activePath;
    if (!path || isHelpPath(path)) return;
    this.pin(path);
    const text = this.dirty.get(path);
    if (text === undefined) return;
    if (await this.write(path, text)) {
      this.set({ diskConflict: false });
      void this.hooks.loadTimeline?.(path);
    }
  }

  /** Writes every unsaved text in turn; a failure shows and the loop goes on. */
  async saveAll(): Promise<void> {
    // A later success must not hide an earlier failure, so the banner is only ever set here.
    for (const [path, text] of this.dirty.entries()) await this.write(path, text, false);
  }

  /**
   * Writes a text and records the result as the file's saved content. Edits typed while the
   * write was under way stay unsaved.
   */
  private async write(path: string, text: string, clearBanner = true): Promise<boolean> {
    if (this.isPartial(path)) return false;
    let result: WriteResult;
    try {
      result = await this.bridge.writeFile(path, text);
    } catch (error) {
      const t = this.hooks.messages();
      this.hooks.setErrorBanner(t.cannotSave((error as Error).message || t.writeFailed));
      return false;
    }
    if (clearBanner) this.hooks.setErrorBanner(null);
    const update = (p: FilePayload): FilePayload =>
      withWholeText(p, {
        content: text,
        size: result?.size ?? p.size,
        mtimeMs: result?.mtimeMs ?? p.mtimeMs,
      });
    const cached = this.cache.get(path);
    if (cached) this.cache.set(update(cached));
    const shown = this.state.payload;
    if (shown && shown.path === path) this.set({ payload: update(shown) });
    if (this.dirty.get(path) === text) this.dirty.delete(path);
    return true;
  }

  // Changes on disk.

  /** The host saw files change: forget their payloads and re-read the shown file. */
  async refreshAfterChange(changed: readonly string[]): Promise<void> {
    if (!this.hooks.root()) return;
    const active = this.state.activePath;
    const timelineOpen = this.hooks.timelineOpen?.() ?? false;
    const marks = new Set(this.state.changedSinceViewed);
    for (const path of changed) {
      this.cache.delete(path);
      if (!(path === active && timelineOpen)) marks.add(path);
    }
    if (changed.length > 0) this.set({ changedSinceViewed: marks });

    const shown = this.state.payload;
    if (!shown || shown.kind === "image" || shown.kind === "binary") return;
    const path = shown.path;
    let fresh: FilePayload | null;
    try {
      const [answer] = await Promise.all([
        this.bridge.readFile(path),
        this.hooks.loadTimeline?.(path),
      ]);
      fresh = asPayload(answer);
    } catch {
      return;
    }
    if (!fresh) return;
    const current = this.state.payload;
    if (!current || current.path !== path) {
      this.cache.set(fresh);
      return;
    }
    if (fresh.content === current.content && !current.partial) {
      this.cache.set(current);
      return;
    }
    if (this.dirty.has(path)) {
      this.set({ diskConflict: true });
      return;
    }
    this.cache.set(fresh);
    this.bumpEpoch(path);
    const stillOpen = this.hooks.timelineOpen?.() ?? false;
    const after = new Set(this.state.changedSinceViewed);
    if (!stillOpen) after.add(path);
    this.set({ payload: fresh, changedSinceViewed: after });
  }

  /** The disk-conflict button: drop the unsaved text and show the file as it is on disk. */
  async reloadFromDisk(): Promise<void> {
    const path = this.state.activePath;
    if (!path) return;
    let fresh: FilePayload | null;
    try {
      fresh = asPayload(await this.bridge.readFile(path));
    } catch (error) {
      this.hooks.setErrorBanner((error as Error).message);
      return;
    }
    if (!fresh) return;
    this.cache.set(fresh);
    this.dirty.delete(path);
    this.bumpEpoch(path);
    if (this.state.activePath === path) this.set({ payload: fresh, diskConflict: false });
  }

  /**
   * The file now holds another version, written by the host (a restore from the timeline or its
   * undo): show it as the saved content and forget the unsaved text.
   */
  showVersion(path: string, version: { content: string; size: number; mtimeMs: number }): void {
    const update = (p: FilePayload): FilePayload => withWholeText(p, version);
    const cached = this.cache.get(path);
    if (cached) this.cache.set(update(cached));
    this.dirty.delete(path);
    this.bumpEpoch(path);
    const shown = this.state.payload;
    if (shown && shown.path === path) this.set({ payload: update(shown), diskConflict: false });
  }

  clearChangedSinceViewed(path: string): void {
    if (!this.state.changedSinceViewed.has(path)) return;
    const next = new Set(this.state.changedSinceViewed);
    next.delete(path);
    this.set({ changedSinceViewed: next });
  }

  // Renames and deletions in the tree.

  /**
   * Moves every record of a renamed entry to its new path and shows the active file there.
   * Files inside a renamed folder move along, so that their tabs and unsaved texts keep
   * pointing at files that exist.
   */
  rekey(oldPath: string, newPath: string): void {
    const moved = this.paths.rekey(oldPath, newPath);
    const tabs = this.state.tabs.map((t) => {
      const to = moved(t.path);
      return to === null ? t : { ...t, path: to, name: baseName(to) };
    });
    const active = this.state.activePath;
    const activeTo = active ? moved(active) : null;
    this.set({ tabs });
    if (activeTo) void this.openFile(activeTo, false, { skipTab: true });
  }

  /** Forgets everything at or below a deleted path. */
  purge(path: string): void {
    const gone = this.paths.purge(path);
    const tabs = this.state.tabs.filter((t) => !gone(t.path));
    const active = this.state.activePath;
    this.set({ tabs });
    if (active && gone(active)) {
      const last = tabs[tabs.length - 1];
      if (last) this.activate(last.path);
      else this.showNothing();
    }
  }

  /** A project was opened: all of the previous one goes, except unsaved texts and view modes. */
  reset(): void {
    clearTimeout(this.readingTimer);
    this.pinning.stop();
    this.cache.clear();
    this.editorStates.clear();
    this.recent = [];
    this.set({
      tabs: [],
      activePath: null,
      payload: null,
      readingHint: false,
      readError: null,
      changedSinceViewed: new Set(),
      diskConflict: false,
      find: NO_FIND,
      imageZoom: "fit",
      imageNatural: null,
      jump: null,
    });
  }

  // Find bar.

  /** Opens the find bar for an ordinary text file; false when there is none. */
  openFind(): boolean {
    const p = this.state.payload;
    const active = this.state.activePath;
    if (!p || !active || p.path !== active) return false;
    const text =
      p.kind === "code" ||
      p.kind === "markdown" ||
      (isSvgName(p.name) && this.svgSource.has(active));
    if (!text) return false;
    this.set({ find: { ...this.state.find, open: true, focusToken: ++this.findFocusSeq } });
    return true;
  }
  setFindQuery(query: string): void {
    this.setFind(withQuery(this.state.find, query));
  }
  /** The code view counted the matches. */
  setFindCount(count: number): void {
    this.setFind(withCount(this.state.find, count));
  }
  /** The code view holds only the start of the text yet: the find bar waits for the rest. */
  setFindWaiting(): void {
    this.setFind(waitingForText(this.state.find));
  }
  findStep(delta: 1 | -1): void {
    this.setFind(stepped(this.state.find, delta));
  }
  closeFind(): void {
    this.setFind(closed(this.state.find));
  }
  /** Gives the shown file's editor the focus. */
  focusEditor(): void {
    this.editorFocusFor = this.state.activePath;
    this.set({ editorFocusToken: this.state.editorFocusToken + 1 });
  }
  private setFind(find: FindState): void {
    if (find !== this.state.find) this.set({ find });
  }

  // Images and SVG.

  zoomImage(step: 1 | -1 | 0): void {
    this.set({ imageZoom: zoomStep(this.state.imageZoom, step) });
  }
  toggleImageFit(): void {
    this.set({ imageZoom: toggledFit(this.state.imageZoom) });
  }
  setImageNatural(width: number, height: number): void {
    this.set({ imageNatural: { width, height } });
  }

  /** Flips an SVG between the picture and its source text (read once with readTextRaw). */
  async toggleSvgSource(): Promise<void> {
    const p = this.state.payload;
    if (!p || p.kind !== "image" || !isSvgName(p.name)) return;
    const path = p.path;
    if (this.svgSource.has(path)) {
      this.svgSource.delete(path);
      return;
    }
    if (p.content === undefined) {
      let content: string;
      try {
        content = (await this.bridge.readTextRaw(path)).content;
      } catch (error) {
        this.hooks.setErrorBanner((error as Error).message);
        return;
      }
      const withText = { ...p, content };
      this.cache.set(withText);
      if (this.state.payload?.path !== path) return;
      this.set({ payload: withText });
    }
    this.svgSource.set(path, true);
  }

  markdownMode(path: string): MarkdownMode {
    return this.markdownModes.get(path) ?? "preview";
  }
  setMarkdownMode(path: string, mode: MarkdownMode): void {
    this.markdownModes.set(path, mode);
  }
}
