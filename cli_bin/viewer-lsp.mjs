// Headless language-server client for the companion's code-intelligence
// tools: one pooled client per (project root, server), started on first use
// and retired after five idle minutes.
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { spawn } from "node:child_process";
import { fileURLToPath, pathToFileURL } from "node:url";
import { IS_WIN, HOME_DIR, LSP_CACHE_DIR, sleep } from "./viewer-env.mjs";
import {
  enrichedEnv,
  resolveLspCommand,
  autoProvisionLspIfMissing,
} from "./viewer-lsp-catalog.mjs";

export const DEFAULT_REQUEST_TIMEOUT_MS = 15_000;
export const INITIALIZE_TIMEOUT_MS = 20_000;
export const IDLE_RETIRE_MS = 5 * 60_000;
export const DID_OPEN_SETTLE_MS = 120;
export const DID_CHANGE_SETTLE_MS = 80;
export const PUSH_DIAGNOSTICS_WAIT_MS = 1800;
export const PULL_DIAGNOSTICS_TIMEOUT_MS = 6000;
export const UNPUBLISHED_DIAGNOSTICS_WAIT_MS = 350;
export const GDSCRIPT_PORTS = [6005, 6008];
export const TCP_PROBE_TIMEOUT_MS = 350;
// A header block that grows past this without its terminator is garbage.
const MAX_HEADER_BYTES = 64 * 1024;

const SUPPORTED_LANGUAGES =
  "Go, TypeScript/JS/React, Python, PHP, Java, Rust, C#, Swift, C/C++, GDScript, Lua, SQL";

const LANGUAGE_TABLE = [
  [[".ts", ".mts", ".cts"], "typescript", "typescript"],
  [[".tsx"], "typescript", "typescriptreact"],
  [[".js", ".mjs", ".cjs"], "typescript", "javascript"],
  [[".jsx"], "typescript", "javascriptreact"],
  [[".vue"], "vue", "vue"],
  [[".py", ".pyi", ".pyw"], "python", "python"],
  [[".php", ".phtml", ".ctp", ".inc", ".module"], "php", "php"],
  [[".java"], "java", "java"],
  [[".rs"], "rust", "rust"],
  [[".cs", ".csx"], "csharp", "csharp"],
  [[".go"], "go", "go"],
  [[".swift"], "swift", "swift"],
  [[".c"], "clangd", "c"],
  [
    [".h", ".cc", ".cpp", ".cxx", ".hpp", ".hxx", ".hh", ".tpp", ".ipp", ".ixx", ".cppm", ".ino"],
    "clangd",
    "cpp",
  ],
  [[".gd"], "gdscript", "gdscript"],
  [[".lua", ".luau"], "lua", "lua"],
  [[".sql", ".ddl", ".dml", ".pgsql", ".psql", ".mysql"], "sql", "sql"],
];
const LANGUAGE_BY_EXTENSION = new Map();
for (const [exts, serverKey, languageId] of LANGUAGE_TABLE) {
  for (const ext of exts) LANGUAGE_BY_EXTENSION.set(ext, { serverKey, languageId });
}

/** {serverKey, languageId} for a file, or null when no server covers it. */
export function detectLanguageAndServer(filePath) {
  const base = path.basename(filePath).toLowerCase();
  if (base === "artisan") return { serverKey: "php", languageId: "php" };
  return LANGUAGE_BY_EXTENSION.get(path.extname(base)) ?? null;
}

export function pathToUri(p) {
  return pathToFileURL(p).href;
}

export function fileUriToPath(uri) {
  const text = String(uri ?? "");
  if (!text.startsWith("file://")) return text;
  try {
    return fileURLToPath(text);
  } catch {
    const rest = text.slice("file://".length);
    try {
      return decodeURIComponent(rest);
    } catch {
      return rest;
    }
  }
}

/** Path relative to root when inside it, else the path with the home folder shown as "~". */
export function formatDisplayPath(root, p) {
  const rel = path.relative(root, p);
  if (!rel.startsWith("..") && !path.isAbsolute(rel)) return rel;
  return HOME_DIR ? p.replace(HOME_DIR, "~") : p;
}

// ---------------------------------------------------------------------------
// Positions, locations, hover

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

function numberOrNull(v) {
  if (typeof v === "number") return Number.isFinite(v) ? v : null;
  if (typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v))) return Number(v);
  return null;
}

