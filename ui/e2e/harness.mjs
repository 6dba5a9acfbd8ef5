// @ts-check
// The one harness of every end-to-end suite (the front-end's here, the companion's in
// cli_bin/tests, the host's browser-mode test in host/app/tests): it starts the real host with
// private folders, reads the page URL it prints, and drives the page in headless Chromium.
// It lives here because the front-end's packages pin the browser driver (playwright-core).

import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = path.resolve(here, "../..");
/** The host under test; VANTLE_APP points elsewhere. */
export const HOST_BINARY = process.env.VANTLE_APP ?? path.join(REPO_ROOT, "build/host/vantle-app");
export const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
/** Where the suite saves what the page shows; VANTLE_SCREENSHOT_DIR moves it (e.g. under build/). */
export const SCREENSHOT_DIR = process.env.VANTLE_SCREENSHOT_DIR ?? path.join(here, "screenshots");

/** Start-up guard: how long the host may take to print its URL before the test gives up. */
export const HOST_START_LIMIT_MS = 20_000;
/** After a terminate signal, how long the host may take to exit before it is killed. */
const HOST_STOP_LIMIT_MS = 5_000;
/** The line the host prints in browser mode: its loopback port and the page's bridge token. */
export const PAGE_URL_LINE = /^http:\/\/127\.0\.0\.1:(\d+)\/index\.html\?bridge=([A-Za-z0-9_-]+)$/;

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/**
 * @typedef {object} PrivateFolders
 * @property {string} temp the folder holding the others; removed by the session
 * @property {string} home the HOME of the host
 * @property {string} dataHome its XDG_DATA_HOME
 * @property {string} appDataDir the host's own data folder inside it
 * @property {NodeJS.ProcessEnv} env the environment with both set
 */

/**
 * A fresh temporary folder with a home and a data folder, so that a host started with `env`
 * meets no other instance's records or settings.
 * With `languageServers` false the search path is an empty folder: the host finds no server
 * and no installer, as on a machine without them.
 * @param {string} [prefix]
 * @param {{ languageServers?: boolean }} [options]
 * @returns {Promise<PrivateFolders>}
 */
export async function makePrivateFolders(prefix = "vantle-e2e-", { languageServers = true } = {}) {
  const temp = await mkdtemp(path.join(tmpdir(), prefix));
  const dataHome = path.join(temp, "data");
  const home = path.join(temp, "home");
  const noTools = path.join(temp, "no-tools");
  await mkdir(dataHome, { recursive: true });
  await mkdir(home, { recursive: true });
  await mkdir(noTools, { recursive: true });
  const PATH = languageServers ? hostSearchPath() : noTools;
  return {
    temp,
    home,
    dataHome,
    appDataDir: path.join(dataHome, "Viewer"),
    env: { ...process.env, XDG_DATA_HOME: dataHome, HOME: home, PATH },
  };
}

/**
 * The host warms up a language server for every language a project holds and installs the
 * missing ones into its (fresh, private) home. The companion tests' pinned TypeScript server
 * comes first on the search path, so that sessions find it instead of installing it each time.
 */
function hostSearchPath() {
  const serverBin = path.join(REPO_ROOT, "cli_bin/tests/node_modules/.bin");
  return [serverBin, process.env.PATH ?? ""].join(path.delimiter);
}

/**
 * A folder with a few files, standing for a user's project.
 * @param {string} parent
 * @param {string} name
 * @param {Record<string, string | Buffer>} [files]
 */
export async function makeProject(parent, name, files = {}) {
  const dir = path.join(parent, name);
  await mkdir(dir, { recursive: true });
  for (const [rel, content] of Object.entries(files)) {
    const file = path.join(dir, rel);
    await mkdir(path.dirname(file), { recursive: true });
    await writeFile(file, content);
  }
  return dir;
}

export const SAMPLE_FILES = {
  "README.md": "# Sample\n\nA small project for the shell's tests.\n",
  "src/main.ts": "export const answer = 42;\n",
  "package.json": '{ "name": "sample" }\n',
};

/**
 * @typedef {object} HostProcess
 * @property {import("node:child_process").ChildProcess} child
 * @property {string} url the page URL the host printed
 * @property {number} port its loopback port
 * @property {() => string} stderr what the host wrote to standard error so far (when piped)
 * @property {() => Promise<{ code: number | null, signal: NodeJS.Signals | null }>} stop
 *   terminates the host (killed when it does not exit in time) and answers how it ended
 */

/**
 * Starts the host and waits for the page URL it prints. Pass "--browser" in `args` for browser
 * mode, or an environment without a display.
 * @param {object} options
 * @param {string} [options.program] the host executable, HOST_BINARY unless given
 * @param {string[]} [options.args]
 * @param {NodeJS.ProcessEnv} options.env
 * @param {"pipe" | "inherit"} [options.stderr] inherit shows the host's log with the test's
 * @returns {Promise<HostProcess>}
 */
