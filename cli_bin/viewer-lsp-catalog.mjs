// Where the companion finds language servers, and how it installs the ones
// that can be installed safely (exact versions, verified downloads) into the
// language-server cache it shares with the host.
import fs from "node:fs";
import path from "node:path";
import crypto from "node:crypto";
import { spawn, spawnSync } from "node:child_process";
import { IS_WIN, HOME_DIR, LSP_CACHE_DIR, isFile, isExecutableFile } from "./viewer-env.mjs";

// The catalogue shared with the host (which compiles the same file in): for
// each server key, where its server is found, in order, and how it is installed
// into the cache. Versions are exact; downloads carry a pinned SHA-256.
export const LSP_SERVERS = JSON.parse(
  fs.readFileSync(new URL("./viewer-lsp-servers.json", import.meta.url), "utf8"),
).servers;
export const DEFAULT_INSTALL_TIMEOUT_MS = 150_000;
const SHA256_PATTERN = /^[0-9a-f]{64}$/;

// The companion calls the C/C++ server "clangd"; the catalogue (and the host) "cpp".
const CATALOGUE_KEYS = { clangd: "cpp" };
// The host asks clangd for errors only in its log; the companion leaves clangd's default.
const COMPANION_DROPPED_ARGS = { clangd: ["--log=error"] };
// Installations the companion leaves to the window (which reports them to the user).
const COMPANION_SKIPPED_INSTALLS = new Set(["python"]);

/** The catalogue entry of a companion server key; null when there is none. */
export function catalogueEntry(key) {
  return LSP_SERVERS[CATALOGUE_KEYS[key] ?? key] ?? null;
}

// ---------------------------------------------------------------------------
// Search path

/** Folders searched before PATH, in order. */
export function lspToolFolders() {
  if (IS_WIN) {
    const programFiles = process.env.ProgramFiles || "C:\\Program Files";
    const appData = process.env.APPDATA || path.join(HOME_DIR, "AppData", "Roaming");
    const localAppData = process.env.LOCALAPPDATA || path.join(HOME_DIR, "AppData", "Local");
    return [
      path.join(LSP_CACHE_DIR, "bin"),
      path.join(LSP_CACHE_DIR, "node_modules", ".bin"),
      path.join(programFiles, "nodejs"),
      path.join(appData, "npm"),
      path.join(localAppData, "Volta", "bin"),
      path.join(localAppData, "Microsoft", "WinGet", "Links"),
      path.join(HOME_DIR, ".local", "bin"),
      path.join(HOME_DIR, "go", "bin"),
      path.join(HOME_DIR, ".cargo", "bin"),
      path.join(HOME_DIR, ".dotnet", "tools"),
      path.join(programFiles, "LLVM", "bin"),
    ];
  }
  return [
    path.join(LSP_CACHE_DIR, "bin"),
    path.join(LSP_CACHE_DIR, "node_modules", ".bin"),
    path.join(HOME_DIR, ".local", "bin"),
    path.join(HOME_DIR, "go", "bin"),
    path.join(HOME_DIR, ".cargo", "bin"),
    path.join(HOME_DIR, ".dotnet", "tools"),
    "/usr/local/go/bin",
  ];
}

/** The process environment with the tool folders in front of PATH. */
export function enrichedEnv() {
  const env = { ...process.env };
  const current = env.PATH ?? env.Path ?? "";
  const joined = [...lspToolFolders(), ...current.split(path.delimiter)]
    .filter((p) => p !== "")
    .join(path.delimiter);
  env.PATH = joined;
  if (IS_WIN) env.Path = joined;
  return env;
}

/** First executable called name in the folders of searchPath; null when none. */
export function findExecutable(name, searchPath) {
  const suffixes = IS_WIN ? [".exe", ".cmd", ".bat", ""] : [""];
  for (const dir of String(searchPath ?? "").split(path.delimiter)) {
    if (!dir) continue;
    for (const suffix of suffixes) {
      const candidate = path.join(dir, name + suffix);
      if (isExecutableFile(candidate)) return candidate;
    }
  }
  return null;
}

const cachePath = (...parts) => path.join(LSP_CACHE_DIR, ...parts);

// ---------------------------------------------------------------------------
// Java

function sha256Hex(text) {
  return crypto.createHash("sha256").update(text).digest("hex");
}

