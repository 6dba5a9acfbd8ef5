// End to end with the real host in browser mode: the host writes the
// companion, the companion finds the window through its record and control
// token, delivers a tour that is stored under ".viewer/tours" and reaches the
// page in headless Chromium, opens folders and starts the host when none runs.
//
// Needs the built host (build/host/vantle-app, or VANTLE_APP) and
// /usr/bin/chromium; fails when either is missing. The host and the browser
// are started by the end-to-end harness shared with the other suites.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  McpChild,
  isolatedUser,
  makeTempDir,
  writeFiles,
  run,
  waitFor,
  killRecordedWindows,
} from "./helpers.mjs";
import { CHROMIUM, HOST_BINARY, launchBrowser, startHost } from "../../ui/e2e/harness.mjs";

let user;
let project;
let host;
let pageUrl;
let context;
let page;
const started = [];

function isExecutable(p) {
  try {
    fs.accessSync(p, fs.constants.X_OK);
    return fs.statSync(p).isFile();
  } catch {
    return false;
  }
}

/** Starts the host in browser mode for the test user. */
async function startWindow(args) {
  const instance = await startHost({ args: ["--browser", ...args], env: user.env });
  started.push(instance);
  return instance;
}

function readRecord(pid) {
  try {
    return JSON.parse(fs.readFileSync(path.join(user.appDir, "instances", `${pid}.json`), "utf8"));
  } catch {
    return null;
  }
}

function liveRecords() {
  let names = [];
  try {
    names = fs.readdirSync(path.join(user.appDir, "instances")).filter((n) => n.endsWith(".json"));
  } catch {
    return [];
  }
  return names
    .map((n) => {
      try {
        return JSON.parse(fs.readFileSync(path.join(user.appDir, "instances", n), "utf8"));
      } catch {
        return null;
      }
    })
    .filter(Boolean);
}

async function ping(record) {
  const res = await fetch(`http://127.0.0.1:${record.port}/ping`, {
    headers: { "X-Viewer-Token": record.controlToken },
  });
  return res.json();
}

const launcher = () => path.join(user.home, ".viewer", "bin", "vantle");

/**
 * The page a companion named for a window without a display: this user's
 * private forwarding file of a live window, leading to the window's page with
 * its token, which the companion's own words never show.
 */
function namedPage(text) {
  const m =
    /^The window has no display of its own: open (file:\/\/\S+) in a browser on this machine\.$/m.exec(
      text,
    );
  assert.ok(m, text);
  const file = fileURLToPath(m[1]);
  assert.equal(path.dirname(file), path.join(user.appDir, "pages"));
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  const pid = Number(/page-(\d+)\.html$/.exec(file)?.[1]);
  const record = readRecord(pid);
  assert.ok(record, `no window with process id ${pid}`);
  const forward = fs.readFileSync(file, "utf8");
  assert.ok(forward.includes(`http://127.0.0.1:${record.port}/`), forward);
  const token = /bridge=([0-9a-f]+)/.exec(forward)?.[1];
  assert.ok(token, forward);
  assert.ok(!text.includes(token), "the token is shown");
  return { url: m[1], pid };
}

/** Records every host event the page receives, before the page installs its own listener. */
async function recordEvents(target) {
  await target.addInitScript(() => {
    window.__seenEvents = [];
    let handler;
    Object.defineProperty(window, "__onNativeEvent", {
      configurable: true,
      get: () => (name, payload) => {
        window.__seenEvents.push({ name, payload });
        return handler?.(name, payload);
      },
      set: (fn) => {
        handler = fn;
      },
    });
  });
}

/** Waits until the page has been handed the tour whose first step explains marker. */
function tourReaches(target, marker) {
  return target.waitForFunction(
    (text) =>
      window.__seenEvents.some(
        (e) => e.name === "startWalkthrough" && e.payload.tour.steps[0].explanation === text,
      ),
    marker,
    { timeout: 60_000 },
  );
}

before(async () => {
  assert.ok(
    isExecutable(HOST_BINARY),
    `host binary not built: ${HOST_BINARY} (build the host, or set VANTLE_APP)`,
  );
  assert.ok(isExecutable(CHROMIUM), `${CHROMIUM} is missing (Debian package chromium)`);
  user = isolatedUser();
  project = makeTempDir("vantle-e2e-");
  writeFiles(project, { "src/app.c": "int main(void) {\n  return 0;\n}\n" });

  const first = await startWindow([project]);
  host = first.child;
  pageUrl = first.url;
  const record = await waitFor(() => readRecord(host.pid), { what: "the instance record" });
  assert.equal(record.port, first.port);
  assert.equal(typeof record.controlToken, "string");
  assert.ok(record.controlToken.length >= 16);

  context = await launchBrowser(makeTempDir("vantle-chromium-"));
  page = await context.newPage();
  await recordEvents(page);
  await page.goto(pageUrl);
  await waitFor(async () => (await ping(record)).webReady === true, {
    tries: 400,
    what: "the page to become ready",
  });
});

after(async () => {
  await context?.close();
  if (user) killRecordedWindows(user.appDir);
  await Promise.all(started.map((instance) => instance.stop()));
});