export async function startHost({ program = HOST_BINARY, args = [], env, stderr = "pipe" }) {
  if (!existsSync(program)) {
    throw new Error(
      `The host executable ${program} does not exist. Build the host first ` +
        "(see the README), or point VANTLE_APP at it.",
    );
  }
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", stderr] });
  let errors = "";
  child.stderr?.on("data", (chunk) => (errors += chunk));
  const url = await readUrl(child, () => errors);
  return {
    child,
    url,
    port: Number(PAGE_URL_LINE.exec(url)?.[1]),
    stderr: () => errors,
    stop: () => stopProcess(child),
  };
}

/**
 * @param {import("node:child_process").ChildProcess} child
 * @param {() => string} stderr
 * @returns {Promise<string>}
 */
function readUrl(child, stderr) {
  return new Promise((resolve, reject) => {
    if (!child.stdout) throw new Error("the host's output is not piped");
    const lines = createInterface({ input: child.stdout });
    /** @param {string} why */
    const fail = (why) => {
      clearTimeout(timer);
      lines.close();
      child.kill("SIGKILL");
      reject(new Error(`${why}\nhost stderr:\n${stderr()}`));
    };
    const timer = setTimeout(
      () => fail(`The host printed no page URL within ${HOST_START_LIMIT_MS} ms.`),
      HOST_START_LIMIT_MS,
    );
    const onExit = (/** @type {number | null} */ code, /** @type {string | null} */ signal) =>
      fail(`The host exited (code ${code}, signal ${signal}) before printing its URL.`);
    lines.on("line", (line) => {
      const text = line.trim();
      if (!PAGE_URL_LINE.test(text)) return;
      clearTimeout(timer);
      // The reader stays open so that the host's later output keeps draining.
      lines.removeAllListeners("line");
      child.off("exit", onExit);
      resolve(text);
    });
    child.once("exit", onExit);
  });
}

/**
 * @param {import("node:child_process").ChildProcess} child
 * @returns {Promise<{ code: number | null, signal: NodeJS.Signals | null }>}
 */
async function stopProcess(child) {
  if (child.exitCode === null && child.signalCode === null) {
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    const killer = setTimeout(() => child.kill("SIGKILL"), HOST_STOP_LIMIT_MS);
    await exited;
    clearTimeout(killer);
  }
  return { code: child.exitCode, signal: child.signalCode };
}

/**
 * Headless Chromium with a fresh profile inside the given folder.
 * @param {string} parent
 * @param {"light" | "dark"} [colorScheme]
 */
export async function launchBrowser(parent, colorScheme = "light") {
  if (!existsSync(CHROMIUM)) {
    throw new Error(`Chromium is missing at ${CHROMIUM}: apt-get install -y chromium`);
  }
  const profile = await mkdtemp(path.join(parent, "profile-"));
  return chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    colorScheme,
    locale: "en-US",
    viewport: { width: 1200, height: 780 },
  });
}

/**
 * One host process in browser mode with its own private folders, and a browser page on its
 * URL. `projectDir` is passed on the command line when given; `prepare` sees the page before
 * it loads (to watch or hold its requests).
 * @param {{ projectDir?: string, colorScheme?: "light" | "dark", query?: string,
 *   languageServers?: boolean,
 *   prepare?: (page: import("playwright-core").Page) => Promise<void> }} [options]
 */
export async function startSession({
  projectDir,
  colorScheme = "light",
  query = "",
  languageServers = true,
  prepare,
} = {}) {
  const folders = await makePrivateFolders("vantle-e2e-", { languageServers });
  const host = await startHost({
    args: ["--browser", ...(projectDir ? [projectDir] : [])],
    env: folders.env,
  });
  const browser = await launchBrowser(folders.temp, colorScheme).catch(async (error) => {
    await host.stop();
    throw error;
  });
  const page = await browser.newPage();
  /** @type {Error[]} */
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error));
  await prepare?.(page);
  await page.goto(host.url + query);

  return {
    url: host.url,
    /** The host's process id, for finding the servers it started. */
    hostPid: host.child.pid ?? 0,
    page,
    browser,
    temp: folders.temp,
    appDataDir: folders.appDataDir,
    pageErrors,
    /** The interface-language setting the host stored, or null. */
    async hostLanguageSetting() {
      try {
        return await readFile(path.join(folders.appDataDir, "ui_lang.txt"), "utf8");
      } catch {
        return null;
      }
    },
    async stop() {
      await browser.close().catch(() => {});
      await host.stop();
      await rm(folders.temp, { recursive: true, force: true });
    },
  };
}

/**
 * @param {import("playwright-core").Page} page
 * @param {string} name
 */
export async function screenshot(page, name) {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOT_DIR, `${name}.png`) });
}
