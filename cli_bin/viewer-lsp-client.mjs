// One headless language-server client: a server process (or a TCP
// connection) spoken to in Content-Length framed JSON-RPC, with the open
// documents and the diagnostics it published. Retired after five idle minutes.
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { spawn } from "node:child_process";
import { IS_WIN, LSP_CACHE_DIR, sleep } from "./viewer-env.mjs";
import { JsonRpcFramer, encodeFrame } from "./viewer-framing.mjs";
import { pathToUri, fileUriToPath } from "./viewer-lsp-positions.mjs";

export const DEFAULT_REQUEST_TIMEOUT_MS = 15_000;
export const INITIALIZE_TIMEOUT_MS = 20_000;
export const IDLE_RETIRE_MS = 5 * 60_000;
export const DID_OPEN_SETTLE_MS = 120;
export const DID_CHANGE_SETTLE_MS = 80;
export const PULL_DIAGNOSTICS_TIMEOUT_MS = 6000;
// How long a diagnostics answer may wait for the server's analysis of the
// version it was sent; past it the answer says the analysis has not finished.
export const DIAGNOSTICS_DEADLINE_MS = 30_000;
// A server that does not say which version its diagnostics are for may
// publish in parts (syntax first, types later): its list is taken once it has
// been quiet this long.
export const UNVERSIONED_SETTLE_MS = 1500;
// A new server starts its work (project load, indexing) shortly after the
// first document arrives; a query waits this long for it to announce that.
export const PROGRESS_GRACE_MS = 400;
// A file sent again unchanged gets this long for a new publication.
export const REPUBLISH_WAIT_MS = 2500;
export const STDERR_TAIL_LINES = 12;
const STDERR_TAIL_BYTES = 4096;

/**
 * A request that did not get an answer: the server exited or was not running
 * ("exited"), did not answer in time ("timeout"), or answered with an error
 * ("server"). Tools report the first two as failures, never as empty results.
 */
