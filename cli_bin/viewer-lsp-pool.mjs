// The pool of language-server clients: one per (project root, server),
// chosen by the file's language, created on first use (provisioning the
// server when it is missing) and shared by concurrent tool calls.
import net from "node:net";
import path from "node:path";
import {
  enrichedEnv,
  resolveLspCommand,
  autoProvisionLspIfMissing,
} from "./viewer-lsp-catalog.mjs";
import { HeadlessLspClient, disposeLiveClients } from "./viewer-lsp-client.mjs";

export const GDSCRIPT_PORTS = [6005, 6008];
export const TCP_PROBE_TIMEOUT_MS = 350;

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
    throw client.describeFailure(err);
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
  disposeLiveClients();
  lspPool.clear();
}
