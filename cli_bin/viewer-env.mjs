// Folders, files and small helpers shared by every part of the companion.
// Computed once at load; the host uses the same folders, so both sides meet
// on the same instance records and the same language-server cache.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import crypto from "node:crypto";
import { fileURLToPath } from "node:url";

export const IS_WIN = process.platform === "win32";
export const HOME_DIR = os.homedir();
export const SCRIPT_DIR = path.dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = path.dirname(SCRIPT_DIR);

function appSupportDir() {
  if (IS_WIN) {
    const local = process.env.LOCALAPPDATA || path.join(HOME_DIR, "AppData", "Local");
    return path.join(local, "Viewer");
  }
  // XDG says relative values are to be ignored.
  const xdg = process.env.XDG_DATA_HOME;
  const base = xdg && path.isAbsolute(xdg) ? xdg : path.join(HOME_DIR, ".local", "share");
  return path.join(base, "Viewer");
}

export const APP_SUPPORT_DIR = appSupportDir();
export const DAEMON_FILE = path.join(APP_SUPPORT_DIR, "daemon.json");
export const INSTANCES_DIR = path.join(APP_SUPPORT_DIR, "instances");
/** Forwarding pages of browser-mode windows, "page-<pid>.html", readable by this user only. */
export const PAGES_DIR = path.join(APP_SUPPORT_DIR, "pages");
export const LAST_MCP_CLIENT_FILE = path.join(APP_SUPPORT_DIR, "last_mcp_client.json");
export const LSP_CACHE_DIR = HOME_DIR
  ? path.join(HOME_DIR, ".viewer", "lsp")
  : path.join(APP_SUPPORT_DIR, "lsp");

/** File beside the launchers in which the host that wrote them names its own executable. */
export const HOST_PATH_FILE = path.join(SCRIPT_DIR, "host_path.txt");

/** Header that carries a window's control token on every control request. */
export const CONTROL_TOKEN_HEADER = "X-Viewer-Token";

/** A leading "~" followed by the end, "/" or "\" becomes the home folder. */
export function expandHome(p) {
  const text = p == null ? "" : String(p);
  if (text === "~") return HOME_DIR;
  if (text.startsWith("~/") || text.startsWith("~\\")) return HOME_DIR + text.slice(1);
  return text;
}

/** Expands "~" and makes the path absolute against the current folder. */
export function resolveUserPath(p) {
  return path.resolve(expandHome(p));
}

export function isDirectory(p) {
  try {
    return fs.statSync(p).isDirectory();
  } catch {
    return false;
  }
}

export function isFile(p) {
  try {
    return fs.statSync(p).isFile();
  } catch {
    return false;
  }
}

/** A file that may be run: on Windows any file, elsewhere one with execute permission. */
export function isExecutableFile(p) {
  try {
    if (!fs.statSync(p).isFile()) return false;
    if (!IS_WIN) fs.accessSync(p, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

/**
 * Writes the whole file through a temporary file in the same folder and a
 * rename, so a reader never sees half of it.
 */
export function writeFileAtomic(target, data, mode = 0o644) {
  const dir = path.dirname(target);
  fs.mkdirSync(dir, { recursive: true });
  const tmp = path.join(
    dir,
    `.${path.basename(target)}.${process.pid}.${crypto.randomBytes(6).toString("hex")}.tmp`,
  );
  try {
    fs.writeFileSync(tmp, data, { mode });
    fs.renameSync(tmp, target);
  } catch (err) {
    try {
      fs.unlinkSync(tmp);
    } catch {
      // The temporary file may never have been created.
    }
    throw err;
  }
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export function errorMessage(err) {
  if (err instanceof Error) return err.message;
  return String(err);
}
