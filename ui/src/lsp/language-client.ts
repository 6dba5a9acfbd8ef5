import type { Extension } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import type { NativeEventBus } from "../bridge/native-event-bus";
import { LspClients, type LspBridge } from "./clients";
import { DiagnosticsStore } from "./diagnostics";
import { languageClientExtension } from "./editor-extension";
import { ServerNavigation, type ServerOutcome } from "./server-navigation";
import type { StatusBoard } from "./status-board";

/**
 * The language-server clients of one shell, the diagnostics they publish, the editors' extension
 * and navigation through the servers. Built on the editor, so it comes with the code view's chunk.
 */
export class LanguageClient {
  readonly diagnostics = new DiagnosticsStore();
  readonly clients: LspClients;
  /** Added to every code view. */
  readonly editorExtension: Extension;
  private readonly navigation: ServerNavigation;

  constructor(
    bridge: LspBridge,
    bus: NativeEventBus,
    status: StatusBoard,
    root: () => string | null,
  ) {
    this.clients = new LspClients(bridge, bus, this.diagnostics, status);
    const deps = { clients: this.clients, diagnostics: this.diagnostics, root };
    this.editorExtension = languageClientExtension(deps);
    this.navigation = new ServerNavigation(deps);
  }

  find(view: EditorView, path: string, pos: number): Promise<ServerOutcome> {
    return this.navigation.find(view, path, pos);
  }
}
