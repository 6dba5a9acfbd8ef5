import type {
  DiscardChoice,
  InitialState,
  McpOnboardingInfo,
  OpenWindow,
  Project,
  RestoreResult,
  TreeNode,
  WriteResult,
} from "./types";
import { jsonWithSlices, TEXT_SLOT } from "../common/json-slices";
import { type CompactTreeReply, treeFromChanges, treeFromReply } from "./compact-tree";

export type NativeSend = (envelope: string) => void;

/** A failed request; the message is already in the interface language. */
export class BridgeError extends Error {
  constructor(
    message: string,
    /** The text as the host sent it. */
    readonly hostMessage: string,
  ) {
    super(message);
    this.name = "BridgeError";
  }
}

/** The host's fallback when a failure carries no text of its own. */
const FALLBACK_FAILURE = "操作失败";

interface Pending {
  resolve(data: unknown): void;
  reject(error: BridgeError): void;
}

export interface BridgeOptions {
  /** Finds the host's send function at each call; undefined when the page runs without a host. */
  send: () => NativeSend | undefined;
  /** Turns a host error text into the interface language at the moment it arrives. */
  translate: (hostMessage: string) => string;
  now?: () => number;
}

/**
 * The page's only way to the host. Requests carry a fresh id and settle when the host calls
 * back with that id; notifications carry the empty id and get no answer. There is no time-out:
 * an unanswered request stays pending.
 */
/** Compact trees kept by their tag: replies may overtake one another, so not only the last. */
const KEPT_TREES = 4;

export class BridgeClient {
  private counter = 0;
  private readonly pending = new Map<string, Pending>();
  /** The last compact trees the host tagged, for it to send only what changed since. */
  private readonly trees = new Map<number, TreeNode[]>();
  private readonly now: () => number;

  constructor(private readonly options: BridgeOptions) {
    this.now = options.now ?? Date.now;
  }

  /** Whether a host is attached (enables the commands that need the native shell). */
  get isNative(): boolean {
    return typeof this.options.send() === "function";
  }

  get pendingCount(): number {
    return this.pending.size;
  }