/** Per-project JDT LS workspace folder, created before use. */
export function jdtlsDataDir(rootPath) {
  const key = sha256Hex(rootPath || process.cwd()).slice(0, 12);
  const dir = cachePath("jdtls-mcp-data", key);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

/** The JDT LS in the cache started through java, or null when it is not there. */
export function buildBundledJdtlsCommand(java, rootPath) {
  let serverDir = cachePath("jdtls");
  const nested = path.join(serverDir, "extension", "server");
  try {
    if (fs.statSync(path.join(nested, "plugins")).isDirectory()) serverDir = nested;
  } catch {
    // The package was extracted without the extension wrapper.
  }
  let launcher;
  try {
    launcher = fs
      .readdirSync(path.join(serverDir, "plugins"))
      .sort()
      .find((name) => name.startsWith("org.eclipse.equinox.launcher_") && name.endsWith(".jar"));
  } catch {
    return null;
  }
  if (!launcher) return null;
  return [
    java,
    "-Declipse.application=org.eclipse.jdt.ls.core.id1",
    "-Dosgi.bundles.defaultStartLevel=4",
    "-Declipse.product=org.eclipse.jdt.ls.core.product",
    "-Dlog.level=ERROR",
    "-Xmx1G",
    "--add-modules=ALL-SYSTEM",
    "--add-opens",
    "java.base/java.util=ALL-UNNAMED",
    "--add-opens",
    "java.base/java.lang=ALL-UNNAMED",
    "-jar",
    path.join(serverDir, "plugins", launcher),
    "-configuration",
    path.join(
      serverDir,
      IS_WIN ? "config_win" : process.platform === "darwin" ? "config_mac" : "config_linux",
    ),
    "-data",
    jdtlsDataDir(rootPath),
  ];
}

// ---------------------------------------------------------------------------
// Resolution

/**
 * A catalogue path under the cache as this system names it: on Windows npm's
 * launchers end in ".cmd" and programs in ".exe".
 */
function cacheFile(rel) {
  const file = cachePath(...rel.split("/"));
  if (!IS_WIN) return file;
  if (rel.startsWith("node_modules/.bin/")) return `${file}.cmd`;
  return path.extname(rel) ? file : `${file}.exe`;
}

function commandFor(key, program, args, rootPath) {
  const dropped = COMPANION_DROPPED_ARGS[key] ?? [];
  return [
    program,
    ...(args ?? [])
      .filter((arg) => !dropped.includes(arg))
      .map((arg) => (arg === "{jdtlsData}" ? jdtlsDataDir(rootPath) : arg)),
  ];
}

/** Launch command [program, ...args] for a server key without installing anything; null when none is found. */
export function resolveLspCommand(key, rootPath, env) {
  const entry = catalogueEntry(key);
  if (!entry) return null;
  const searchPath = env.PATH ?? "";
  for (const step of entry.find) {
    if (step.cache !== undefined) {
      const file = cacheFile(step.cache);
      if (isFile(file) && (step.requires ?? []).every((rel) => isFile(cacheFile(rel)))) {
        return commandFor(key, file, step.args, rootPath);
      }
    } else if (step.path !== undefined) {
      const program = findExecutable(step.path, searchPath);
      // A rustup proxy without the rust-analyzer component is on the path but cannot run.
      if (program && (key !== "rust" || probeRuns(program, env).ok)) {
        return commandFor(key, program, step.args, rootPath);
      }
    } else if (step.jdtlsBundle !== undefined) {
      const java = findExecutable("java", searchPath);
      const command = java ? buildBundledJdtlsCommand(java, rootPath) : null;
      if (command) return command;
    }
    // A project's own server is the window's choice; listening servers are
    // probed by the pool before it resolves.
  }
  return null;
}

const PROBE_TIMEOUT_MS = 15_000;

/**
 * Whether the program answers "--version"; {ok, stderr} with the last of its
 * error output when it does not.
 * @param {string} program
 * @param {NodeJS.ProcessEnv} env
 */
export function probeRuns(program, env) {
  const result = spawnSync(program, ["--version"], {
    env,
    encoding: "utf8",
    timeout: PROBE_TIMEOUT_MS,
    windowsHide: true,
    stdio: ["ignore", "ignore", "pipe"],
  });
  const stderr = String(result.stderr ?? "")
    .trim()
    .slice(-1000);
  return { ok: result.status === 0, stderr };
}

// ---------------------------------------------------------------------------
// Installation

/**
 * Runs one installer step with output ignored. Resolves true on exit code 0;
 * false when it cannot start, fails, or outlives timeoutMs (it is then stopped).
 */
export function runInstallStep(program, args, env, timeoutMs = DEFAULT_INSTALL_TIMEOUT_MS) {
  return new Promise((resolve) => {
    let child;
    try {
      child = spawn(program, args, {
        env,
        stdio: "ignore",
        windowsHide: true,
        shell: IS_WIN && /\.(cmd|bat)$/i.test(program),
      });
    } catch {
      resolve(false);
      return;
    }
    let settled = false;
    const settle = (ok) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(ok);
    };
    const timer = setTimeout(() => {
      try {
        child.kill("SIGTERM");
      } catch {
        // Already gone.
      }
      settle(false);
    }, timeoutMs);
    child.once("error", () => settle(false));
    child.once("exit", (code) => settle(code === 0));
  });
}

function sha256OfFile(file) {
  return new Promise((resolve, reject) => {
    const hash = crypto.createHash("sha256");
    fs.createReadStream(file)
      .on("data", (chunk) => hash.update(chunk))
      .on("error", reject)
      .on("end", () => resolve(hash.digest("hex")));
  });
}

