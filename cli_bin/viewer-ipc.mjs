// Finding, starting and calling viewer windows over their loopback servers.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { spawn } from "node:child_process";
import { pathToFileURL } from "node:url";
import {
  IS_WIN,
  HOME_DIR,
  SCRIPT_DIR,
  REPO_ROOT,
  DAEMON_FILE,
  INSTANCES_DIR,
  PAGES_DIR,
  HOST_PATH_FILE,
  CONTROL_TOKEN_HEADER,
  resolveUserPath,
  isDirectory,
  isFile,
  isExecutableFile,
  sleep,
} from "./viewer-env.mjs";

export const DEFAULT_IPC_TIMEOUT_MS = 2500;
export const DAEMON_PING_TIMEOUT_MS = 800;
export const INSTANCE_PING_TIMEOUT_MS = 600;
export const STARTUP_WAIT_MS = 8000;
export const STARTUP_POLL_MS = 140;
// "/open" may start a new window and wait up to 5 s for it; "/walkthrough" may
// additionally forward the tour with a 3 s time-out. The default time-out would
// report a failure for a request the window is still carrying out.
export const OPEN_TIMEOUT_MS = 10000;
export const WALKTHROUGH_TIMEOUT_MS = 15000;
// How long a browser-mode window may take to show a folder it was just handed.
export const PAGE_LOOKUP_MS = 3000;

const HOST_EXECUTABLE = "vantle-app";

