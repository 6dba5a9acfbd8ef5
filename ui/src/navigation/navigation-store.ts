import type { EditorView } from "@codemirror/view";
import { baseName, isHelpPath } from "../common/paths";
import type { Messages } from "../i18n/messages";
import { displayNameOf, serverLanguageOf } from "../lsp/server-keys";
import type { ListHeader, ServerOutcome, ServerPlace } from "../lsp/server-navigation";
import type { ViewerStore } from "../viewer/viewer-store";
import { DEFINITION_SCORE, findByText, type Candidate, type FoundLine } from "./heuristic";
import { JumpHistory, type Place } from "./jump-history";
import {
  POPOVER_MAX_ITEMS,
  relativeDirOf,
  type Anchor,
  type PopoverItem,
  type PopoverState,
} from "./symbol-popover-model";

export interface NavigationBridge {
  searchContent(rootPath: string, query: string): Promise<unknown>;
  readTextRaw(path: string): Promise<{ content: string }>;
}

/** The file's language server, asked before the text heuristic. */
export interface ServerLookup {
  find(view: EditorView, path: string, pos: number): Promise<ServerOutcome>;
  /** The server for this key is still building its index. */
  isIndexing(serverKey: string): boolean;
}

export interface NavigationHost {
  root(): string | null;
  messages(): Messages;
  viewer: Pick<ViewerStore, "goToLocation" | "pin" | "state">;
  server?: ServerLookup;
}

/** Where a lookup starts: the word, its file and place, the document's text and the word's box. */
export interface LookupRequest {
  word: string;
  from: Place;
  lines: readonly string[];
  anchor: Anchor;
  /** The editor and document offset of the word, for asking its language server. */
  at?: { view: EditorView; pos: number };
}

export interface NavigationState {
  popover: PopoverState | null;
}

/** The content search's answer as lines; anything malformed is skipped. */
function foundLines(result: unknown): FoundLine[] {
  const files = (result as { files?: unknown } | null)?.files;
  if (!Array.isArray(files)) return [];
  const out: FoundLine[] = [];
  for (const f of files as Array<{ path?: unknown; matches?: unknown }>) {
    if (typeof f?.path !== "string" || !Array.isArray(f.matches)) continue;
    for (const m of f.matches as Array<{ line?: unknown; lineText?: unknown }>) {
      if (typeof m?.line === "number" && typeof m.lineText === "string")
        out.push({ path: f.path, line: m.line, text: m.lineText });
    }
  }
  return out;
}

/**
 * Definition and reference navigation: finds where a word leads, jumps there or offers the
 * places in the symbol popover, and keeps the way back and forward.
 */
export class NavigationStore {
  state: NavigationState = { popover: null };
  readonly history = new JumpHistory();
  /** The last place a jump went to, for the way forward from a file left by going back. */
  private lastTarget: Place | null = null;
  private lookupSeq = 0;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly bridge: NavigationBridge,
    private readonly host: NavigationHost,
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getState = (): NavigationState => this.state;

  private set(partial: Partial<NavigationState>): void {
    this.state = { ...this.state, ...partial };
    for (const l of [...this.listeners]) l();
  }

  /**
   * Finds where a word leads, through the file's language server when it answers, else by its
   * text, and jumps to the one place or lists the places.
   */
  async goToDefinition(req: LookupRequest): Promise<void> {
    const seq = ++this.lookupSeq;
    this.closePopover();
    const server = this.host.server;
    const outcome: ServerOutcome =
      server && req.at
        ? await server.find(req.at.view, req.from.path, req.at.pos)
        : { kind: "no-server" };
    if (seq !== this.lookupSeq) return;
    if (outcome.kind === "jump") {
      const { path, line, character } = outcome.target;
      await this.jump(req.from, { path, line, character });
      return;
    }
    if (outcome.kind === "list") {
      const items = await this.serverItems(outcome.items.slice(0, POPOVER_MAX_ITEMS), req);
      if (seq !== this.lookupSeq) return;
      this.show(req, this.serverHeader(outcome.header, outcome.items.length, req.from.path), items);
      return;
    }
    await this.byText(req, seq, outcome.kind === "failed" ? outcome.serverKey : null);
  }

