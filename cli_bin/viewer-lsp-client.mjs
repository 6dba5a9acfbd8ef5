// One headless language-server client: a server process (or a TCP
// connection) spoken to in Content-Length framed JSON-RPC, with the open
// documents and the diagnostics it published. Retired after five idle minutes.
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { spawn } from "node:child_process";
import { IS_WIN, LSP_CACHE_DIR, sleep } from "./viewer-env.mjs";
import { JsonRpcFramer, encodeFrame } from "./viewer-framing.mjs";
import { pathToUri } from "./viewer-lsp-positions.mjs";

export const DEFAULT_REQUEST_TIMEOUT_MS = 15_000;
export const INITIALIZE_TIMEOUT_MS = 20_000;
export const IDLE_RETIRE_MS = 5 * 60_000;
export const DID_OPEN_SETTLE_MS = 120;
export const DID_CHANGE_SETTLE_MS = 80;
export const PUSH_DIAGNOSTICS_WAIT_MS = 1800;
export const PULL_DIAGNOSTICS_TIMEOUT_MS = 6000;
export const UNPUBLISHED_DIAGNOSTICS_WAIT_MS = 350;

/** Every client that has started and not yet ended, so that all can be stopped on exit. */
const liveClients = new Set();

/** Stops every running client. Synchronous, so it can run on exit. */
export function disposeLiveClients() {
  for (const client of [...liveClients]) client.dispose();
}

export class HeadlessLspClient {
  /**
   * @param {string} rootPath project root
   * @param {string} serverKey catalogue key
   * @param {string[]} command [program, ...args], or ["tcp://", "host:port"]
   * @param {NodeJS.ProcessEnv} env environment of the server process
   */
  constructor(rootPath, serverKey, command, env) {
    this.rootPath = rootPath;
    this.serverKey = serverKey;
    this.command = command;
    this.env = env;
    /** @type {import("node:child_process").ChildProcessByStdio<import("node:stream").Writable, import("node:stream").Readable, null> | null} */
    this.proc = null;
    /** @type {net.Socket | null} */
    this.socket = null;
    this.framer = new JsonRpcFramer({
      framing: "content-length",
      onMessage: (message) => this.#onMessage(message),
      onError: (error) =>
        process.stderr.write(`vantle: language server (${serverKey}): ${error.message}\n`),
    });
    this.seq = 0;
    this.pending = new Map();
    this.openDocs = new Map();
    this.latestDiagnostics = new Map();
    this.diagWaiters = new Map();
    this.serverCapabilities = {};
    /** @type {NodeJS.Timeout | undefined} */
    this.idleTimer = undefined;
    this.dead = false;
  }

  /**
   * Starts the process or opens the connection; resolves once it is running.
   * @returns {Promise<void>}
   */
  start() {
    liveClients.add(this);
    if (this.command[0] === "tcp://") return this.#connect(this.command[1]);
    return new Promise((resolve, reject) => {
      const [program, ...args] = this.command;
      let proc;
      try {
        proc = spawn(program, args, {
          cwd: this.rootPath,
          env: this.env,
          stdio: ["pipe", "pipe", "ignore"],
          windowsHide: true,
          shell: IS_WIN && /\.(cmd|bat)$/i.test(program),
        });
      } catch (err) {
        this.#markDead();
        reject(err);
        return;
      }
      this.proc = proc;
      proc.stdout.on("data", (chunk) => this.framer.push(chunk));
      proc.stdin.on("error", () => this.#markDead());
      proc.once("error", (err) => {
        this.#markDead();
        reject(err);
      });
      proc.once("exit", () => this.#markDead());
      proc.once("spawn", () => resolve());
    });
  }

  /**
   * @param {string} address "host:port"
   * @returns {Promise<void>}
   */
  #connect(address) {
    return new Promise((resolve, reject) => {
      const at = address.lastIndexOf(":");
      const socket = net.connect({
        host: address.slice(0, at),
        port: Number(address.slice(at + 1)),
      });
      this.socket = socket;
      socket.on("data", (chunk) => this.framer.push(chunk));
      socket.once("connect", () => resolve());
      socket.once("error", (err) => {
        this.#markDead();
        reject(err);
      });
      socket.once("close", () => this.#markDead());
    });
  }

  #markDead() {
    if (this.dead && this.pending.size === 0) return;
    this.dead = true;
    liveClients.delete(this);
    clearTimeout(this.idleTimer);
    const error = new Error(`LSP server (${this.serverKey}) exited`);
    for (const { reject, timer } of this.pending.values()) {
      clearTimeout(timer);
      reject(error);
    }
    this.pending.clear();
    for (const [uri, waiters] of this.diagWaiters) {
      for (const waiter of waiters) waiter(this.latestDiagnostics.get(uri) ?? []);
    }
    this.diagWaiters.clear();
  }

  #bumpIdle() {
    clearTimeout(this.idleTimer);
    this.idleTimer = setTimeout(() => this.dispose(), IDLE_RETIRE_MS);
    this.idleTimer.unref();
  }

