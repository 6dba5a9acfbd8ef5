// Where the companion finds language servers, and how it installs the ones
// that can be installed safely (exact versions, verified downloads) into the
// language-server cache it shares with the host.
import fs from "node:fs";
import path from "node:path";
import crypto from "node:crypto";
import { spawn } from "node:child_process";
import { IS_WIN, HOME_DIR, LSP_CACHE_DIR, isFile, isExecutableFile } from "./viewer-env.mjs";

// Exact versions: an install must give the same server every time.
export const TYPESCRIPT_PACKAGE = "typescript@5.9.3";
export const NPM_INSTALLS = {
  typescript: {
    packages: [TYPESCRIPT_PACKAGE, "typescript-language-server@5.3.0"],
    timeoutMs: 180_000,
  },
  vue: { packages: [TYPESCRIPT_PACKAGE, "@vue/language-server@2.2.10"], timeoutMs: 180_000 },
  php: { packages: ["intelephense@1.18.5"], timeoutMs: 180_000 },
  sql: { packages: ["@postgres-language-server/cli@0.25.5"], timeoutMs: 120_000 },
};
export const GOPLS_MODULE = "golang.org/x/tools/gopls@v0.20.0";
export const CSHARP_LS_VERSION = "0.28.0";
const GO_INSTALL_TIMEOUT_MS = 240_000;
const RUSTUP_TIMEOUT_MS = 180_000;
const DOTNET_TIMEOUT_MS = 180_000;
export const DEFAULT_INSTALL_TIMEOUT_MS = 150_000;

// Packages that arrive as archives. An archive is extracted only when its
// SHA-256 matches the one pinned here; without a pinned checksum the server is
// not installed automatically at all.
export const ARCHIVE_INSTALLS = {
  lua: {
    name: "lua-language-server",
    sha256: null,
    hint: "Install lua-language-server on the search path.",
  },
  java: {
    name: "Eclipse JDT LS",
    sha256: null,
    hint: "Install jdtls on the search path.",
  },
};
const SHA256_PATTERN = /^[0-9a-f]{64}$/;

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

const exeName = (name) => (IS_WIN ? `${name}.exe` : name);
const nodeBinName = (name) => (IS_WIN ? `${name}.cmd` : name);
const cachePath = (...parts) => path.join(LSP_CACHE_DIR, ...parts);
const cacheNodeBin = (name) => cachePath("node_modules", ".bin", nodeBinName(name));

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