  /** The text heuristic; a server that failed to answer is named in the popover. */
  private async byText(req: LookupRequest, seq: number, failedServer: string | null) {
    const root = this.host.root();
    const finding = await findByText({
      word: req.word,
      path: req.from.path,
      line: req.from.line,
      lines: req.lines,
      search: root
        ? async (query) => foundLines(await this.bridge.searchContent(root, query))
        : null,
    });
    if (seq !== this.lookupSeq || finding.kind === "none") return;
    if (finding.kind === "jump") {
      const { path, line, character } = finding.target;
      await this.jump(req.from, { path, line, character });
      return;
    }
    const t = this.host.messages();
    const items = finding.items.slice(0, POPOVER_MAX_ITEMS).map((c) => this.item(c, root));
    const header =
      finding.items.length === 0
        ? t.noOtherRefs
        : finding.header === "defs"
          ? t.defsHeader(finding.items.length)
          : t.refsHeader(finding.items.length);
    const note = failedServer ? t.lspNoAnswer(displayNameOf(failedServer)) : undefined;
    this.show(req, header, items, note);
  }

  private show(req: LookupRequest, header: string, items: PopoverItem[], note?: string): void {
    this.set({
      popover: {
        symbol: req.word,
        header,
        ...(note ? { note } : {}),
        anchor: req.anchor,
        from: req.from,
        items,
        selected: 0,
      },
    });
  }

  /** The header of a server's list; an empty answer while the server indexes says so. */
  private serverHeader(header: ListHeader, count: number, path: string): string {
    const t = this.host.messages();
    const serverKey = serverLanguageOf(path)?.serverKey;
    switch (header) {
      case "defs":
        return t.defsHeader(count);
      case "implAndRefs":
        return t.implAndRefsHeader(count);
      case "impl":
        return t.implHeader(count);
      case "refs":
        return t.refsHeader(count);
      case "none":
        return serverKey && this.host.server?.isIndexing(serverKey)
          ? t.lspStillIndexing(displayNameOf(serverKey))
          : t.noOtherRefs;
    }
  }

  /** The places with their line texts: the open document's, else the file's, read once. */
  private async serverItems(places: ServerPlace[], req: LookupRequest): Promise<PopoverItem[]> {
    const root = this.host.root();
    const texts = new Map<string, Promise<readonly string[]>>();
    texts.set(req.from.path, Promise.resolve(req.lines));
    const linesOf = (path: string) => {
      let lines = texts.get(path);
      if (!lines) {
        lines = this.bridge.readTextRaw(path).then(
          (r) => (typeof r?.content === "string" ? r.content.split(/\r?\n/) : []),
          () => [],
        );
        texts.set(path, lines);
      }
      return lines;
    };
    return Promise.all(
      places.map(async (p) => ({
        path: p.path,
        fileName: baseName(p.path),
        relativeDir: relativeDirOf(root, p.path),
        line: p.line,
        character: p.character,
        lineText: ((await linesOf(p.path))[p.line - 1] ?? "").trim(),
        isDefinition: p.isDefinition,
      })),
    );
  }

  private item(c: Candidate, root: string | null): PopoverItem {
    return {
      path: c.path,
      fileName: baseName(c.path),
      relativeDir: relativeDirOf(root, c.path),
      line: c.line,
      character: c.character,
      lineText: c.text.trim(),
      isDefinition: c.score >= DEFINITION_SCORE,
    };
  }

  /** Goes from a place to a target, keeping the tab jumped from and the way back. */
  async jump(from: Place, to: Place): Promise<void> {
    this.closePopover();
    this.host.viewer.pin(from.path);
    this.history.recordJump(from);
    await this.goTo(to);
  }

  /** Jumps to the selected item of the popover (or one by index). */
  choose(index?: number): void {
    const p = this.state.popover;
    if (!p || p.items.length === 0) return;
    const item = p.items[index ?? Math.max(0, p.selected)] ?? p.items[0];
    void this.jump(p.from, { path: item.path, line: item.line, character: item.character });
  }

  select(index: number): void {
    const p = this.state.popover;
    if (!p || p.items.length === 0) return;
    const n = p.items.length;
    this.set({ popover: { ...p, selected: ((index % n) + n) % n } });
  }

  closePopover(): void {
    if (this.state.popover) this.set({ popover: null });
  }

  back(): void {
    void this.step(this.history.goBack(this.here()));
  }

  forward(): void {
    void this.step(this.history.goForward(this.here()));
  }

  reset(): void {
    this.lookupSeq++;
    this.history.clear();
    this.lastTarget = null;
    this.closePopover();
  }

  private async step(target: Place | null): Promise<void> {
    if (!target) return;
    this.closePopover();
    await this.goTo(target);
  }

  private async goTo(to: Place): Promise<void> {
    this.lastTarget = to;
    await this.host.viewer.goToLocation(to.path, to.line, to.character);
  }

  /** The shown ordinary file at the last place a jump reached in it, else its start. */
  private here(): Place | null {
    const { activePath, payload } = this.host.viewer.state;
    if (!activePath || isHelpPath(activePath) || payload?.path !== activePath) return null;
    const last = this.lastTarget;
    return last && last.path === activePath ? last : { path: activePath, line: 1, character: 0 };
  }
}
