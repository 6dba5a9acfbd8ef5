import type { Messages } from "../i18n/messages";
import type { PathEntry } from "../viewer/path-state";
import { diffLines, type LineDiff } from "./line-diff";
import { clockTime, pickCompare, type CompareBanner } from "./rail";
import { asTimelineEntries, type TimelineEntry } from "./timeline-entry";

/** How long "No history yet" shows in the header. */
export const NO_HISTORY_MS = 1200;
/** How long the Undo link stays after a restore. */
export const RESTORE_UNDO_MS = 4000;

/** What restoring or undoing wrote into the file. */
export interface WrittenVersion {
  content: string;
  size: number;
  mtimeMs: number;
  entries: TimelineEntry[];
}

/** The timeline actions of the host. Failures reject with a message in the interface language. */
export interface TimelineBridge {
  getFileTimeline(rootPath: string, filePath: string): Promise<unknown>;
  getSnapshotContent(rootPath: string, hash: string): Promise<unknown>;
  restoreFileSnapshot(
    rootPath: string,
    filePath: string,
    targetHash: string,
    targetLabel: string,
  ): Promise<unknown>;
  undoRestoreSnapshot(rootPath: string, filePath: string, restoreEntryId: string): Promise<unknown>;
}

/** What the timeline asks of the reader around it. */
export interface TimelineHost {
  root(): string | null;
  /** The shown file when it is an ordinary text file (not an image, binary or help page). */
  shownTextFile(): string | null;
  messages(): Messages;
  /** The file was looked at in the timeline: drop its changed-since-viewed mark. */
  markViewed(path: string): void;
  /** The timeline takes the content area: close the find bar and the route map. */
  makeRoom(): void;
  /** The file now holds this version: show it, and forget its unsaved text. */
  showWritten(path: string, version: { content: string; size: number; mtimeMs: number }): void;
  setErrorBanner(text: string | null): void;
}

export interface ShownDiff {
  /** Entry hashes and banner the diff was made for. */
  key: string;
  diff: LineDiff;
  banner: CompareBanner;
  whole: boolean;
}

export interface TimelineState {
  open: boolean;
  /** The file the view shows (while open) or the trigger describes. */
  path: string | null;
  /** Known entries per file, newest first. */
  entries: ReadonlyMap<string, readonly TimelineEntry[]>;
  selected: number;
  compareLatest: boolean;
  /** Folds opened by a click, by their key; reset when the selection changes. */
  expanded: ReadonlySet<number>;
  shown: ShownDiff | null;
  undoOffer: { entryId: string; label: string } | null;
  noHistory: boolean;
  /** Bumped when the view should bring the first change into sight. */
  scrollToken: number;
}

const EMPTY: readonly TimelineEntry[] = [];

function written(value: unknown): WrittenVersion {
  const v = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
  return {
    content: typeof v.content === "string" ? v.content : "",
    size: typeof v.size === "number" ? v.size : 0,
    mtimeMs: typeof v.mtimeMs === "number" ? v.mtimeMs : 0,
    entries: asTimelineEntries(v.entries),
  };
}

/**
 * The file timeline: the versions of the shown file, the two that are compared, the diff
 * between them, restoring a version and undoing that restore.
 */
export class TimelineStore {
  state: TimelineState = {
    open: false,
    path: null,
    entries: new Map(),
    selected: 0,
    compareLatest: false,
    expanded: new Set(),
    shown: null,
    undoOffer: null,
    noHistory: false,
    scrollToken: 0,
  };

  /** Snapshot texts by root and hash, for the page's lifetime (requests in flight shared). */
  private readonly contents = new Map<string, Promise<string>>();
  private readonly listeners = new Set<() => void>();
  private diffSeq = 0;
  private noHistoryTimer: ReturnType<typeof setTimeout> | undefined;
  private undoTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly bridge: TimelineBridge,
    private readonly host: TimelineHost,
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getState = (): TimelineState => this.state;

