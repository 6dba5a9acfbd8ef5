// Browser mode end to end: the real host serves the real front-end to headless Chromium, the page
// reaches the host through the bridge, and raw project files cannot run script.
//
//   node browser_page.mjs <path of vantle-app>
//
// VANTLE_SCREENSHOT=<file.png> saves what the page shows.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.resolve(here, "../../../ui/package.json"));
const { chromium } = require("playwright-core");

const hostBinary = process.argv[2];
const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
const STEP_LIMIT_MS = 30_000;

async function main() {
  assert.ok(hostBinary && existsSync(hostBinary), `no host executable: ${hostBinary}`);
  const temp = await mkdtemp(path.join(tmpdir(), "vantle-browser-"));
  const home = path.join(temp, "home");
  const data = path.join(temp, "data");
  const project = path.join(temp, "proj");
  await mkdir(home, { recursive: true });
  await mkdir(data, { recursive: true });
  await mkdir(path.join(project, "src"), { recursive: true });
  await writeFile(path.join(project, "README.md"), "# Sample\n\nHello from the raw route.\n");
  await writeFile(path.join(project, "src", "main.ts"), "export const answer = 42;\n");
  await writeFile(
    path.join(project, "evil.html"),
    "<title>before</title><script>document.title = 'script ran'</script>",
  );

  const env = { ...process.env, HOME: home, XDG_DATA_HOME: data, DISPLAY: "", WAYLAND_DISPLAY: "" };
  const host = spawn(hostBinary, [project], { env, stdio: ["ignore", "pipe", "inherit"] });
  let browser;
  try {
    const url = await firstLine(host);
    assert.match(url, /^http:\/\/127\.0\.0\.1:(\d+)\/index\.html\?bridge=[0-9a-f]{32}$/);
    const port = Number(/:(\d+)\//.exec(url)[1]);

    browser = await chromium.launchPersistentContext(path.join(temp, "chromium-profile"), {
      executablePath: CHROMIUM,
      headless: true,
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
      viewport: { width: 1200, height: 780 },
    });
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(url, { timeout: STEP_LIMIT_MS });

    // The page sees exactly what the desktop window gives it.
    const globals = await page.evaluate(() => ({
      platform: window.__VIEWER_PLATFORM__,
      rawBase: window.__VIEWER_RAW_BASE__,
      send: typeof window.__viewerNativeSend,
    }));
    assert.equal(globals.platform, "linux");
    assert.equal(globals.send, "function");
    assert.match(globals.rawBase, new RegExp(`^http://127\\.0\\.0\\.1:${port}/__viewer_raw\\?t=[0-9a-f]{32}&path=$`));

    // A request and its reply through the bridge.
    const reply = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const previous = window.__nativeCallback;
          window.__nativeCallback = (id, ok, data) => {
            if (id === "probe_1") resolve({ ok, data });
            else if (previous) previous(id, ok, data);
          };
          window.__viewerNativeSend(JSON.stringify({ id: "probe_1", action: "getInitialState" }));
        }),
    );
    assert.deepEqual(reply, { ok: true, data: { rootPath: project, rootName: "proj" } });

    // The host knows the page is there.
    const record = JSON.parse(await readFile(path.join(data, "Viewer", "instances", `${host.pid}.json`), "utf8"));
    const ping = await fetch(`http://127.0.0.1:${port}/ping`, {
      headers: { "X-Viewer-Token": record.controlToken },
    }).then((r) => r.json());
    assert.equal(ping.webReady, true);

    // Raw files: readable by the page, and an HTML file runs no script when opened.
    const readme = await page.evaluate(
      (file) => fetch(window.__VIEWER_RAW_BASE__ + encodeURIComponent(file)).then((r) => r.text()),
      path.join(project, "README.md"),
    );
    assert.equal(readme, "# Sample\n\nHello from the raw route.\n");
    const rawPage = await browser.newPage();
    await rawPage.goto(globals.rawBase + encodeURIComponent(path.join(project, "evil.html")));
    assert.equal(await rawPage.title(), "before");
    await rawPage.close();

    // The front-end shows the project once it has booted.
    await page.waitForFunction((name) => document.body.innerText.includes(name), "proj", {
      timeout: STEP_LIMIT_MS,
    });
    if (process.env.VANTLE_SCREENSHOT) {
      await page.screenshot({ path: process.env.VANTLE_SCREENSHOT });
    }
    assert.deepEqual(errors, [], "the page threw");

    await browser.close();
    browser = undefined;
    host.kill("SIGTERM");
    const status = await exited(host);
    assert.equal(status, 0);
    assert.equal(existsSync(path.join(data, "Viewer", "instances", `${host.pid}.json`)), false);
    console.log("browser mode: ok");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (host.exitCode === null && host.signalCode === null) host.kill("SIGKILL");
    await rm(temp, { recursive: true, force: true });
  }
}

function firstLine(child) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error("the host printed no URL")), STEP_LIMIT_MS);
    lines.once("line", (line) => {
      clearTimeout(timer);
      resolve(line);
    });
    child.once("exit", (code) => reject(new Error(`the host ended early (${code})`)));
  });
}

function exited(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null) return resolve(child.exitCode);
    child.once("exit", (code) => resolve(code));
  });
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
