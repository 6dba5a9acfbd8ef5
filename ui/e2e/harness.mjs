// Starts the real host in browser mode with private app-data and home folders, and drives
// its page in headless Chromium.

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
export const HOST_BINARY = process.env.VANTLE_APP ?? path.join(REPO_ROOT, "build/host/vantle-app");
export const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
/** Where the suite saves what the page shows; VANTLE_SCREENSHOT_DIR moves it (e.g. under build/). */
export const SCREENSHOT_DIR = process.env.VANTLE_SCREENSHOT_DIR ?? path.join(here, "screenshots");

/** Start-up guard: how long the host may take to print its URL before the test gives up. */
const HOST_START_LIMIT_MS = 20_000;
const URL_LINE = /^http:\/\/127\.0\.0\.1:\d+\/index\.html\?bridge=[A-Za-z0-9_-]+$/;

const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** A folder with a few files, standing for a user's project. */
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
 * One host process with its own XDG_DATA_HOME and HOME, and a browser page on its URL.
 * `projectDir` is passed on the command line when given.
 */
export async function startSession({ projectDir, colorScheme = "light", query = "" } = {}) {
  if (!existsSync(HOST_BINARY)) {
    throw new Error(
      `The host executable ${HOST_BINARY} does not exist. Build the host first ` +
        "(see the README), or point VANTLE_APP at it.",
    );
  }
  const temp = await mkdtemp(path.join(tmpdir(), "vantle-e2e-"));
  const dataHome = path.join(temp, "data");
  const home = path.join(temp, "home");
  await mkdir(dataHome, { recursive: true });
  await mkdir(home, { recursive: true });

  const args = ["--browser", ...(projectDir ? [projectDir] : [])];
  const child = spawn(HOST_BINARY, args, {
    env: { ...process.env, XDG_DATA_HOME: dataHome, HOME: home },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const url = await readUrl(child, () => stderr);

  const browser = await launchBrowser(temp, colorScheme);
  const page = await browser.newPage();
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error));
  await page.goto(url + query);

  return {
    url,
    page,
    browser,
    temp,
    appDataDir: path.join(dataHome, "Viewer"),
    pageErrors,
    /** The interface-language setting the host stored, or null. */
    async hostLanguageSetting() {
      try {
        return await readFile(path.join(dataHome, "Viewer", "ui_lang.txt"), "utf8");
      } catch {
        return null;
      }
    },
    async stop() {
      await browser.close().catch(() => {});
      await stopProcess(child);
      await rm(temp, { recursive: true, force: true });
    },
  };
}

function readUrl(child, stderr) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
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
    lines.on("line", (line) => {
      const text = line.trim();
      if (!URL_LINE.test(text)) return;
      clearTimeout(timer);
      lines.removeAllListeners("line");
      resolve(text);
    });
    child.once("exit", (code, signal) =>
      fail(`The host exited (code ${code}, signal ${signal}) before printing its URL.`),
    );
  });
}

async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  const killer = setTimeout(() => child.kill("SIGKILL"), 5000);
  await exited;
  clearTimeout(killer);
}

/** Headless Chromium with a fresh profile in the session's temp folder. */
export async function launchBrowser(temp, colorScheme = "light") {
  if (!existsSync(CHROMIUM)) {
    throw new Error(`Chromium is missing at ${CHROMIUM}: apt-get install -y chromium`);
  }
  const profile = await mkdtemp(path.join(temp, "profile-"));
  return chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    colorScheme,
    locale: "en-US",
    viewport: { width: 1200, height: 780 },
  });
}

export async function screenshot(page, name) {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOT_DIR, `${name}.png`) });
}