/**
 * Downloads an archive with curl, checks its SHA-256 against the pinned one,
 * and only then unpacks it with extract.tool and extract.args ("{file}" and
 * "{dest}" filled in). The downloaded file is always deleted; on a mismatch the
 * destination is not even created. Answers {ok, error}.
 */
export async function installVerifiedArchive({
  url,
  sha256,
  packageFile,
  destDir,
  extract,
  env,
  curlMaxTimeSec = 60,
  downloadTimeoutMs = 75_000,
  extractTimeoutMs = 45_000,
}) {
  if (typeof sha256 !== "string" || !SHA256_PATTERN.test(sha256)) {
    return { ok: false, error: "no pinned SHA-256 for this package" };
  }
  const searchPath = env.PATH ?? "";
  const curl = findExecutable("curl", searchPath);
  const unpacker = findExecutable(extract.tool, searchPath);
  if (!curl || !unpacker) {
    return { ok: false, error: `curl and ${extract.tool} are needed to install this package` };
  }
  try {
    const downloaded = await runInstallStep(
      curl,
      ["-fsSL", "--max-time", String(curlMaxTimeSec), url, "-o", packageFile],
      env,
      downloadTimeoutMs,
    );
    if (!downloaded) return { ok: false, error: "download failed" };
    const actual = await sha256OfFile(packageFile);
    if (actual !== sha256) return { ok: false, error: `checksum mismatch (got ${actual})` };
    fs.mkdirSync(destDir, { recursive: true });
    const extracted = await runInstallStep(
      unpacker,
      extract.args.map((arg) =>
        arg.replaceAll("{file}", packageFile).replaceAll("{dest}", destDir),
      ),
      env,
      extractTimeoutMs,
    );
    return extracted ? { ok: true } : { ok: false, error: "extraction failed" };
  } catch (err) {
    return { ok: false, error: err instanceof Error ? err.message : String(err) };
  } finally {
    try {
      fs.unlinkSync(packageFile);
    } catch {
      // Nothing was downloaded.
    }
  }
}

const fillCache = (text) => text.replaceAll("{cache}", LSP_CACHE_DIR);

async function provisionJob(key, env) {
  fs.mkdirSync(cachePath("bin"), { recursive: true });
  const entry = catalogueEntry(key);
  const install = entry?.install;
  if (CATALOGUE_KEYS[key] === "cpp") {
    return {
      note: "clangd is not installed automatically; install it with the system package manager.",
    };
  }
  if (!install || COMPANION_SKIPPED_INSTALLS.has(key)) return {};
  const searchPath = env.PATH ?? "";
  for (const tool of install.needs ?? []) {
    if (!findExecutable(tool, searchPath))
      return { note: `${tool} was not found on the search path.` };
  }
  if (install.download) {
    const d = install.download;
    const result = await installVerifiedArchive({
      url: d.url,
      sha256: d.sha256,
      packageFile: cachePath(d.file),
      destDir: cachePath(d.dest),
      extract: d.extract,
      env,
      curlMaxTimeSec: d.curlMaxTimeSec,
      downloadTimeoutMs: d.downloadTimeoutMs,
      extractTimeoutMs: d.extractTimeoutMs,
    });
    if (result.ok) {
      for (const exe of d.executables ?? []) {
        try {
          fs.chmodSync(path.join(cachePath(d.dest), ...exe.split("/")), 0o755);
        } catch {
          // The package did not hold it; the next resolution says so.
        }
      }
      return {};
    }
    return {
      note: `Automatic installation of the ${key} language server failed: ${result.error}.`,
    };
  }
  const tool = findExecutable(install.tool, searchPath);
  if (!tool) return { note: `${install.tool} was not found on the search path.` };
  const extraEnv = Object.fromEntries(
    Object.entries(install.env ?? {}).map(([name, value]) => [name, fillCache(value)]),
  );
  await runInstallStep(
    tool,
    install.args.map(fillCache),
    { ...env, ...extraEnv },
    install.timeoutMs ?? DEFAULT_INSTALL_TIMEOUT_MS,
  );
  if (key === "rust") {
    const analyzer = findExecutable("rust-analyzer", searchPath);
    const probe = analyzer ? probeRuns(analyzer, env) : { ok: false, stderr: "" };
    if (!probe.ok) {
      return {
        note: `"rustup component add rust-analyzer" did not make rust-analyzer runnable${probe.stderr ? `: ${probe.stderr}` : "."}`,
      };
    }
  }
  return {};
}

/** Running provisioning jobs by server key; concurrent callers share one job. */
export const mcpInstallLocks = new Map();

/**
 * Installs the server for key into the cache when it can be installed.
 * Answers {note} with a reason for the user when nothing could be attempted.
 */
export function autoProvisionLspIfMissing(key, env) {
  const running = mcpInstallLocks.get(key);
  if (running) return running;
  const job = provisionJob(key, env)
    .catch((err) => ({ note: err instanceof Error ? err.message : String(err) }))
    .finally(() => mcpInstallLocks.delete(key));
  mcpInstallLocks.set(key, job);
  return job;
}