function firstNonBlankColumn(line) {
  const m = /\S/.exec(line);
  return m ? m.index : 0;
}

/**
 * 0-based {line0, char0} of a query: the symbol hint on or nearest to the
 * wanted line when given, else the given column, else the line's first
 * non-blank column.
 */
export function resolvePositionInContent(content, line, column, symbol) {
  const lines = String(content ?? "").split("\n");
  const requested = numberOrNull(line);
  const lineNumber = requested !== null && Math.trunc(requested) !== 0 ? Math.trunc(requested) : 1;
  const wanted = Math.min(Math.max(lineNumber - 1, 0), lines.length - 1);

  const hint = typeof symbol === "string" ? symbol.trim() : "";
  if (hint !== "") {
    const escaped = escapeRegExp(hint);
    const pattern = /^[\p{L}\p{N}_]+$/u.test(hint)
      ? new RegExp(`(?<![\\p{L}\\p{N}_])${escaped}(?![\\p{L}\\p{N}_])`, "u")
      : new RegExp(`(?<![\\p{L}\\p{N}_$])${escaped}(?![\\p{L}\\p{N}_$])`, "u");
    let best = null;
    lines.forEach((text, index) => {
      const m = pattern.exec(text);
      if (!m) return;
      if (best === null || Math.abs(index - wanted) < Math.abs(best.line0 - wanted))
        best = { line0: index, char0: m.index };
    });
    if (best) return best;
    const plain = lines.findIndex((text) => text.includes(hint));
    if (plain >= 0) return { line0: plain, char0: lines[plain].indexOf(hint) };
  }

  const text = lines[wanted];
  const col = numberOrNull(column);
  if (col !== null)
    return { line0: wanted, char0: Math.min(Math.max(Math.trunc(col) - 1, 0), text.length) };
  return { line0: wanted, char0: firstNonBlankColumn(text) };
}

/** Location and LocationLink results as a list of {uri, range}. */
export function normalizeLocations(raw) {
  if (raw == null) return [];
  const items = Array.isArray(raw) ? raw : [raw];
  const out = [];
  for (const item of items) {
    if (!item || typeof item !== "object") continue;
    if (item.uri && item.range) out.push(item);
    else if (item.targetUri && (item.targetSelectionRange || item.targetRange)) {
      out.push({ uri: item.targetUri, range: item.targetSelectionRange || item.targetRange });
    }
  }
  return out;
}

export function extractHoverText(hover) {
  if (!hover || hover.contents == null) return "";
  const contents = hover.contents;
  if (typeof contents === "string") return contents.trim();
  if (Array.isArray(contents)) {
    return contents
      .map((part) =>
        typeof part === "string" ? part : part && typeof part.value === "string" ? part.value : "",
      )
      .filter((part) => part.trim() !== "")
      .join("\n\n")
      .trim();
  }
  if (typeof contents === "object" && typeof contents.value === "string")
    return contents.value.trim();
  return "";
}

// ---------------------------------------------------------------------------
// Client

const liveClients = new Set();

export class HeadlessLspClient {
  /**
   * @param {string} rootPath project root
   * @param {string} serverKey catalogue key
   * @param {string[]} command [program, ...args], or ["tcp://", "host:port"]
   * @param {object} env environment of the server process
   */
  constructor(rootPath, serverKey, command, env) {
    this.rootPath = rootPath;
    this.serverKey = serverKey;
    this.command = command;
    this.env = env;
    this.proc = null;
    this.socket = null;
    this.buffer = Buffer.alloc(0);
    this.seq = 0;
    this.pending = new Map();
    this.openDocs = new Map();
    this.latestDiagnostics = new Map();
    this.diagWaiters = new Map();
    this.serverCapabilities = {};
    this.idleTimer = null;
    this.dead = false;
  }

  /** Starts the process or opens the connection; resolves once it is running. */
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
      proc.stdout.on("data", (chunk) => this.#onData(chunk));
      proc.stdin.on("error", () => this.#markDead());
      proc.once("error", (err) => {
        this.#markDead();
        reject(err);
      });
      proc.once("exit", () => this.#markDead());
      proc.once("spawn", () => resolve());
    });
  }