test("the host writes the companion with its own path beside it", () => {
  for (const name of [
    "vantle",
    "sorwick",
    "viewer",
    "vantle.cmd",
    "sorwick.cmd",
    "viewer.cmd",
    "viewer.mjs",
  ]) {
    assert.ok(fs.existsSync(path.join(user.home, ".viewer", "bin", name)), name);
  }
  assert.ok(isExecutable(launcher()));
  const hostPath = fs
    .readFileSync(path.join(user.home, ".viewer", "bin", "host_path.txt"), "utf8")
    .trim();
  assert.equal(fs.realpathSync(hostPath), fs.realpathSync(HOST_BINARY));
});

test("a walkthrough from an agent is stored and reaches the page", async () => {
  const mcp = new McpChild({ args: ["--project", project], env: user.env });
  const init = await mcp.request("initialize", { clientInfo: { name: "E2E Agent" } });
  assert.equal(init.result.serverInfo.name, "viewer-mcp");
  const marker = `Entry point ${Date.now()}`;
  const result = await mcp.callTool("viewer_walkthrough", {
    title: "E2E tour",
    steps: [
      { file: "src/app.c", startLine: 1, endLine: 3, explanation: marker },
      {
        file: "src/app.c",
        startLine: 2,
        endLine: 2,
        explanation: "Returns zero.",
        tone: "optimize",
      },
    ],
  });
  const text = result.content[0].text;
  assert.equal(result.isError, undefined, text);
  const saved = /Saved to (.+\.json)\.$/m.exec(text)[1];
  assert.equal(path.dirname(saved), path.join(project, ".viewer", "tours"));
  const stored = JSON.parse(fs.readFileSync(saved, "utf8"));
  assert.deepEqual(Object.keys(stored), ["createdAt", "id", "steps", "title"]);
  assert.equal(stored.title, "E2E tour");
  assert.equal(stored.steps[0].explanation, marker);
  await tourReaches(page, marker);
  // The window shows its page only to a browser, so the answer names it.
  assert.equal(namedPage(text).pid, host.pid);

  const client = await waitFor(() => {
    try {
      return JSON.parse(fs.readFileSync(path.join(user.appDir, "last_mcp_client.json"), "utf8"));
    } catch {
      return null;
    }
  });
  assert.equal(client.clientName, "E2E Agent");
  await mcp.close();
});

test('"vantle" on the folder the window shows answers at once', async () => {
  const result = await run(launcher(), [project], { env: user.env });
  assert.equal(result.stderr, "");
  const [opened, notice, end] = result.stdout.split("\n");
  assert.equal(opened, `Vantle opened: ${project}`);
  assert.equal(namedPage(notice).pid, host.pid);
  assert.equal(end, "");
});

test("a tour for a folder no window shows names the new window's page, and there it is seen", async () => {
  const other = makeTempDir("vantle-e2e-unshown-");
  writeFiles(other, { "main.c": "int main(void) {\n  return 1;\n}\n" });
  const mcp = new McpChild({ args: ["--project", project], env: user.env });
  try {
    const marker = `Unshown folder ${Date.now()}`;
    const result = await mcp.callTool("viewer_walkthrough", {
      project_path: other,
      title: "Elsewhere",
      steps: [{ file: "main.c", startLine: 1, endLine: 3, explanation: marker }],
    });
    const text = result.content[0].text;
    assert.equal(result.isError, undefined, text);
    const named = namedPage(text);
    assert.notEqual(named.pid, host.pid);
    // What the user does with it: open the named file in a browser.
    const seen = await context.newPage();
    await recordEvents(seen);
    await seen.goto(named.url);
    await tourReaches(seen, marker);
    await seen.close();
  } finally {
    await mcp.close();
  }
});

test('"vantle" on another folder gets a window for it', async () => {
  const other = makeTempDir("vantle-e2e-other-");
  const result = await run(launcher(), ["--background", other], { env: user.env });
  assert.equal(result.code, 0, result.stderr);
  await waitFor(
    async () => {
      for (const record of liveRecords()) {
        try {
          if ((await ping(record)).rootPath === other) return true;
        } catch {
          // A window that is starting or gone.
        }
      }
      return false;
    },
    { tries: 200, what: "a window showing the other folder" },
  );
});

test("with no window running, the companion starts the host that wrote it", async () => {
  await context.close();
  context = null;
  killRecordedWindows(user.appDir);
  await Promise.all(started.map((instance) => instance.stop()));
  await waitFor(
    async () => {
      for (const record of liveRecords()) {
        try {
          await ping(record);
          return false;
        } catch {
          // Gone, as wanted.
        }
      }
      return true;
    },
    { what: "every window to stop" },
  );

  const fresh = makeTempDir("vantle-e2e-fresh-");
  const result = await run(launcher(), ["--background", fresh], { env: user.env });
  assert.equal(result.stderr, "");
  assert.equal(result.stdout.split("\n")[0], `Vantle opened: ${fresh}`);
  assert.notEqual(namedPage(result.stdout).pid, host.pid);
  await waitFor(
    async () => {
      for (const record of liveRecords()) {
        try {
          if ((await ping(record)).rootPath === fresh) return true;
        } catch {
          // Not up yet.
        }
      }
      return false;
    },
    { tries: 200, what: "the started window to show the folder" },
  );
});