export class LspRequestError extends Error {
  /**
   * @param {string} message
   * @param {"exited" | "timeout" | "server"} kind
   */
  constructor(message, kind) {
    super(message);
    this.kind = kind;
  }
}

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
    /** @type {import("node:child_process").ChildProcessByStdio<import("node:stream").Writable, import("node:stream").Readable, import("node:stream").Readable> | null} */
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
    this.serverCapabilities = {};
    /** @type {NodeJS.Timeout | undefined} */
    this.idleTimer = undefined;
    this.dead = false;
    /** How the server ended, for failure messages ("" while it runs). */
    this.exitDescription = "";
    /** The last text the server wrote to its error stream. */
    this.stderrTail = "";
    /** uri → {version, diagnostics} of the last publication; version null when the server gave none. */
    this.published = new Map();
    /** Work-done progress the server has begun and not ended: token → title. */
    this.activeProgress = new Map();
    /** Called whenever a publication or a progress report arrives. */
    this.changeListeners = new Set();
    this.firstOpenAt = 0;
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
          stdio: ["pipe", "pipe", "pipe"],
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
      proc.stderr.on("data", (chunk) => {
        this.stderrTail = (this.stderrTail + chunk.toString("utf8")).slice(-STDERR_TAIL_BYTES);
      });
      proc.stdin.on("error", () => this.#markDead());
      proc.once("error", (err) => {
        this.#markDead();
        reject(err);
      });
      proc.once("exit", (code, signal) => {
        this.exitDescription = signal ? ` (signal ${signal})` : ` (exit code ${code})`;
        this.#markDead();
      });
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
    const error = new LspRequestError(
      `LSP server (${this.serverKey}) exited${this.exitDescription}`,
      "exited",
    );
    for (const { reject, timer } of this.pending.values()) {
      clearTimeout(timer);
      reject(error);
    }
    this.pending.clear();
    this.#changed();
  }

  #changed() {
    for (const listener of [...this.changeListeners]) listener();
  }

  /**
   * Resolves true once check() holds, false when timeoutMs passes or the
   * server ends first. check() is re-evaluated on every publication and
   * progress report.
   * @param {() => boolean} check
   * @param {number} timeoutMs
   */
  #waitUntil(check, timeoutMs) {
    if (check()) return Promise.resolve(true);
    if (this.dead) return Promise.resolve(false);
    return new Promise((resolve) => {
      const done = (ok) => {
        clearTimeout(timer);
        this.changeListeners.delete(listener);
        resolve(ok);
      };
      const listener = () => {
        if (check()) done(true);
        else if (this.dead) done(false);
      };
      const timer = setTimeout(() => done(check()), Math.max(0, timeoutMs));
      this.changeListeners.add(listener);
    });
  }

  /** The last lines the server wrote to its error stream, for failure messages. */
  stderrLines() {
    return this.stderrTail
      .split(/\r?\n/)
      .filter((line) => line.trim() !== "")
      .slice(-STDERR_TAIL_LINES);
  }

  /**
   * An error for a failed request that names the server's state and the last
   * lines of its error stream.
   * @param {unknown} err
   */
  describeFailure(err) {
    const message = err instanceof Error ? err.message : String(err);
    const lines = this.stderrLines();
    if (lines.length === 0) return new Error(message);
    return new Error(
      `${message}\nLast lines from the language server's error output:\n${lines.map((l) => `  ${l}`).join("\n")}`,
    );
  }

  /** Titles of the work the server has announced and not finished (indexing, project load). */
  busyWith() {
    return [...this.activeProgress.values()];
  }

  /**
   * Waits, within timeoutMs, until the server has finished the work it
   * reports through progress; a server that has just received its first
   * document gets a moment to announce such work first. Answers the titles
   * of the work still running when time ran out (empty when none).
   * @param {number} timeoutMs
   */
  async settleProgress(timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    const graceLeft = this.firstOpenAt + PROGRESS_GRACE_MS - Date.now();
    if (graceLeft > 0 && this.activeProgress.size === 0) {
      await this.#waitUntil(() => this.activeProgress.size > 0, graceLeft);
    }
    await this.#waitUntil(() => this.activeProgress.size === 0, deadline - Date.now());
    return this.busyWith();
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
      /** @type {unknown} */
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
        entry.reject(new LspRequestError(text, "server"));
      } else {
        entry.resolve(message.result);
      }
      return;
    }
    if (message.method === "textDocument/publishDiagnostics" && message.params?.uri) {
      const uri = message.params.uri;
      const list = Array.isArray(message.params.diagnostics) ? message.params.diagnostics : [];
      const version = typeof message.params.version === "number" ? message.params.version : null;
      this.published.set(uri, { version, diagnostics: list, at: Date.now() });
      this.#changed();
      return;
    }
    if (message.method === "$/progress" && message.params) {
      const { token, value } = message.params;
      if (typeof token !== "string" && typeof token !== "number") return;
      if (value?.kind === "begin") this.activeProgress.set(token, String(value.title ?? ""));
      else if (value?.kind === "end") this.activeProgress.delete(token);
      this.#changed();
    }
  }

  request(method, params, timeoutMs = DEFAULT_REQUEST_TIMEOUT_MS) {
    this.#bumpIdle();
    if (this.dead)
      return Promise.reject(
        new LspRequestError(
          `LSP server (${this.serverKey}) is not running${this.exitDescription}`,
          "exited",
        ),
      );
    const id = ++this.seq;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new LspRequestError(`LSP ${method} timed out after ${timeoutMs}ms`, "timeout"));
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
        // Lets servers say when they are still loading or indexing the project.
        window: { workDoneProgress: true },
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
      if (this.firstOpenAt === 0) this.firstOpenAt = Date.now();
      this.openDocs.set(uri, { version: 1, content, sentAt: Date.now() });
      this.notify("textDocument/didOpen", {
        textDocument: { uri, languageId, version: 1, text: content },
      });
      await sleep(DID_OPEN_SETTLE_MS);
    } else if (doc.content !== content) {
      this.#sendChange(uri, doc, content);
      await sleep(DID_CHANGE_SETTLE_MS);
    }
    return { uri, content };
  }

  /** Sends the whole new text of an open document as its next version. */
  #sendChange(uri, doc, content) {
    doc.version += 1;
    doc.content = content;
    doc.sentAt = Date.now();
    this.notify("textDocument/didChange", {
      textDocument: { uri, version: doc.version },
      contentChanges: [{ text: content }],
    });
  }

  /**
   * Sends every other open document whose file changed on disk, so that
   * answers depending on it (diagnostics of its importers) are recomputed.
   * @param {string} exceptUri
   */
  #resyncOtherDocuments(exceptUri) {
    for (const [uri, doc] of this.openDocs) {
      if (uri === exceptUri) continue;
      try {
        const content = fs.readFileSync(fileUriToPath(uri), "utf8");
        if (content !== doc.content) this.#sendChange(uri, doc, content);
      } catch {
        // A deleted file keeps its last text.
      }
    }
  }

  /**
   * The diagnostics of the file as the server computed them for the content
   * now on disk: pulled when the server offers that, else the publication for
   * the version sent. Answers {diagnostics, content, pending}: diagnostics is
   * null when the analysis had not finished by the deadline; pending names
   * the work the server still reports as running.
   * @param {string} filePath
   * @param {string} languageId
   * @param {number} [deadlineMs]
   */
  async getDiagnosticsForFile(filePath, languageId, deadlineMs = DIAGNOSTICS_DEADLINE_MS) {
    const deadline = Date.now() + deadlineMs;
    const uri = pathToUri(filePath);
    const previousContent = this.openDocs.get(uri)?.content;
    this.#resyncOtherDocuments(uri);
    const { content } = await this.syncFile(filePath, languageId);
    const doc = this.openDocs.get(uri);
    if (this.serverCapabilities.diagnosticProvider) {
      try {
        const report = await this.request(
          "textDocument/diagnostic",
          { textDocument: { uri } },
          Math.max(1, Math.min(PULL_DIAGNOSTICS_TIMEOUT_MS, deadline - Date.now())),
        );
        if (Array.isArray(report?.items)) {
          return { diagnostics: report.items, content, pending: this.busyWith() };
        }
      } catch (err) {
        if (!(err instanceof LspRequestError) || err.kind !== "server") {
          throw this.describeFailure(err);
        }
        // The server refused to pull: its publications answer.
      }
    }
    // An unchanged file is sent again as a new version: a file it depends on
    // may have changed, and only a new analysis tells. A server with nothing
    // new to say may stay silent; its last list for this text then stands.
    let previous = null;
    if (previousContent === content) {
      previous = this.published.get(uri) ?? null;
      this.#sendChange(uri, doc, content);
    }
    const { version, sentAt } = doc;
    const current = () => {
      const entry = this.published.get(uri);
      if (!entry) return null;
      if (entry.version !== null) return entry.version === version ? entry : null;
      return entry.at >= sentAt ? entry : null;
    };
    const waitMs = previous
      ? Math.min(REPUBLISH_WAIT_MS, deadline - Date.now())
      : deadline - Date.now();
    await this.#waitUntil(() => current() !== null, waitMs);
    if (this.dead) {
      throw this.describeFailure(`LSP server (${this.serverKey}) exited${this.exitDescription}`);
    }
    let entry = current();
    if (!entry) {
      if (!previous) return { diagnostics: null, content, pending: this.busyWith() };
      return { diagnostics: previous.diagnostics, content, pending: this.busyWith() };
    }
    if (entry.version === null) {
      // Without versions a later part may follow (syntax first, types later):
      // take the list once the server has been quiet for a while and reports
      // no work in progress.
      while (Date.now() < deadline) {
        const seen = entry;
        const more = await this.#waitUntil(
          () => this.published.get(uri) !== seen,
          Math.min(seen.at + UNVERSIONED_SETTLE_MS, deadline) - Date.now(),
        );
        entry = this.published.get(uri) ?? seen;
        if (more) continue;
        if (this.activeProgress.size === 0) break;
        await this.#waitUntil(() => this.activeProgress.size === 0, deadline - Date.now());
      }
      // Still busy at the deadline: what was published may be only a part.
      if (this.activeProgress.size > 0) {
        return { diagnostics: null, content, pending: this.busyWith() };
      }
    }
    return { diagnostics: entry.diagnostics, content, pending: this.busyWith() };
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