  request<T = unknown>(action: string, params: Record<string, unknown> = {}): Promise<T> {
    this.counter += 1;
    const id = `req_${this.counter}_${this.now()}`;
    const send = this.options.send();
    if (!send) {
      const text = "Request failed";
      return Promise.reject(new BridgeError(this.options.translate(text), text));
    }
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (data: unknown) => void, reject });
      try {
        send(JSON.stringify({ id, action, params }));
      } catch (error) {
        this.pending.delete(id);
        const text = error instanceof Error && error.message ? error.message : "Request failed";
        reject(new BridgeError(this.options.translate(text), text));
      }
    });
  }

  notify(action: string, params: Record<string, unknown> = {}): void {
    try {
      this.options.send()?.(JSON.stringify({ id: "", action, params }));
    } catch {
      // a notification has no answer to carry a failure back
    }
  }

  /**
   * A notification one of whose parameters is a long string given in slices (`TEXT_SLOT` marks
   * its place): the envelope is written a slice per task and sent once whole. Rejects, sending
   * nothing, when the slices do.
   */
  async notifyWithSlices(
    action: string,
    params: Record<string, unknown>,
    slices: Iterable<string>,
  ): Promise<void> {
    const envelope = await jsonWithSlices({ id: "", action, params }, slices);
    try {
      this.options.send()?.(envelope);
    } catch {
      // a notification has no answer to carry a failure back
    }
  }

  /** Entry point of window.__nativeCallback. Unknown ids (and notify answers) change nothing. */
  handleCallback(id: string, ok: boolean, data: unknown): void {
    const entry = this.pending.get(id);
    if (!entry) return;
    this.pending.delete(id);
    if (ok) {
      entry.resolve(data);
      return;
    }
    const text = failureText(data);
    entry.reject(new BridgeError(this.options.translate(text), text));
  }

  // Requests.

  getInitialState() {
    return this.request<InitialState | null>("getInitialState");
  }
  getPagePreferences() {
    return this.request<{ preferences?: unknown } | null>("getPagePreferences");
  }
  /** A string sets a key, null removes it; other windows' keys stay as they are. */
  setPagePreferences(values: Record<string, string | null>) {
    return this.request<null>("setPagePreferences", { values });
  }
  pickFolder() {
    return this.request<Project | null>("pickFolder");
  }
  openPath(path: string) {
    return this.request<Project | null>("openPath", { path });
  }
  /**
   * The folder's tree. With `compact` the host leaves out what the nodes repeat (each one's
   * path, its kind), which makes a large project's answer a third of the size; the nodes are
   * rebuilt here. It also sends only what changed since the newest tree kept here, whose
   * unchanged folders keep their nodes.
   */
  async readTree(path: string, options: { compact?: boolean } = {}): Promise<{ tree: TreeNode[] }> {
    if (!options.compact) return this.request<{ tree: TreeNode[] }>("readTree", { path });
    const since = Math.max(0, ...this.trees.keys());
    let data = await this.request<CompactTreeReply | null>("readTree", {
      path,
      compact: true,
      since,
    });
    let tree: TreeNode[] | null = null;
    if (typeof data?.since === "number") {
      const earlier = this.trees.get(data.since);
      tree = earlier ? treeFromChanges(data, earlier) : null;
      // Changes to a tree no longer kept here, or that do not fit it: the whole tree instead.
      if (!tree) {
        data = await this.request<CompactTreeReply | null>("readTree", {
          path,
          compact: true,
          since: 0,
        });
      }
    }
    tree ??= treeFromReply(data);
    if (typeof data?.tag === "number") this.keepTree(data.tag, tree);
    return { tree };
  }

  private keepTree(tag: number, tree: TreeNode[]): void {
    this.trees.set(tag, tree);
    while (this.trees.size > KEPT_TREES) this.trees.delete(Math.min(...this.trees.keys()));
  }
  readDirectory(path: string) {
    return this.request<{ children: TreeNode[] }>("readDirectory", { path });
  }
  /**
   * The file payload; its shape belongs to the file viewer. With `headBytes` a longer text
   * comes back partial, holding only its lines within that many leading bytes.
   */
  readFile<Payload = unknown>(path: string, options: { headBytes?: number } = {}) {
    return this.request<Payload>(
      "readFile",
      options.headBytes ? { path, headBytes: options.headBytes } : { path },
    );
  }
  readTextRaw(path: string) {
    return this.request<{ content: string }>("readTextRaw", { path });
  }
  writeFile(path: string, content: string) {
    return this.request<WriteResult>("writeFile", { path, content });
  }
  createEntry(parentDir: string, name: string, kind: "file" | "directory") {
    return this.request<{ path: string }>("createEntry", { parentDir, name, kind });
  }
  renameEntry(oldPath: string, newName: string) {
    return this.request<{ newPath: string }>("renameEntry", { oldPath, newName });
  }
  deleteEntry(path: string) {
    return this.request<{ trashPath?: string }>("deleteEntry", { path });
  }
  restoreTrashEntry(trashPath: string, originalPath: string) {
    return this.request<unknown>("restoreTrashEntry", { trashPath, originalPath });
  }
  /** A failure counts as no entries. */
  async getFileTimeline<Entry = unknown>(rootPath: string, filePath: string): Promise<Entry[]> {
    try {
      const data = await this.request<{ entries?: Entry[] } | null>("getFileTimeline", {
        rootPath,
        filePath,
      });
      return Array.isArray(data?.entries) ? data.entries : [];
    } catch {
      return [];
    }
  }
  getSnapshotContent(rootPath: string, hash: string) {
    return this.request<{ content: string }>("getSnapshotContent", { rootPath, hash });
  }
  restoreFileSnapshot(rootPath: string, filePath: string, targetHash: string, targetLabel: string) {
    return this.request<RestoreResult>("restoreFileSnapshot", {
      rootPath,
      filePath,
      targetHash,
      targetLabel,
    });
  }
  undoRestoreSnapshot(rootPath: string, filePath: string, restoreEntryId: string) {
    return this.request<RestoreResult>("undoRestoreSnapshot", {
      rootPath,
      filePath,
      restoreEntryId,
    });
  }
  /** A failure, or an answer without tours, counts as no tours. */
  async listTours<Tour = unknown>(rootPath: string): Promise<Tour[]> {
    try {
      const data = await this.request<{ tours?: Tour[] } | null>("listTours", { rootPath });
      return Array.isArray(data?.tours) ? data.tours : [];
    } catch {
      return [];
    }
  }
  searchContent<Result = unknown>(rootPath: string, query: string) {
    return this.request<Result>("searchContent", { rootPath, query });
  }
  confirmDiscardOrSave(fileName: string) {
    return this.request<{ choice: DiscardChoice }>("confirmDiscardOrSave", { fileName });
  }
  lspEnsureSession<Session = unknown>(rootPath: string, serverKey: string) {
    return this.request<Session>("lspEnsureSession", { rootPath, serverKey });
  }
  getMcpOnboardingInfo() {
    return this.request<McpOnboardingInfo>("getMcpOnboardingInfo");
  }
  /** A failure counts as no windows. */
  async listOpenWindows(): Promise<OpenWindow[]> {
    try {
      const data = await this.request<{ windows?: OpenWindow[] } | null>("listOpenWindows");
      return Array.isArray(data?.windows) ? data.windows : [];
    } catch {
      return [];
    }
  }

  // Notifications.

  lspSend(sessionId: string, message: string) {
    this.notify("lspSend", { sessionId, message });
  }
  /** `lspSend` of a message given in slices that part no surrogate pair. */
  lspSendInSlices(sessionId: string, slices: Iterable<string>) {
    return this.notifyWithSlices("lspSend", { sessionId, message: TEXT_SLOT }, slices);
  }
  focusWindowByPid(pid: number) {
    this.notify("focusWindowByPid", { pid });
  }
  newWindow() {
    this.notify("newWindow");
  }
  cycleWindow() {
    this.notify("cycleWindow");
  }
  minimizeWindow() {
    this.notify("minimizeWindow");
  }
  zoomWindow() {
    this.notify("zoomWindow");
  }
  closeWindow() {
    this.notify("closeWindow");
  }
  startWindowDrag() {
    this.notify("startWindowDrag");
  }
  revealInFinder(path: string) {
    this.notify("revealInFinder", { path });
  }
  openExternal(url: string) {
    this.notify("openExternal", { url });
  }
  setDocumentEdited(dirty: boolean) {
    this.notify("setDocumentEdited", { dirty });
  }
  syncDiagnosticsMenuState(enabled: boolean) {
    this.notify("syncDiagnosticsMenuState", { enabled });
  }
  syncGlobalSearchMenuState(active: boolean) {
    this.notify("syncGlobalSearchMenuState", { active });
  }
  setAppLanguage(setting: string, locale: string) {
    this.notify("setAppLanguage", { setting, locale });
  }
}

function failureText(data: unknown): string {
  if (typeof data === "string") return data;
  if (data && typeof data === "object") {
    const error = (data as Record<string, unknown>).error;
    if (typeof error === "string" && error !== "") return error;
  }
  return FALLBACK_FAILURE;
}