  private set(partial: Partial<TimelineState>): void {
    this.state = { ...this.state, ...partial };
    for (const l of [...this.listeners]) l();
  }

  /** The known entries follow renames in the tree and are forgotten with deleted files. */
  readonly pathRecords: PathEntry = {
    rekey: (moved) => {
      const map = new Map<string, readonly TimelineEntry[]>();
      for (const [path, entries] of this.state.entries) map.set(moved(path) ?? path, entries);
      const path = this.state.path;
      this.set({ entries: map, path: path === null ? null : (moved(path) ?? path) });
    },
    purge: (gone) => {
      const map = new Map([...this.state.entries].filter(([path]) => !gone(path)));
      if (this.state.path !== null && gone(this.state.path)) this.close();
      this.set({ entries: map });
    },
    recordedPaths: () => this.state.entries.keys(),
  };

  entriesOf(path: string | null): readonly TimelineEntry[] {
    return (path && this.state.entries.get(path)) || EMPTY;
  }

  isOpen(): boolean {
    return this.state.open;
  }

  private keepEntries(path: string, entries: readonly TimelineEntry[]): void {
    const map = new Map(this.state.entries);
    map.set(path, entries);
    this.set({ entries: map });
  }

  /** Fetches a file's entries; a failed request keeps those already known. */
  async load(path: string): Promise<readonly TimelineEntry[]> {
    const root = this.host.root();
    if (!root) return this.entriesOf(path);
    let entries: TimelineEntry[];
    try {
      const answer = await this.bridge.getFileTimeline(root, path);
      entries = asTimelineEntries((answer as { entries?: unknown } | null)?.entries);
    } catch {
      return this.entriesOf(path);
    }
    if (this.host.root() !== root) return entries;
    this.keepEntries(path, entries);
    if (this.state.open && this.state.path === path) this.refreshShown();
    return entries;
  }

  /** Ctrl+Y, the menu, the header trigger: open for the shown file, or close. */
  async toggle(): Promise<void> {
    if (this.state.open) {
      this.close();
      return;
    }
    const path = this.host.shownTextFile();
    if (!path || !this.host.root()) return;
    const entries = await this.load(path);
    if (this.host.shownTextFile() !== path) return;
    if (entries.length <= 1) {
      this.showNoHistory();
      return;
    }
    this.host.markViewed(path);
    this.host.makeRoom();
    this.set({
      open: true,
      path,
      selected: 0,
      compareLatest: false,
      expanded: new Set(),
      shown: null,
    });
    this.refreshShown(true);
  }

  private showNoHistory(): void {
    clearTimeout(this.noHistoryTimer);
    this.set({ noHistory: true });
    this.noHistoryTimer = setTimeout(() => this.set({ noHistory: false }), NO_HISTORY_MS);
  }

  close(): void {
    if (!this.state.open) return;
    this.diffSeq++;
    this.set({ open: false, shown: null, compareLatest: false, expanded: new Set() });
  }

  /** Opening another file, a help page or another project: close and withdraw the undo offer. */
  closeTransient(): void {
    this.close();
    this.dropUndoOffer();
  }

  /** A project was opened: nothing of the previous one is kept but the snapshot texts. */
  reset(): void {
    this.closeTransient();
    clearTimeout(this.noHistoryTimer);
    this.set({ entries: new Map(), path: null, noHistory: false });
  }

  select(index: number): void {
    const count = this.entriesOf(this.state.path).length;
    const next = Math.max(0, Math.min(count - 1, index));
    if (next === this.state.selected) return;
    this.set({ selected: next, expanded: new Set() });
    this.refreshShown(true);
  }

  /** Down: the next older entry; Up: the next newer. */
  step(delta: 1 | -1): void {
    this.select(this.state.selected + delta);
  }

  setCompareLatest(on: boolean): void {
    if (on === this.state.compareLatest || !this.state.open) return;
    this.set({ compareLatest: on, expanded: new Set() });
    this.refreshShown(true);
  }