  #write(message) {
    if (this.dead) return;
    const stream = this.socket ?? this.proc?.stdin;
    if (!stream) {
      this.#markDead();
      return;
    }
    try {
      stream.write(encodeFrame(message, "content-length"));
    } catch {
      this.#markDead();
    }
  }

  #onMessage(message) {
    if (!message || typeof message !== "object") return;
    const hasId = message.id !== undefined && message.id !== null;
    if (hasId && typeof message.method === "string") {
      let result = null;
      if (message.method === "workspace/configuration") {
        const items = message.params?.items;
        result = Array.isArray(items) ? items.map(() => ({})) : [];
      }
      this.#write({ jsonrpc: "2.0", id: message.id, result });
      return;
    }
    if (hasId && ("result" in message || "error" in message)) {
      const entry = this.pending.get(message.id);
      if (!entry) return;
      this.pending.delete(message.id);
      clearTimeout(entry.timer);
      if (message.error) {
        const text =
          typeof message.error.message === "string"
            ? message.error.message
            : JSON.stringify(message.error);
        entry.reject(new Error(text));
      } else {
        entry.resolve(message.result);
      }
      return;
    }
    if (message.method === "textDocument/publishDiagnostics" && message.params?.uri) {
      const uri = message.params.uri;
      const list = Array.isArray(message.params.diagnostics) ? message.params.diagnostics : [];
      this.latestDiagnostics.set(uri, list);
      const waiters = this.diagWaiters.get(uri);
      this.diagWaiters.delete(uri);
      if (waiters) for (const waiter of waiters) waiter(list);
    }
  }

  request(method, params, timeoutMs = DEFAULT_REQUEST_TIMEOUT_MS) {
    this.#bumpIdle();
    if (this.dead)
      return Promise.reject(new Error(`LSP server (${this.serverKey}) is not running`));
    const id = ++this.seq;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`LSP ${method} timed out after ${timeoutMs}ms`));
      }, timeoutMs);
      this.pending.set(id, { resolve, reject, timer });
      this.#write({ jsonrpc: "2.0", id, method, params });
    });
  }

  notify(method, params) {
    this.#bumpIdle();
    this.#write({ jsonrpc: "2.0", method, params });
  }

  async initialize() {
    const rootUri = pathToUri(this.rootPath);
    const params = {
      processId: process.pid,
      rootPath: this.rootPath,
      rootUri,
      workspaceFolders: [{ uri: rootUri, name: path.basename(this.rootPath) }],
      initializationOptions: this.#initializationOptions(),
      capabilities: {
        textDocument: {
          synchronization: { dynamicRegistration: false, didSave: true },
          hover: { contentFormat: ["markdown", "plaintext"] },
          definition: { linkSupport: true },
          implementation: { linkSupport: true },
          references: {},
          publishDiagnostics: { relatedInformation: true },
          diagnostic: { dynamicRegistration: false },
        },
        workspace: { workspaceFolders: true, configuration: true },
      },
    };
    const result = await this.request("initialize", params, INITIALIZE_TIMEOUT_MS);
    this.serverCapabilities =
      result && typeof result.capabilities === "object" && result.capabilities
        ? result.capabilities
        : {};
    this.notify("initialized", {});
  }

  #initializationOptions() {
    if (this.serverKey !== "vue") return undefined;
    const projectLib = path.join(this.rootPath, "node_modules", "typescript", "lib");
    const tsdk = fs.existsSync(path.join(projectLib, "typescript.js"))
      ? projectLib
      : path.join(LSP_CACHE_DIR, "node_modules", "typescript", "lib");
    return { vue: { hybridMode: false }, typescript: { tsdk } };
  }

  /** Sends the file's current text to the server when it is new or changed. */
  async syncFile(filePath, languageId) {
    const content = fs.readFileSync(filePath, "utf8");
    const uri = pathToUri(filePath);
    const doc = this.openDocs.get(uri);
    if (!doc) {
      this.openDocs.set(uri, { version: 1, content });
      this.notify("textDocument/didOpen", {
        textDocument: { uri, languageId, version: 1, text: content },
      });
      await sleep(DID_OPEN_SETTLE_MS);
    } else if (doc.content !== content) {
      doc.version += 1;
      doc.content = content;
      this.latestDiagnostics.delete(uri);
      this.notify("textDocument/didChange", {
        textDocument: { uri, version: doc.version },
        contentChanges: [{ text: content }],
      });
      await sleep(DID_CHANGE_SETTLE_MS);
    }
    return { uri, content };
  }

  #waitForDiagnostics(uri, timeoutMs) {
    return new Promise((resolve) => {
      const waiter = (list) => {
        clearTimeout(timer);
        resolve(list);
      };
      const timer = setTimeout(() => {
        const waiters = this.diagWaiters.get(uri);
        if (waiters) {
          waiters.delete(waiter);
          if (waiters.size === 0) this.diagWaiters.delete(uri);
        }
        resolve(this.latestDiagnostics.get(uri) ?? []);
      }, timeoutMs);
      if (!this.diagWaiters.has(uri)) this.diagWaiters.set(uri, new Set());
      this.diagWaiters.get(uri).add(waiter);
    });
  }

  async getDiagnosticsForFile(filePath, languageId) {
    const content = fs.readFileSync(filePath, "utf8");
    const uri = pathToUri(filePath);
    const doc = this.openDocs.get(uri);
    const fresh = !doc || doc.content !== content;
    const pull = Boolean(this.serverCapabilities.diagnosticProvider);
    const waiter = fresh && !pull ? this.#waitForDiagnostics(uri, PUSH_DIAGNOSTICS_WAIT_MS) : null;
    await this.syncFile(filePath, languageId);
    if (pull) {
      try {
        const report = await this.request(
          "textDocument/diagnostic",
          { textDocument: { uri } },
          PULL_DIAGNOSTICS_TIMEOUT_MS,
        );
        if (Array.isArray(report?.items)) return { diagnostics: report.items, content };
      } catch {
        // Fall back to published diagnostics.
      }
    }
    if (waiter) return { diagnostics: await waiter, content };
    if (!this.latestDiagnostics.has(uri)) await sleep(UNPUBLISHED_DIAGNOSTICS_WAIT_MS);
    return { diagnostics: this.latestDiagnostics.get(uri) ?? [], content };
  }

  dispose() {
    const wasDead = this.dead;
    this.#markDead();
    if (this.socket) this.socket.destroy();
    else if (this.proc && !wasDead) {
      try {
        this.proc.kill("SIGTERM");
      } catch {
        // Already gone.
      }
    }
  }
}
