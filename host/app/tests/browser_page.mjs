// Browser mode end to end: the real host serves the real front-end to headless Chromium, the page
// reaches the host through the bridge, and raw project files cannot run script.
//
//   node browser_page.mjs <path of vantle-app>
//
// VANTLE_SCREENSHOT=<file.png> saves what the page shows.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { readFile, rm } from "node:fs/promises";
import path from "node:path";
import {
  launchBrowser,
  makePrivateFolders,
  makeProject,
  startHost,
} from "../../../ui/e2e/harness.mjs";

const hostBinary = process.argv[2];
const STEP_LIMIT_MS = 30_000;

async function main() {
  assert.ok(
    hostBinary && existsSync(hostBinary),
    `no host executable: ${hostBinary}`,
  );
  const folders = await makePrivateFolders("vantle-browser-");
  const { temp, appDataDir } = folders;
  const project = await makeProject(temp, "proj", {
    "README.md": "# Sample\n\nHello from the raw route.\n",
    "src/main.ts": "export const answer = 42;\n",
    "evil.html":
      "<title>before</title><script>document.title = 'script ran'</script>",
  });

  // No display: the host must choose browser mode by itself.
  const env = { ...folders.env, DISPLAY: "", WAYLAND_DISPLAY: "" };
  let host;
  let browser;
  try {
    host = await startHost({
      program: hostBinary,
      args: [project],
      env,
      stderr: "inherit",
    });
    const { url, port } = host;
    assert.match(
      url,
      /^http:\/\/127\.0\.0\.1:(\d+)\/index\.html\?bridge=[0-9a-f]{32}$/,
    );

    browser = await launchBrowser(temp);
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
    assert.match(
      globals.rawBase,
      new RegExp(
        `^http://127\\.0\\.0\\.1:${port}/__viewer_raw\\?t=[0-9a-f]{32}&path=$`,
      ),
    );

    // A request and its reply through the bridge.
    const reply = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const previous = window.__nativeCallback;
          window.__nativeCallback = (id, ok, data) => {
            if (id === "probe_1") resolve({ ok, data });
            else if (previous) previous(id, ok, data);
          };
          window.__viewerNativeSend(
            JSON.stringify({ id: "probe_1", action: "getInitialState" }),
          );
        }),
    );
    assert.deepEqual(reply, {
      ok: true,
      data: { rootPath: project, rootName: "proj" },
    });

    // The host knows the page is there.
    const record = JSON.parse(
      await readFile(
        path.join(appDataDir, "instances", `${host.child.pid}.json`),
        "utf8",
      ),
    );
    const ping = await fetch(`http://127.0.0.1:${port}/ping`, {
      headers: { "X-Viewer-Token": record.controlToken },
    }).then((r) => r.json());
    assert.equal(ping.webReady, true);

    // Raw files: readable by the page, and an HTML file runs no script when opened.
    const readme = await page.evaluate(
      (file) =>
        fetch(window.__VIEWER_RAW_BASE__ + encodeURIComponent(file)).then((r) =>
          r.text(),
        ),
      path.join(project, "README.md"),
    );
    assert.equal(readme, "# Sample\n\nHello from the raw route.\n");
    const rawPage = await browser.newPage();
    await rawPage.goto(
      globals.rawBase + encodeURIComponent(path.join(project, "evil.html")),
    );
    assert.equal(await rawPage.title(), "before");
    await rawPage.close();

    // The front-end shows the project once it has booted.
    await page.waitForFunction(
      (name) => document.body.innerText.includes(name),
      "proj",
      {
        timeout: STEP_LIMIT_MS,
      },
    );
    if (process.env.VANTLE_SCREENSHOT) {
      await page.screenshot({ path: process.env.VANTLE_SCREENSHOT });
    }
    assert.deepEqual(errors, [], "the page threw");

    await browser.close();
    browser = undefined;
    const pid = host.child.pid;
    const status = await host.stop();
    assert.deepEqual(status, { code: 0, signal: null });
    assert.equal(
      existsSync(path.join(appDataDir, "instances", `${pid}.json`)),
      false,
    );
    console.log("browser mode: ok");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (host) await host.stop();
    await rm(temp, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