  expandFold(key: number): void {
    const expanded = new Set(this.state.expanded);
    expanded.add(key);
    this.set({ expanded });
  }

  private content(root: string, hash: string): Promise<string> {
    const key = `${root}\n${hash}`;
    let content = this.contents.get(key);
    if (!content) {
      content = this.bridge.getSnapshotContent(root, hash).then((answer) => {
        const text = (answer as { content?: unknown } | null)?.content;
        return typeof text === "string" ? text : "";
      });
      // A failed request is asked again next time.
      content.catch(() => this.contents.delete(key));
      this.contents.set(key, content);
    }
    return content;
  }

  /** Works out the diff for the selection; answers for a selection that changed are dropped. */
  private refreshShown(scroll = false): void {
    const { path, selected, compareLatest } = this.state;
    const root = this.host.root();
    const entries = this.entriesOf(path);
    if (!this.state.open || !root || entries.length === 0) return;
    const index = Math.min(selected, entries.length - 1);
    const pick = pickCompare(index, entries.length, compareLatest);
    const older = entries[pick.oldIndex];
    const newer = entries[pick.newIndex];
    const key = `${older.hash}:${newer.hash}:${pick.banner ?? ""}`;
    const seq = ++this.diffSeq;
    if (this.state.shown?.key === key) {
      if (scroll) this.set({ scrollToken: this.state.scrollToken + 1 });
      return;
    }
    void Promise.all([this.content(root, older.hash), this.content(root, newer.hash)]).then(
      ([oldText, newText]) => {
        if (seq !== this.diffSeq) return;
        this.set({
          selected: index,
          shown: { key, diff: diffLines(oldText, newText), banner: pick.banner, whole: pick.whole },
          scrollToken: this.state.scrollToken + (scroll ? 1 : 0),
        });
      },
      () => {
        // The host answers every snapshot request; a lost bridge leaves the last diff.
      },
    );
  }

  /** Writes the selected version into the file (Ctrl+Enter, the Restore button). */
  async restoreSelected(): Promise<void> {
    const { path, selected, open } = this.state;
    const root = this.host.root();
    const entry = this.entriesOf(path)[selected];
    if (!open || !root || !path || !entry || selected === 0) return;
    const label = clockTime(entry.timestamp);
    let result: WrittenVersion;
    try {
      result = written(await this.bridge.restoreFileSnapshot(root, path, entry.hash, label));
    } catch (error) {
      const t = this.host.messages();
      this.host.setErrorBanner(t.cannotRestore((error as Error).message || t.operationFailed));
      return;
    }
    this.host.showWritten(path, result);
    this.keepEntries(path, result.entries);
    this.set({ selected: 0, expanded: new Set() });
    const newest = result.entries[0];
    if (newest?.id) this.offerUndo(newest.id, label);
    this.refreshShown(true);
  }

  private offerUndo(entryId: string, label: string): void {
    clearTimeout(this.undoTimer);
    this.set({ undoOffer: { entryId, label } });
    this.undoTimer = setTimeout(() => this.dropUndoOffer(), RESTORE_UNDO_MS);
  }

  private dropUndoOffer(): void {
    clearTimeout(this.undoTimer);
    if (this.state.undoOffer) this.set({ undoOffer: null });
  }

  /** The Undo link, or Ctrl+Z while the offer stands: put back the version before the restore. */
  async undoRestore(): Promise<boolean> {
    const offer = this.state.undoOffer;
    const path = this.state.path;
    const root = this.host.root();
    if (!offer || !path || !root) return false;
    this.dropUndoOffer();
    let result: WrittenVersion;
    try {
      result = written(await this.bridge.undoRestoreSnapshot(root, path, offer.entryId));
    } catch {
      return true;
    }
    this.host.showWritten(path, result);
    this.keepEntries(path, result.entries);
    this.set({ selected: 0, expanded: new Set() });
    this.refreshShown(true);
    return true;
  }

  hasUndoOffer(): boolean {
    return this.state.undoOffer !== null;
  }
}
