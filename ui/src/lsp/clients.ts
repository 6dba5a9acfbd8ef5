import type { LSPClient } from "@codemirror/lsp-client";
import DOMPurify from "dompurify";
import { payloadField as field, type NativeEventBus } from "../bridge/native-event-bus";
import type { DiagnosticsStore } from "./diagnostics";
import { fileUriOf } from "./file-uri";
import { ViewerLspClient } from "./hover-ahead";
import { requestTimeoutFor } from "./server-keys";
import type { StatusBoard } from "./status-board";
import { LspTransport } from "./transport";
import { ViewerWorkspace } from "./workspace";

export interface LspBridge {
  lspEnsureSession(
    rootPath: string,
    serverKey: string,
  ): Promise<{ sessionId?: unknown; available?: unknown } | null>;
  lspSend(sessionId: string, message: string): void;
  /** Sends a message given in slices that part no surrogate pair; resolves once it has gone. */
  lspSendInSlices(sessionId: string, slices: Iterable<string>): Promise<void>;
}

/** The host retires sessions idle this long; a session closed sooner than that has failed. */
const HOST_IDLE_MS = 5 * 60_000;
const IDLE_MARGIN_MS = 10_000;

const clientKeyOf = (root: string, serverKey: string) => `${serverKey}::${root}`;

interface Session {
  clientKey: string;
  serverKey: string;
  transport: LspTransport;
  client: LSPClient;
  lastSent: number;
}

/** Capabilities beyond the client package's own that the viewer relies on. */
const EXTRA_CAPABILITIES = {
  textDocument: {
    publishDiagnostics: { versionSupport: true },
    definition: { linkSupport: true },
    typeDefinition: { linkSupport: true },
    implementation: { linkSupport: true },
    references: {},
  },
  // Servers report their indexing only to clients that take work-done progress.
  window: { workDoneProgress: true },
};

const VUE_OPTIONS = { vue: { hybridMode: false }, typescript: { tsdk: "__VIEWER_TSDK__" } };

/**
 * The page's language-server clients, one per project root and server key, each on its own
 * session of the host. Concurrent callers share one attempt; a failed or unavailable attempt is
 * not kept, so the next file of that language asks again; keys without a server are marked for
 * navigation, which then does not wait. A session that ends drops its client; the next
 * request for the key starts a new one.
 */
export class LspClients {
  private readonly attempts = new Map<string, Promise<LSPClient | null>>();
  private readonly noServer = new Set<string>();
  private readonly sessions = new Map<string, Session>();
  private readonly live = new Set<LSPClient>();
  private readonly closedListeners = new Set<(client: LSPClient) => void>();
  private listening = false;

  constructor(
    private readonly bridge: LspBridge,
    private readonly bus: NativeEventBus,
    private readonly diagnostics: DiagnosticsStore,
    readonly status: StatusBoard,
    private readonly now: () => number = Date.now,
  ) {}

  /** The connected client for a project and server, or null when there is none. */
  clientFor(root: string, serverKey: string): Promise<LSPClient | null> {
    this.listen();
    const key = clientKeyOf(root, serverKey);
    let attempt = this.attempts.get(key);
    if (!attempt) {
      attempt = this.start(root, serverKey, key);
      this.attempts.set(key, attempt);
      void attempt.then((client) => {
        if (!client && this.attempts.get(key) === attempt) this.attempts.delete(key);
      });
    }
    return attempt;
  }

  /** Whether the host said it has no server for the key. */
  hasNoServer(root: string, serverKey: string): boolean {
    return this.noServer.has(clientKeyOf(root, serverKey));
  }

  /** Whether the client still has its session. */
  isLive(client: LSPClient): boolean {
    return this.live.has(client);
  }

  /** Called with each client whose session ended, so its editors let go of it. */
  onClientClosed(listener: (client: LSPClient) => void): () => void {
    this.closedListeners.add(listener);
    return () => this.closedListeners.delete(listener);
  }

