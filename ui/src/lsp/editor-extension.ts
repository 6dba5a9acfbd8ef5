import {
  hoverTooltips,
  LSPPlugin,
  serverCompletionSource,
  signatureHelp,
  type LSPClient,
} from "@codemirror/lsp-client";
import { Compartment, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { completionSources, editorFile } from "../viewer/editor-facets";
import type { LspClients } from "./clients";
import type { DiagnosticsStore } from "./diagnostics";
import { fileUriOf } from "./file-uri";
import { hoverAhead } from "./hover-ahead";
import { serverLanguageOf } from "./server-keys";

/** Quiet time after an edit before the server hears of it. */
export const SYNC_DELAY_MS = 280;
/** The pointer rests this long before the server is asked what is under it. */
export const HOVER_DELAY_MS = 420;

/** Sends an editor's pending edits once typing pauses. */
const batchedSync = ViewPlugin.fromClass(
  class {
    private timer: ReturnType<typeof setTimeout> | undefined;

    constructor(readonly view: EditorView) {}

    update(u: ViewUpdate) {
      if (!u.docChanged) return;
      clearTimeout(this.timer);
      this.timer = setTimeout(() => {
        const plugin = LSPPlugin.get(this.view);
        if (plugin) plugin.client.sync();
      }, SYNC_DELAY_MS);
    }

    destroy() {
      clearTimeout(this.timer);
    }
  },
);

/** What a connected editor adds: the document plugin, completion, hover and signature help. */
function serverFeatures(client: LSPClient, uri: string, languageId: string): Extension {
  return [
    client.plugin(uri, languageId),
    completionSources.of(serverCompletionSource),
    hoverTooltips({ hoverTime: HOVER_DELAY_MS }),
    hoverAhead,
    signatureHelp(),
    batchedSync,
    EditorView.editorAttributes.of({ "data-language-server": "connected" }),
  ];
}

export interface LanguageClientDeps {
  clients: LspClients;
  diagnostics: DiagnosticsStore;
  root(): string | null;
}

/** The language-server features of an editor, filled in once its client is connected. */
const serverSlot = new Compartment();

/** Longest wait for frames before attaching anyway (a page in a background tab gets few). */
const PAINT_WAIT_MS = 500;

/**
 * Resolves once the browser has drawn the next two frames. Attaching a client sends the whole
 * document to the server (megabytes for a large file, copied and escaped on the way), which
 * must not hold up the first picture of a file just opened.
 */
const afterFirstFrames = (): Promise<void> =>
  new Promise((resolve) => {
    const timer = setTimeout(resolve, PAINT_WAIT_MS);
    requestAnimationFrame(() =>
      requestAnimationFrame(() =>
        setTimeout(() => {
          clearTimeout(timer);
          resolve();
        }, 0),
      ),
    );
  });

/** The live document plugin of an editor, or null (none yet, or its server has ended). */
export function livePlugin(view: EditorView, clients: LspClients): LSPPlugin | null {
  const plugin = LSPPlugin.get(view);
  return plugin && clients.isLive(plugin.client) ? plugin : null;
}

/**
 * Connects every code view showing a file with a language server: asks for the client, and
 * when it arrives while the editor still shows that file, adds the server's features. Edits in
 * an editor without a connected client try again, one attempt at a time.
 */
export function languageClientExtension(deps: LanguageClientDeps): Extension {
  const connector = ViewPlugin.fromClass(
    class {
      private readonly path: string;
      private readonly uri: string | null = null;
      private attempt: Promise<void> | null = null;
      private destroyed = false;
      private readonly offs: Array<() => void> = [];

      constructor(readonly view: EditorView) {
        this.path = view.state.facet(editorFile);
        if (!this.path || !serverLanguageOf(this.path)) return;
        this.uri = fileUriOf(this.path);
        this.offs.push(
          deps.diagnostics.register(this.uri, view, () => this.connect()),
          deps.clients.onClientClosed((client) => {
            if (LSPPlugin.get(this.view)?.client === client) this.detach();
          }),
        );
        // A kept state may still hold the features of a client whose server has ended.
        const kept = LSPPlugin.get(view);
        if (kept && !deps.clients.isLive(kept.client)) queueMicrotask(() => this.detach());
        // A kept state shown again keeps its server document open, so the server sends nothing
        // new: what it published while the file was away is drawn from the store.
        else if (kept) queueMicrotask(() => this.redraw());
        this.connect();
      }

      update(u: ViewUpdate) {
        if (u.docChanged && !livePlugin(this.view, deps.clients)) this.connect();
      }

      destroy() {
        this.destroyed = true;
        for (const off of this.offs) off();
      }

      redraw() {
        if (!this.destroyed && this.uri && livePlugin(this.view, deps.clients))
          deps.diagnostics.render(this.uri);
      }

      /** Drops the features of an ended client; the next edit or open connects again. */
      detach() {
        if (this.destroyed || !LSPPlugin.get(this.view)) return;
        this.view.dispatch({ effects: serverSlot.reconfigure([]) });
        if (this.uri) deps.diagnostics.render(this.uri);
      }

      connect() {
        const lang = serverLanguageOf(this.path);
        const root = deps.root();
        if (this.attempt || !lang || !root || !this.uri) return;
        if (livePlugin(this.view, deps.clients)) return;
        const uri = this.uri;
        this.attempt = deps.clients.clientFor(root, lang.serverKey).then(async (client) => {
          if (client) await afterFirstFrames();
          this.attempt = null;
          const still = !this.destroyed && this.view.state.facet(editorFile) === this.path;
          if (!client || !still || livePlugin(this.view, deps.clients)) return;
          this.view.dispatch({
            effects: serverSlot.reconfigure(serverFeatures(client, uri, lang.languageId)),
          });
          deps.diagnostics.render(uri);
        });
      }
    },
  );
  return [serverSlot.of([]), connector];
}
