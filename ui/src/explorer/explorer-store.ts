import type { Messages } from "../i18n/messages";
import type { TreeRow } from "./filter-tree";
import { ancestorsBelowRoot, baseName, isAtOrUnder, parentDir } from "../common/paths";
import type { TreeNode } from "./tree-node";

/** How long the undo offer of a deletion stays. */
export const TRASH_UNDO_MS = 5000;

export interface ExplorerBridge {
  readDirectory(path: string): Promise<{ children: TreeNode[] }>;
  createEntry(
    parentDir: string,
    name: string,
    kind: "file" | "directory",
  ): Promise<{ path: string }>;
  renameEntry(oldPath: string, newName: string): Promise<{ newPath: string }>;
  deleteEntry(path: string): Promise<{ trashPath?: string }>;
  restoreTrashEntry(trashPath: string, originalPath: string): Promise<unknown>;
}

/** The viewer operations the tree uses. */
export interface ExplorerViewer {
  openFile(path: string, focusEditor?: boolean, options?: { pin?: boolean }): Promise<void>;
  rekey(oldPath: string, newPath: string): void;
  purge(path: string): void;
}

export interface ExplorerHooks {
  root(): string | null;
  /** The tree as the host last listed it. */
  baseTree(): readonly TreeNode[] | null;
  reloadTree(): void;
  showSidebar(): void;
  messages(): Messages;
  viewer: ExplorerViewer;
}

export type EditorMode = "create-file" | "create-dir" | "rename";

export interface InlineEditor {
  mode: EditorMode;
  /** Folder that receives a new entry, or the entry being renamed. */
  target: string;
  initial: string;
  /** Bumped for every editor opened, so the field knows to take focus again. */
  seq: number;
}

export interface Selection {
  path: string;
  kind: "file" | "directory";
}

export interface TrashUndo {
  originalPath: string;
  trashPath: string;
  name: string;
  kind: "file" | "directory";
}

export interface ExplorerState {
  expanded: ReadonlySet<string>;
  selection: Selection | null;
  editor: InlineEditor | null;
  editorError: string | null;
  trashUndo: TrashUndo | null;
  /** Children read on demand, by folder path; grafted over the host's tree. */
  grafts: ReadonlyMap<string, TreeNode[]>;
}

function findNode(nodes: readonly TreeNode[] | undefined, path: string): TreeNode | null {
  if (!nodes) return null;
  for (const n of nodes) {
    if (n.path === path) return n;
    if (n.kind === "directory" && isAtOrUnder(path, n.path)) return findNode(n.children, path);
  }
  return null;
}

/**
 * The nodes with the folders read on demand put in place. Only the folders on the way to a graft
 * are copied; the rest stay as listed, so children not yet built are not built here.
 */
function graft(nodes: readonly TreeNode[], grafts: ReadonlyMap<string, TreeNode[]>): TreeNode[] {
  const below = (dir: string) => [...grafts.keys()].some((p) => p !== dir && isAtOrUnder(p, dir));
  const walk = (list: readonly TreeNode[]): TreeNode[] =>
    list.map((n) => {
      if (n.kind !== "directory") return n;
      const grafted = n.childrenLoaded === false ? grafts.get(n.path) : undefined;
      if (grafted) return { ...n, childrenLoaded: true, children: walk(grafted) };
      if (n.childrenLoaded === false || !below(n.path) || !n.children) return n;
      return { ...n, childrenLoaded: true, children: walk(n.children) };
    });
  return grafts.size === 0 ? [...nodes] : walk(nodes);
}

/** Every folder below the given nodes that is present in the tree. */
function foldersBelow(nodes: readonly TreeNode[] | undefined, out: string[] = []): string[] {
  for (const n of nodes ?? []) {
    if (n.kind !== "directory") continue;
    out.push(n.path);
    foldersBelow(n.children, out);
  }
  return out;
}

/**
 * The project explorer: expanded folders, selection, the inline name editor, deletion with
 * its undo offer, and folders read on demand.
 */
export class ExplorerStore {
  state: ExplorerState = {
    expanded: new Set(),
    selection: null,
    editor: null,
    editorError: null,
    trashUndo: null,
    grafts: new Map(),
  };
  private readonly listeners = new Set<() => void>();
  private undoTimer: ReturnType<typeof setTimeout> | undefined;
  private editorSeq = 0;
  private lastBase: readonly TreeNode[] | null = null;
  private lastGrafts: ReadonlyMap<string, TreeNode[]> | null = null;
  private lastMerged: TreeNode[] = [];

