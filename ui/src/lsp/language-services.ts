import type { EditorView } from "@codemirror/view";
import { payloadField as field, type NativeEventBus } from "../bridge/native-event-bus";
import type { ServerLookup } from "../navigation/navigation-store";
import type { EditorCode } from "../viewer/editor-code-loader";
import type { LspBridge } from "./clients";
import type { LanguageClient } from "./language-client";
import type { ServerOutcome } from "./server-navigation";
import { StatusBoard } from "./status-board";

/**
 * The page's language services for one shell: the servers' state for the header from the
 * start, and the clients once the code view's chunk is in (no editor can ask for one before).
 */
export class LanguageServices implements ServerLookup {
  readonly status = new StatusBoard();
  private client: LanguageClient | null = null;
  private diagnosticsShown = false;
  private listening = false;

  constructor(
    private readonly bridge: LspBridge,
    private readonly bus: NativeEventBus,
    private readonly root: () => string | null,
  ) {}

  /** The host's install and indexing statuses, followed for the page's life from the first call. */
  listen(): void {
    if (this.listening) return;
    this.listening = true;
    this.bus.subscribe((name, payload) => {
      if (name !== "lspStatus") return;
      const key = field(payload, "serverKey");
      const status = field(payload, "status");
      const detail = field(payload, "detail");
      if (typeof key === "string" && typeof status === "string")
        this.status.hostStatus(key, status, typeof detail === "string" ? detail : "");
    });
  }

  /** The clients, made once with the code view's chunk. */
  clientWith(code: EditorCode): LanguageClient {
    if (!this.client) {
      this.client = new code.LanguageClient(this.bridge, this.bus, this.status, this.root);
      this.client.diagnostics.setShown(this.diagnosticsShown);
    }
    return this.client;
  }

  setDiagnosticsShown(shown: boolean): void {
    this.diagnosticsShown = shown;
    this.client?.diagnostics.setShown(shown);
  }

  find(view: EditorView, path: string, pos: number): Promise<ServerOutcome> {
    // An editor exists only once the chunk is in, and the clients are made as it arrives.
    return this.client ? this.client.find(view, path, pos) : Promise.resolve({ kind: "no-server" });
  }

  isIndexing(serverKey: string): boolean {
    return this.status.isIndexing(serverKey);
  }
}