  private async start(root: string, serverKey: string, key: string): Promise<LSPClient | null> {
    let answer: Awaited<ReturnType<LspBridge["lspEnsureSession"]>>;
    try {
      answer = await this.bridge.lspEnsureSession(root, serverKey);
    } catch {
      return null;
    }
    const sessionId = field(answer, "sessionId");
    if (field(answer, "available") !== true || typeof sessionId !== "string" || !sessionId) {
      this.noServer.add(key);
      return null;
    }
    this.noServer.delete(key);
    const sent = (id: string) => {
      const s = this.sessions.get(id);
      if (s) s.lastSent = this.now();
    };
    const transport = new LspTransport(
      sessionId,
      root,
      (id, message) => {
        sent(id);
        this.bridge.lspSend(id, message);
      },
      (id, slices) => {
        sent(id);
        return this.bridge.lspSendInSlices(id, slices);
      },
    );
    const client = this.createClient(root, serverKey);
    const session: Session = { clientKey: key, serverKey, transport, client, lastSent: this.now() };
    this.sessions.set(sessionId, session);
    try {
      await client.connect(transport).initializing;
    } catch {
      this.endSession(sessionId, false);
      return null;
    }
    if (transport.closed) return null;
    this.live.add(client);
    this.status.connected(serverKey);
    return client;
  }

  private createClient(root: string, serverKey: string): LSPClient {
    const drop = () => true;
    return new ViewerLspClient({
      rootUri: fileUriOf(root),
      initializationOptions: serverKey === "vue" ? VUE_OPTIONS : undefined,
      timeout: requestTimeoutFor(serverKey),
      workspace: (c) => new ViewerWorkspace(c),
      sanitizeHTML: (html) => DOMPurify.sanitize(html),
      notificationHandlers: {
        "window/showMessage": drop,
        "window/logMessage": drop,
        "textDocument/publishDiagnostics": (_client, params) => {
          const uri = field(params, "uri");
          if (typeof uri !== "string") return true;
          const list = field(params, "diagnostics");
          this.diagnostics.publish(uri, Array.isArray(list) ? list : []);
          return true;
        },
        "$/progress": (_client, params) => {
          const token = field(params, "token");
          const kind = field(field(params, "value"), "kind");
          if ((typeof token === "string" || typeof token === "number") && typeof kind === "string")
            this.status.progress(serverKey, String(token), kind);
          return true;
        },
      },
      extensions: [{ clientCapabilities: EXTRA_CAPABILITIES }],
    });
  }

  /**
   * The bus carries the sessions' messages, their ends and the files changed on disk; subscribed
   * on first use, for the page's life. The host's install statuses are the header's (see
   * LanguageServices).
   */
  listen(): void {
    if (this.listening) return;
    this.listening = true;
    this.bus.subscribe((name, payload) => {
      const sessionId = field(payload, "sessionId");
      if (name === "lspMessage") {
        const message = field(payload, "message");
        if (typeof sessionId === "string" && typeof message === "string")
          this.sessions.get(sessionId)?.transport.receive(message);
      } else if (name === "lspSessionClosed") {
        if (typeof sessionId === "string") this.endSession(sessionId, true);
      } else if (name === "fsChanged") {
        const changed = field(payload, "changedFiles");
        if (Array.isArray(changed)) this.releaseChanged(changed);
      }
    });
  }

  /** Files changed on disk are read afresh by servers that kept them open without an editor. */
  private releaseChanged(paths: readonly unknown[]): void {
    const uris = new Set(paths.filter((p) => typeof p === "string").map((p) => fileUriOf(p)));
    for (const s of this.sessions.values()) {
      const workspace = s.client.workspace;
      if (workspace instanceof ViewerWorkspace) workspace.releaseParked((uri) => uris.has(uri));
    }
  }

  private endSession(sessionId: string, reportedByHost: boolean): void {
    const s = this.sessions.get(sessionId);
    if (!s) return;
    this.sessions.delete(sessionId);
    s.transport.close();
    const wasLive = this.live.delete(s.client);
    this.attempts.delete(s.clientKey);
    s.client.disconnect();
    // Idle retirement is routine; a session ending while in use is worth saying.
    const inUse = this.now() - s.lastSent < HOST_IDLE_MS - IDLE_MARGIN_MS;
    if (reportedByHost && wasLive && inUse) this.status.stopped(s.serverKey);
    for (const l of [...this.closedListeners]) l(s.client);
  }
}