  constructor(
    private readonly bridge: ExplorerBridge,
    private readonly hooks: ExplorerHooks,
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getState = (): ExplorerState => this.state;

  private set(partial: Partial<ExplorerState>): void {
    this.state = { ...this.state, ...partial };
    for (const l of [...this.listeners]) l();
  }

  /** The host's tree with the folders read since grafted in. */
  /** The listed tree with the folders read on demand grafted in; `base` defaults to the last listing. */
  tree(base: readonly TreeNode[] | null = this.hooks.baseTree()): TreeNode[] {
    if (base !== this.lastBase || this.state.grafts !== this.lastGrafts) {
      this.lastBase = base;
      this.lastGrafts = this.state.grafts;
      this.lastMerged = base ? graft(base, this.state.grafts) : [];
    }
    return this.lastMerged;
  }

  node(path: string): TreeNode | null {
    return findNode(this.tree(), path);
  }

  /**
   * The host listed the tree again. Folders read on demand are read again when they are still
   * expanded (so they stay open and current), and forgotten otherwise.
   */
  treeReplaced(): void {
    let grafts = this.state.grafts;
    const closed = [...grafts.keys()].filter((path) => !this.state.expanded.has(path));
    // Only a change is announced: every listener would draw the whole tree again, in the frame
    // the new listing is shown in.
    if (closed.length > 0) {
      const kept = new Map(grafts);
      for (const path of closed) kept.delete(path);
      grafts = kept;
      this.set({ grafts });
    }
    for (const path of grafts.keys()) void this.loadChildren(path);
  }

  private async loadChildren(path: string): Promise<boolean> {
    let children: TreeNode[];
    try {
      const answer = await this.bridge.readDirectory(path);
      children = Array.isArray(answer?.children) ? answer.children : [];
    } catch {
      return false;
    }
    const grafts = new Map(this.state.grafts);
    grafts.set(path, children);
    this.set({ grafts });
    return true;
  }

  /** Expands a folder, reading it first when its children were not listed yet. */
  async expand(path: string): Promise<void> {
    const n = this.node(path);
    if (
      n &&
      n.kind === "directory" &&
      n.childrenLoaded === false &&
      !(await this.loadChildren(path))
    )
      return;
    if (this.state.expanded.has(path)) return;
    const expanded = new Set(this.state.expanded);
    expanded.add(path);
    this.set({ expanded });
  }

  collapse(path: string): void {
    if (!this.state.expanded.has(path)) return;
    const expanded = new Set(this.state.expanded);
    expanded.delete(path);
    this.set({ expanded });
  }

  /** Toggles a folder; with Alt, also every folder below it that is present in the tree. */
  async toggle(path: string, deep = false): Promise<void> {
    const opening = !this.state.expanded.has(path);
    const below = deep ? foldersBelow(this.node(path)?.children) : [];
    if (!opening) {
      const expanded = new Set(this.state.expanded);
      for (const p of [path, ...below]) expanded.delete(p);
      this.set({ expanded });
      return;
    }
    await this.expand(path);
    if (below.length > 0 && this.state.expanded.has(path)) {
      const expanded = new Set(this.state.expanded);
      for (const p of below) expanded.add(p);
      this.set({ expanded });
    }
  }

  /** Expands every folder between the root and a path, reading the ones not listed yet. */
  async reveal(path: string): Promise<void> {
    const root = this.hooks.root();
    if (!root) return;
    for (const dir of ancestorsBelowRoot(root, path)) await this.expand(dir);
  }

  select(path: string, kind: "file" | "directory"): void {
    const s = this.state.selection;
    if (s && s.path === path && s.kind === kind) return;
    this.set({ selection: { path, kind } });
  }

  /** Selects a path whose kind is looked up in the tree (files when unknown). */
  selectPath(path: string): void {
    const n = this.node(path);
    this.select(path, n?.kind ?? "file");
  }

  // Keys inside the tree.

  /** Moves the selection through the visible rows; files open as preview. */
  moveSelection(rows: readonly TreeRow[], delta: 1 | -1): void {
    if (rows.length === 0) return;
    const at = this.state.selection
      ? rows.findIndex((r) => r.shown.node.path === this.state.selection!.path)
      : -1;
    const next = at < 0 ? 0 : Math.max(0, Math.min(rows.length - 1, at + delta));
    const n = rows[next].shown.node;
    this.select(n.path, n.kind);
    if (n.kind === "file") void this.hooks.viewer.openFile(n.path);
  }

  // Inline create and rename.

  /** Opens the name editor for a new file or folder in a folder (by default, the selection's). */
  async startCreate(kind: "file" | "directory", dir?: string): Promise<void> {
    const root = this.hooks.root();
    if (!root) return;
    let target = dir;
    if (!target) {
      const s = this.state.selection;
      target = s ? (s.kind === "directory" ? s.path : parentDir(s.path)) : root;
      if (!isAtOrUnder(target, root)) target = root;
    }
    this.hooks.showSidebar();
    if (target !== root) await this.expand(target);
    this.set({
      editor: {
        mode: kind === "file" ? "create-file" : "create-dir",
        target,
        initial: "",
        seq: ++this.editorSeq,
      },
      editorError: null,
    });
  }

  /** Opens the name editor on an entry (by default the selection); never on the root. */
  startRename(path?: string): void {
    const target = path ?? this.state.selection?.path;
    const root = this.hooks.root();
    if (!target || !root || target === root) return;
    this.hooks.showSidebar();
    this.set({
      editor: { mode: "rename", target, initial: baseName(target), seq: ++this.editorSeq },
      editorError: null,
    });
  }

  cancelEditor(): void {
    if (this.state.editor) this.set({ editor: null, editorError: null });
  }

  clearEditorError(): void {
    if (this.state.editorError) this.set({ editorError: null });
  }

  /** Enter or leaving the field: create or rename, or just close when there is nothing to do. */
  async commitEditor(text: string): Promise<void> {
    const editor = this.state.editor;
    if (!editor) return;
    const name = text.trim();
    if (!name || (editor.mode === "rename" && name === editor.initial)) {
      this.set({ editor: null, editorError: null });
      return;
    }
    try {
      if (editor.mode === "rename") await this.rename(editor.target, name);
      else await this.create(editor, name);
    } catch (error) {
      if (this.state.editor?.seq !== editor.seq) return;
      const message = (error as Error).message || this.hooks.messages().operationFailed;
      this.set({ editorError: message });
    }
  }

  private async create(editor: InlineEditor, name: string): Promise<void> {
    const kind = editor.mode === "create-dir" ? "directory" : "file";
    const { path } = await this.bridge.createEntry(editor.target, name, kind);
    this.set({ editor: null, editorError: null });
    this.hooks.reloadTree();
    // Nested names ("src/util/new.ts") expand each folder they pass through.
    const parts = name.split(/[/\\]/).filter((p) => p !== "");
    const expanded = new Set(this.state.expanded);
    let dir = editor.target;
    for (const part of parts.slice(0, -1)) {
      dir = `${dir}/${part}`;
      expanded.add(dir);
    }
    if (kind === "directory") expanded.add(path);
    this.set({ expanded });
    if (kind === "file") await this.hooks.viewer.openFile(path, true, { pin: true });
    else this.select(path, "directory");
  }

  private async rename(oldPath: string, name: string): Promise<void> {
    const { newPath } = await this.bridge.renameEntry(oldPath, name);
    this.set({ editor: null, editorError: null });
    this.hooks.reloadTree();
    const moved = (p: string) => (isAtOrUnder(p, oldPath) ? newPath + p.slice(oldPath.length) : p);
    const expanded = new Set([...this.state.expanded].map(moved));
    const s = this.state.selection;
    this.set({ expanded, selection: s ? { ...s, path: moved(s.path) } : null });
    this.hooks.viewer.rekey(oldPath, newPath);
  }

  // Deletion and its undo.

  /** Moves an entry (by default the selection) to the trash; never the root. */
  async trash(path?: string): Promise<void> {
    const root = this.hooks.root();
    const target = path ?? this.state.selection?.path;
    if (!root || !target || target === root) return;
    const kind = this.node(target)?.kind ?? "file";
    let trashPath: string | undefined;
    try {
      trashPath = (await this.bridge.deleteEntry(target))?.trashPath;
    } catch {
      return;
    }
    this.hooks.reloadTree();
    this.hooks.viewer.purge(target);
    if (this.state.selection?.path === target) this.set({ selection: null });
    if (trashPath) {
      clearTimeout(this.undoTimer);
      this.set({ trashUndo: { originalPath: target, trashPath, name: baseName(target), kind } });
      this.undoTimer = setTimeout(() => this.set({ trashUndo: null }), TRASH_UNDO_MS);
    }
  }

  /** Puts the last deleted entry back and selects it. */
  async undoTrash(): Promise<void> {
    const offer = this.state.trashUndo;
    if (!offer) return;
    clearTimeout(this.undoTimer);
    this.set({ trashUndo: null });
    try {
      await this.bridge.restoreTrashEntry(offer.trashPath, offer.originalPath);
    } catch {
      return;
    }
    this.hooks.reloadTree();
    await this.reveal(offer.originalPath);
    this.select(offer.originalPath, offer.kind);
  }

  /** A project was opened: nothing of the previous tree stays. */
  reset(): void {
    clearTimeout(this.undoTimer);
    this.state = {
      expanded: new Set(),
      selection: null,
      editor: null,
      editorError: null,
      trashUndo: null,
      grafts: new Map(),
    };
    for (const l of [...this.listeners]) l();
  }
}
