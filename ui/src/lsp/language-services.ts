import type { Extension } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import type { NativeEventBus } from "../bridge/native-event-bus";
import type { ServerLookup } from "../navigation/navigation-store";
import { LspClients, type LspBridge } from "./clients";
import { DiagnosticsStore } from "./diagnostics";
import { languageClientExtension } from "./editor-extension";
import { ServerNavigation, type ServerOutcome } from "./server-navigation";
import { StatusBoard } from "./status-board";

/**
 * The page's language services for one shell: the clients, the diagnostics they publish, the
 * servers' state for the header, the editors' extension and navigation through the servers.
 */
export class LanguageServices implements ServerLookup {
  readonly status = new StatusBoard();
  readonly diagnostics = new DiagnosticsStore();
  readonly clients: LspClients;
  /** Added to every code view. */
  readonly editorExtension: Extension;
  private readonly navigation: ServerNavigation;

  constructor(bridge: LspBridge, bus: NativeEventBus, root: () => string | null) {
    this.clients = new LspClients(bridge, bus, this.diagnostics, this.status);
    const deps = { clients: this.clients, diagnostics: this.diagnostics, root };
    this.editorExtension = languageClientExtension(deps);
    this.navigation = new ServerNavigation(deps);
  }

  find(view: EditorView, path: string, pos: number): Promise<ServerOutcome> {
    return this.navigation.find(view, path, pos);
  }

  isIndexing(serverKey: string): boolean {
    return this.status.isIndexing(serverKey);
  }
}