/** Launch command [program, ...args] for a server key without installing anything; null when none is found. */
export function resolveLspCommand(key, rootPath, env) {
  const searchPath = env.PATH ?? "";
  const found = (name) => findExecutable(name, searchPath);
  const first = (...candidates) => candidates.find((c) => c) ?? null;
  let program;
  switch (key) {
    case "typescript":
      program = first(
        isFile(cacheNodeBin("typescript-language-server")) &&
          cacheNodeBin("typescript-language-server"),
        found("typescript-language-server"),
      );
      return program ? [program, "--stdio"] : null;
    case "vue":
      if (
        isFile(cacheNodeBin("vue-language-server")) &&
        isFile(cachePath("node_modules", "typescript", "lib", "typescript.js"))
      ) {
        return [cacheNodeBin("vue-language-server"), "--stdio"];
      }
      return null;
    case "python":
      program = first(
        isFile(cachePath("bin", exeName("ty"))) && cachePath("bin", exeName("ty")),
        found("ty"),
      );
      if (program) return [program, "server"];
      program = found("pyright-langserver");
      return program ? [program, "--stdio"] : null;
    case "php":
      program = first(
        isFile(cacheNodeBin("intelephense")) && cacheNodeBin("intelephense"),
        found("intelephense"),
      );
      if (program) return [program, "--stdio"];
      program = found("phpactor");
      return program ? [program, "language-server"] : null;
    case "java": {
      program = found("jdtls");
      if (program) return [program, "-data", jdtlsDataDir(rootPath)];
      const java = found("java");
      return java ? buildBundledJdtlsCommand(java, rootPath) : null;
    }
    case "rust":
      program = found("rust-analyzer");
      return program ? [program] : null;
    case "csharp":
      program = first(
        isFile(cachePath("bin", exeName("csharp-ls"))) && cachePath("bin", exeName("csharp-ls")),
        found("csharp-ls"),
      );
      return program ? [program] : null;
    case "go":
      program = first(
        isFile(cachePath("bin", exeName("gopls"))) && cachePath("bin", exeName("gopls")),
        found("gopls"),
      );
      return program ? [program] : null;
    case "swift":
      program = found("sourcekit-lsp");
      return program ? [program] : null;
    case "clangd":
      program = first(
        isFile(cachePath("clangd", "bin", exeName("clangd"))) &&
          cachePath("clangd", "bin", exeName("clangd")),
        found("clangd"),
      );
      return program ? [program, "--background-index", "--header-insertion=never"] : null;
    case "gdscript":
      program = found("gdscript-lsp");
      return program ? [program] : null;
    case "lua": {
      const cached = cachePath(
        "luals",
        "extension",
        "server",
        "bin",
        exeName("lua-language-server"),
      );
      program = first(isFile(cached) && cached, found("lua-language-server"));
      return program ? [program] : null;
    }
    case "sql":
      program = first(
        isFile(cacheNodeBin("postgres-language-server")) &&
          cacheNodeBin("postgres-language-server"),
        found("postgres-language-server"),
      );
      if (program) return [program, "lsp-proxy"];
      program = found("sqls");
      if (program) return [program];
      program = found("sql-language-server");
      return program ? [program, "up", "--method", "stdio"] : null;
    default:
      return null;
  }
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
 * and only then extracts it with tar. The downloaded file is always deleted.
 * Answers {ok, error}.
 */
export async function installVerifiedArchive({
  url,
  sha256,
  packageFile,
  destDir,
  tarArgs,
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
  const tar = findExecutable("tar", searchPath);
  if (!curl || !tar) return { ok: false, error: "curl and tar are needed to install this package" };
  fs.mkdirSync(destDir, { recursive: true });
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
    const extracted = await runInstallStep(
      tar,
      [...tarArgs(packageFile), "-C", destDir],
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

async function npmInstall(key, env) {
  const npm = findExecutable("npm", env.PATH ?? "");
  if (!npm) return { note: "npm was not found on the search path." };
  const { packages, timeoutMs } = NPM_INSTALLS[key];
  await runInstallStep(
    npm,
    ["install", "--prefix", LSP_CACHE_DIR, "--no-audit", "--no-fund", ...packages],
    env,
    timeoutMs,
  );
  return {};
}

async function provisionJob(key, env) {
  fs.mkdirSync(cachePath("bin"), { recursive: true });
  const searchPath = env.PATH ?? "";
  switch (key) {
    case "typescript":
    case "vue":
    case "php":
    case "sql":
      return npmInstall(key, env);
    case "go": {
      const go = findExecutable("go", searchPath);
      if (!go) return { note: "go was not found on the search path." };
      await runInstallStep(
        go,
        ["install", GOPLS_MODULE],
        { ...env, GOBIN: cachePath("bin") },
        GO_INSTALL_TIMEOUT_MS,
      );
      return {};
    }
    case "rust": {
      const rustup = findExecutable("rustup", searchPath);
      if (!rustup) return { note: "rustup was not found on the search path." };
      await runInstallStep(rustup, ["component", "add", "rust-analyzer"], env, RUSTUP_TIMEOUT_MS);
      return {};
    }
    case "csharp": {
      const dotnet = findExecutable("dotnet", searchPath);
      if (!dotnet) return { note: "dotnet was not found on the search path." };
      await runInstallStep(
        dotnet,
        [
          "tool",
          "install",
          "--tool-path",
          cachePath("bin"),
          "csharp-ls",
          "--version",
          CSHARP_LS_VERSION,
        ],
        env,
        DOTNET_TIMEOUT_MS,
      );
      return {};
    }
    case "lua":
    case "java": {
      const archive = ARCHIVE_INSTALLS[key];
      return {
        note: `Automatic download of ${archive.name} is disabled: no pinned SHA-256 is known for its package. ${archive.hint}`,
      };
    }
    case "clangd":
      return {
        note: "clangd is not installed automatically; install it with the system package manager.",
      };
    default:
      // python, swift and gdscript: nothing is installed.
      return {};
  }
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