function parseJsonObject(text) {
  try {
    const value = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

/**
 * One request to 127.0.0.1:port. Resolves {status, json}; json is {} when the
 * body is empty or not a JSON object. Rejects with "IPC request timeout" after
 * timeoutMs and with the socket error on connection failures.
 */
export function httpJsonRequest(
  port,
  method,
  pathName,
  body,
  timeoutMs = DEFAULT_IPC_TIMEOUT_MS,
  controlToken,
) {
  return new Promise((resolve, reject) => {
    /** @type {import("node:http").OutgoingHttpHeaders} */
    const headers = {};
    let payload = null;
    if (body !== undefined && body !== null) {
      payload = Buffer.from(JSON.stringify(body), "utf8");
      headers["Content-Type"] = "application/json; charset=utf-8";
      headers["Content-Length"] = payload.length;
    }
    if (controlToken) headers[CONTROL_TOKEN_HEADER] = controlToken;

    let done = false;
    const finish = (err, value) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (err) reject(err);
      else resolve(value);
    };
    const req = http.request(
      { host: "127.0.0.1", port, method, path: pathName, headers, agent: false },
      (res) => {
        const chunks = [];
        res.on("data", (chunk) => chunks.push(chunk));
        res.on("end", () =>
          finish(null, {
            status: res.statusCode || 500,
            json: parseJsonObject(Buffer.concat(chunks).toString("utf8")),
          }),
        );
        res.on("error", (err) => finish(err));
      },
    );
    const timer = setTimeout(() => {
      finish(new Error("IPC request timeout"));
      req.destroy();
    }, timeoutMs);
    req.on("error", (err) => finish(err));
    req.end(payload ?? undefined);
  });
}

/** Reads a window record; answers {port, controlToken, pid} (pid 0 when missing) or null. */
export function readWindowRecord(file) {
  try {
    const record = JSON.parse(fs.readFileSync(file, "utf8"));
    if (!record || typeof record !== "object") return null;
    const port = record.port;
    if (typeof port !== "number" || !Number.isFinite(port) || port <= 0) return null;
    const controlToken = typeof record.controlToken === "string" ? record.controlToken : "";
    const pid = Number.isSafeInteger(record.pid) && record.pid > 0 ? record.pid : 0;
    return { port, controlToken, pid };
  } catch {
    return null;
  }
}

/** The readable records of "instances". */
function instanceRecords() {
  let names = [];
  try {
    names = fs.readdirSync(INSTANCES_DIR);
  } catch {
    return [];
  }
  return names
    .filter((name) => name.endsWith(".json"))
    .map((name) => readWindowRecord(path.join(INSTANCES_DIR, name)))
    .filter((record) => record !== null);
}

/** The window's answer to "/ping", or null when it gives none or refuses. */
async function pingWindow(window, timeoutMs) {
  try {
    const { status, json } = await httpJsonRequest(
      window.port,
      "GET",
      "/ping",
      null,
      timeoutMs,
      window.controlToken,
    );
    return status === 200 && json.ok === true ? json : null;
  } catch {
    return null;
  }
}

async function answersPing(window, timeoutMs) {
  return (await pingWindow(window, timeoutMs)) !== null;
}

/**
 * A live window for control requests: the one in "daemon.json", else the
 * first instance record that answers "/ping". Answers {port, controlToken} or null.
 */
export async function getRunningDaemon() {
  const daemon = readWindowRecord(DAEMON_FILE);
  if (daemon && (await answersPing(daemon, DAEMON_PING_TIMEOUT_MS))) return daemon;

  for (const record of instanceRecords()) {
    if (await answersPing(record, INSTANCE_PING_TIMEOUT_MS)) return record;
  }
  return null;
}

function samePath(a, b) {
  if (path.resolve(a) === path.resolve(b)) return true;
  try {
    return fs.realpathSync(a) === fs.realpathSync(b);
  } catch {
    return false;
  }
}

/** What a user is told about a window whose page only a browser shows. */
export function browserPageNotice(pageUrl) {
  return `The window has no display of its own: open ${pageUrl} in a browser on this machine.`;
}

/**
 * The page of the window that shows the folder when that window runs in
 * browser mode (it has no display of its own), as a file: URL; null when a
 * window with a display shows it or none does in time. The file forwards to
 * the page's address, which carries the window's bridge token; it is readable
 * by this user only, so naming it keeps the token itself out of terminals and
 * agent transcripts.
 */
export async function browserPageShowing(folder, waitMs = PAGE_LOOKUP_MS) {
  const deadline = Date.now() + waitMs;
  for (;;) {
    let browserWindows = 0;
    for (const record of instanceRecords()) {
      const page = path.join(PAGES_DIR, `page-${record.pid}.html`);
      const inBrowser = record.pid > 0 && isFile(page);
      if (inBrowser) browserWindows++;
      const shown = (await pingWindow(record, INSTANCE_PING_TIMEOUT_MS))?.rootPath;
      if (typeof shown !== "string" || shown === "" || !samePath(shown, folder)) continue;
      return inBrowser ? pathToFileURL(page).href : null;
    }
    // A browser-mode window may still be taking the folder over.
    if (browserWindows === 0 || Date.now() >= deadline) return null;
    await sleep(STARTUP_POLL_MS);
  }
}

export async function getRunningDaemonPort() {
  const daemon = await getRunningDaemon();
  return daemon ? daemon.port : null;
}

function readHostPathFile() {
  try {
    return fs.readFileSync(HOST_PATH_FILE, "utf8").trim();
  } catch {
    return "";
  }
}

function windowsAppCandidates() {
  const env = process.env;
  const programW6432 = env.ProgramW6432 || "C:\\Program Files";
  const programFiles = env.ProgramFiles || "C:\\Program Files";
  const localAppData = env.LOCALAPPDATA || path.join(HOME_DIR, "AppData", "Local");
  const parent = path.dirname(SCRIPT_DIR);
  return [
    env.VANTLE_APP_PATH,
    env.SORWICK_APP_PATH,
    env.VIEWER_APP_PATH,
    readHostPathFile(),
    path.join(parent, "Vantle.exe"),
    path.join(parent, "Sorwick.exe"),
    path.join(parent, "Viewer.exe"),
    path.join(programW6432, "Vantle", "Vantle.exe"),
    path.join(programFiles, "Vantle", "Vantle.exe"),
    path.join(REPO_ROOT, "dist-win", "Vantle-win-x64", "Vantle.exe"),
    path.join(programW6432, "Sorwick", "Sorwick.exe"),
    path.join(programFiles, "Sorwick", "Sorwick.exe"),
    path.join(REPO_ROOT, "dist-win", "Sorwick-win-x64", "Sorwick.exe"),
    path.join(programW6432, "Viewer", "Viewer.exe"),
    path.join(programFiles, "Viewer", "Viewer.exe"),
    path.join(REPO_ROOT, "dist-win", "Viewer.exe"),
    path.join(localAppData, "Programs", "Viewer", "Viewer.exe"),
  ];
}

function posixAppCandidates() {
  const env = process.env;
  return [
    // The environment is the user's explicit choice and comes first.
    env.VANTLE_APP_PATH,
    env.SORWICK_APP_PATH,
    env.VIEWER_APP_PATH,
    // The host that wrote this companion names itself here.
    readHostPathFile(),
    // An installation that placed the companion in "bin" beside the program.
    path.join(path.dirname(SCRIPT_DIR), HOST_EXECUTABLE),
    path.join("/usr/local/bin", HOST_EXECUTABLE),
    path.join("/usr/bin", HOST_EXECUTABLE),
    path.join(HOME_DIR, ".local", "bin", HOST_EXECUTABLE),
    path.join(REPO_ROOT, "build", "host", HOST_EXECUTABLE),
  ];
}

/**
 * Path of the host program to start: the first candidate that exists (a file
 * that may not be run is still the answer, so the error names it), else the
 * usual place.
 */
export function resolveViewerAppBundle() {
  const candidates = (IS_WIN ? windowsAppCandidates() : posixAppCandidates()).filter(
    /** @returns {c is string} */ (c) => typeof c === "string" && c.trim() !== "",
  );
  for (const candidate of candidates) {
    if (isFile(candidate)) return candidate;
  }
  return IS_WIN
    ? path.join(path.dirname(SCRIPT_DIR), "Vantle.exe")
    : path.join("/usr/local/bin", HOST_EXECUTABLE);
}

/**
 * @param {string} program
 * @param {string[]} args
 * @returns {Promise<void>}
 */
function startDetached(program, args) {
  return new Promise((resolve, reject) => {
    let child;
    try {
      child = spawn(program, args, { detached: true, stdio: "ignore", windowsHide: false });
    } catch (err) {
      reject(err);
      return;
    }
    child.once("error", reject);
    child.once("spawn", () => {
      child.unref();
      resolve();
    });
  });
}

/**
 * A running window, starting the program when none answers. Answers
 * {port, controlToken} of the window to send control requests to.
 */
export async function ensureViewerRunning(projectPath, focus = false) {
  const running = await getRunningDaemon();
  if (running) return running;

  const app = resolveViewerAppBundle();
  if (!isFile(app)) throw new Error(`Vantle executable not found at ${app}.`);
  if (!isExecutableFile(app)) throw new Error(`Vantle program at ${app} is not executable.`);

  const started = Date.now();
  const args = [];
  if (!focus) args.push("--background");
  if (projectPath) args.push(projectPath);
  await startDetached(app, args);

  while (Date.now() - started < STARTUP_WAIT_MS) {
    await sleep(STARTUP_POLL_MS);
    const window = await getRunningDaemon();
    if (window) return window;
  }
  throw new Error("Timed out waiting for Vantle local IPC daemon to become ready.");
}

/** Opens (or focuses) the folder in a window; answers the absolute folder. */
export async function openProjectInViewer(projectPath, focus = true) {
  const abs = resolveUserPath(projectPath);
  if (!isDirectory(abs)) throw new Error(`Directory does not exist: ${abs}`);

  const running = await getRunningDaemon();
  if (running) {
    const { status, json } = await httpJsonRequest(
      running.port,
      "POST",
      "/open",
      { projectPath: abs },
      OPEN_TIMEOUT_MS,
      running.controlToken,
    );
    if (status !== 200 || json.ok !== true)
      throw new Error(json.error || "Failed to open project in Vantle");
    return abs;
  }
  await ensureViewerRunning(abs, focus);
  return abs;
}

/** Hands a tour to a window for the folder; answers the absolute folder. */
export async function deliverWalkthroughToViewer(projectPath, tour, focus = false) {
  const abs = resolveUserPath(projectPath);
  if (!isDirectory(abs)) throw new Error(`Project directory does not exist: ${abs}`);

  const window = await ensureViewerRunning(abs, focus);
  if (focus) {
    try {
      await httpJsonRequest(
        window.port,
        "POST",
        "/open",
        { projectPath: abs },
        OPEN_TIMEOUT_MS,
        window.controlToken,
      );
    } catch {
      // Focusing is a courtesy; the tour is delivered either way.
    }
  }
  const { status, json } = await httpJsonRequest(
    window.port,
    "POST",
    "/walkthrough",
    { projectPath: abs, tour },
    WALKTHROUGH_TIMEOUT_MS,
    window.controlToken,
  );
  if (status !== 200 || json.ok !== true)
    throw new Error(walkthroughRefusal(status, json, abs, tour));
  return abs;
}

// Refusals the agent can act on as they stand; any other one means the window
// could not read what it was sent, so the answer says what that was.
const SELF_EXPLAINING_REFUSALS = new Set(["Project directory does not exist"]);

function walkthroughRefusal(status, json, abs, tour) {
  const error = typeof json.error === "string" ? json.error : "";
  if (SELF_EXPLAINING_REFUSALS.has(error)) return error;
  const steps = Array.isArray(tour?.steps) ? tour.steps.length : 0;
  const what = `the walkthrough "${tour?.title ?? ""}" (${steps} steps) for ${abs}`;
  return `Vantle rejected walkthrough payload: ${what} was refused with HTTP ${status}${error ? ` "${error}"` : ""}.`;
}
