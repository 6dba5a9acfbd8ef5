import { LSPPlugin, Workspace, type WorkspaceFile } from "@codemirror/lsp-client";
import type { Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";

type FileUpdate = ReturnType<Workspace["syncFiles"]>[number];

/**
 * Documents whose editor went away stay open in the server this long, at most this many: the
 * reader switches tabs and jumps back and forth all the time, and a server like clangd throws
 * away a closed file's parsed form, so reopening it makes the next request wait seconds for a
 * fresh parse.
 */
export const PARK_MS = 3 * 60_000;
export const PARK_LIMIT = 8;

export interface ParkingClock {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: ParkingClock = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

class OpenFile implements WorkspaceFile {
  /** While parked: no editor, and the timer that closes it. */
  parked: { timer: unknown } | null = null;

  constructor(
    readonly uri: string,
    readonly languageId: string,
    public version: number,
    public doc: Text,
    public view: EditorView,
  ) {}

  getView(): EditorView | null {
    return this.parked ? null : this.view;
  }
}

/**
 * The files a client has open, one editor each. A file whose editor closes is parked: still
 * open in the server, closed for real when it has been parked too long, when too many are
 * parked, or when it changes on disk. Showing a parked file again takes it back without a new
 * open; when its text differs from what the server has, the server gets the whole new text.
 * Opening a file that is shown in another editor closes it first, so the server always sees one
 * open per close; the version number of a file keeps rising across opens.
 */
export class ViewerWorkspace extends Workspace {
  files: OpenFile[] = [];
  private readonly versions = new Map<string, number>();

  constructor(
    client: Workspace["client"],
    private readonly clock: ParkingClock = realClock,
  ) {
    super(client);
  }

  private nextVersion(uri: string): number {
    const v = (this.versions.get(uri) ?? -1) + 1;
    this.versions.set(uri, v);
    return v;
  }

  private find(uri: string): OpenFile | null {
    return this.files.find((f) => f.uri === uri) ?? null;
  }

  openFile(uri: string, languageId: string, view: EditorView): void {
    const known = this.find(uri);
    if (known?.parked && known.languageId === languageId) {
      this.unpark(known, view);
      return;
    }
    if (known) this.drop(uri);
    const file = new OpenFile(uri, languageId, this.nextVersion(uri), view.state.doc, view);
    this.files.push(file);
    if (this.client.connected) this.client.didOpen(file);
  }

  closeFile(uri: string, view: EditorView): void {
    const file = this.find(uri);
    if (!file || file.parked || file.view !== view) return;
    // Edits not yet sent are sent when the file is shown again, as part of its whole text.
    file.parked = { timer: this.clock.setTimeout(() => this.drop(uri), PARK_MS) };
    // Parked files stand in the order of parking: the longest parked goes first.
    this.files = [...this.files.filter((f) => f !== file), file];
    const parked = this.files.filter((f) => f.parked);
    if (parked.length > PARK_LIMIT) this.drop(parked[0].uri);
  }

  /** A client that lost its server has nothing open any more. */
  disconnected(): void {
    for (const f of this.files) if (f.parked) this.clock.clearTimeout(f.parked.timer);
    this.files = this.files.filter((f) => !f.parked);
  }

  /** Parked files whose paths changed on disk are closed, so the server reads them afresh. */
  releaseParked(isChanged: (uri: string) => boolean): void {
    for (const f of this.files.filter((f) => f.parked && isChanged(f.uri))) this.drop(f.uri);
  }

  syncFiles(): readonly FileUpdate[] {
    const updates: FileUpdate[] = [];
    for (const file of this.files) {
      if (file.parked) continue;
      const plugin = LSPPlugin.get(file.view);
      if (!plugin || plugin.uri !== file.uri || plugin.unsyncedChanges.empty) continue;
      updates.push({ file, prevDoc: file.doc, changes: plugin.unsyncedChanges });
      file.doc = file.view.state.doc;
      file.version = this.nextVersion(file.uri);
      plugin.clear();
    }
    return updates;
  }

  private unpark(file: OpenFile, view: EditorView): void {
    this.clock.clearTimeout(file.parked!.timer);
    file.parked = null;
    file.view = view;
    const doc = view.state.doc;
    if (doc.eq(file.doc)) {
      file.doc = doc;
      return;
    }
    file.doc = doc;
    file.version = this.nextVersion(file.uri);
    if (this.client.connected)
      this.client.notification("textDocument/didChange", {
        textDocument: { uri: file.uri, version: file.version },
        contentChanges: [{ text: doc.toString() }],
      });
  }

  private drop(uri: string): void {
    const file = this.find(uri);
    if (file?.parked) this.clock.clearTimeout(file.parked.timer);
    this.files = this.files.filter((f) => f.uri !== uri);
    this.client.didClose(uri);
  }
}