  #connect(address) {
    return new Promise((resolve, reject) => {
      const at = address.lastIndexOf(":");
      const socket = net.connect({
        host: address.slice(0, at),
        port: Number(address.slice(at + 1)),
      });
      this.socket = socket;
      socket.on("data", (chunk) => this.#onData(chunk));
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
    const body = Buffer.from(JSON.stringify(message), "utf8");
    const frame = Buffer.concat([
      Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, "ascii"),
      body,
    ]);
    try {
      if (this.socket) this.socket.write(frame);
      else this.proc.stdin.write(frame);
    } catch {
      this.#markDead();
    }
  }

  #onData(chunk) {
    this.buffer = this.buffer.length === 0 ? chunk : Buffer.concat([this.buffer, chunk]);
    for (;;) {
      const headerEnd = this.buffer.indexOf("\r\n\r\n");
      if (headerEnd < 0) {
        if (this.buffer.length > MAX_HEADER_BYTES) this.buffer = Buffer.alloc(0);
        return;
      }
      const header = this.buffer.subarray(0, headerEnd).toString("latin1");
      const m = /content-length:\s*(\d+)/i.exec(header);
      if (!m) {
        this.buffer = this.buffer.subarray(headerEnd + 4);
        continue;
      }
      const length = Number(m[1]);
      const bodyStart = headerEnd + 4;
      if (this.buffer.length < bodyStart + length) return;
      const body = this.buffer.subarray(bodyStart, bodyStart + length).toString("utf8");
      this.buffer = this.buffer.subarray(bodyStart + length);
      let message;
      try {
        message = JSON.parse(body);
      } catch {
        continue;
      }
      this.#onMessage(message);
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

// ---------------------------------------------------------------------------
// Pool

/** "root::serverKey" → promise of a started, initialized client. */
export const lspPool = new Map();

function probeTcp(host, port, timeoutMs) {
  return new Promise((resolve) => {
    const socket = net.connect({ host, port });
    const done = (ok) => {
      clearTimeout(timer);
      socket.destroy();
      resolve(ok);
    };
    const timer = setTimeout(() => done(false), timeoutMs);
    socket.once("connect", () => done(true));
    socket.once("error", () => done(false));
  });
}

async function createClient(rootPath, serverKey) {
  const env = enrichedEnv();
  let command = null;
  if (serverKey === "gdscript") {
    for (const port of GDSCRIPT_PORTS) {
      if (await probeTcp("127.0.0.1", port, TCP_PROBE_TIMEOUT_MS)) {
        command = ["tcp://", `127.0.0.1:${port}`];
        break;
      }
    }
  }
  if (!command) command = resolveLspCommand(serverKey, rootPath, env);
  if (!command) {
    const { note } = await autoProvisionLspIfMissing(serverKey, env);
    command = resolveLspCommand(serverKey, rootPath, enrichedEnv());
    if (!command) {
      const message =
        `Language server binary for '${serverKey}' could not be provisioned automatically ` +
        `(please ensure runtime toolchain for ${serverKey} is installed).`;
      throw new Error(note ? `${message} ${note}` : message);
    }
  }
  const client = new HeadlessLspClient(rootPath, serverKey, command, env);
  try {
    await client.start();
    await client.initialize();
  } catch (err) {
    client.dispose();
    throw err;
  }
  return client;
}

/** The pooled client for the file's language in the project: {client, languageId, serverKey}. */
export async function getProjectLspClient(rootPath, filePath) {
  const detected = detectLanguageAndServer(filePath);
  if (!detected) {
    throw new Error(
      `Unsupported file language for semantic LSP query: ${path.basename(filePath)} (supported: ${SUPPORTED_LANGUAGES})`,
    );
  }
  const { serverKey, languageId } = detected;
  const key = `${rootPath}::${serverKey}`;
  for (;;) {
    const existing = lspPool.get(key);
    if (existing) {
      try {
        const client = await existing;
        if (!client.dead) return { client, languageId, serverKey };
      } catch {
        // A failed creation is replaced below.
      }
      if (lspPool.get(key) === existing) lspPool.delete(key);
      continue;
    }
    const creation = createClient(rootPath, serverKey);
    lspPool.set(key, creation);
    try {
      const client = await creation;
      return { client, languageId, serverKey };
    } catch (err) {
      if (lspPool.get(key) === creation) lspPool.delete(key);
      throw err;
    }
  }
}

/** Stops every server the companion started. Synchronous, so it can run on exit. */
export function disposeAllLspClients() {
  for (const client of [...liveClients]) client.dispose();
  lspPool.clear();
}
