// Start-up of the desktop window: the real vantle-app (GTK window with its WebKitGTK page) on a
// virtual display of its own (Xvfb), timed from the spawn to the moment its /ping answers
// "webReady": true, that is the page has loaded, booted and asked the host for its state through
// the bridge. Every start opens the same small project with the same private home, as a user's
// next start would; the first start (fresh data folder, companion written out) is reported apart.
//
// The peer is the floor of this machine: vantle-webkit-floor (bench/webkit_floor.cpp), the least
// a GTK + WebKitGTK program does to show a page (a window, a tiny page loaded from memory whose
// script reports back), timed from its spawn to that report. Starts alternate the two.
//
// Usage (after scripts/build.sh):
//   node bench/startup_bench.mjs [--runs N]     (default 10 timed starts of each after the first)
// Prints the first start, then the median and the worst of the timed starts of both, and the
// ratio of the medians. Goal: under 400 ms. VANTLE_APP points at another host executable.

import { spawn } from "node:child_process";
import { readFile, rm } from "node:fs/promises";
import { Agent, request } from "node:http";
import path from "node:path";
import {
  HOST_BINARY,
  REPO_ROOT,
  SAMPLE_FILES,
  makePrivateFolders,
  makeProject,
} from "../ui/e2e/harness.mjs";

const runs = Number(process.argv[process.argv.indexOf("--runs") + 1]) || 10;
const START_LIMIT_MS = 60_000;
// The floor reports on its stdout; the window is asked. Asking often over fresh connections took
// CPU from the start being timed (two cores), so one kept-alive connection is asked every 10 ms:
// the start is read at most that late.
const POLL_MS = 10;
const pingAgent = new Agent({ keepAlive: true, maxSockets: 1 });
const FLOOR_BINARY = path.join(REPO_ROOT, "build/host/vantle-webkit-floor");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (ms) => `${ms.toFixed(0)} ms`;

/** Starts Xvfb on a free display and answers its name (":N") and the process. */
function startXvfb() {
  const xvfb = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
    {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    },
  );
  return new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve({ display: `:${text.trim()}`, xvfb });
    });
    xvfb.once("exit", (code) =>
      reject(new Error(`Xvfb exited (${code}) before it was ready`)),
    );
  });
}

/** A session bus of its own, as a desktop session has; answers its address and the process. */
function startSessionBus() {
  const bus = spawn(
    "dbus-daemon",
    ["--session", "--nofork", "--print-address"],
    {
      stdio: ["ignore", "pipe", "ignore"],
    },
  );
  return new Promise((resolve, reject) => {
    let text = "";
    bus.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve({ address: text.trim(), bus });
    });
    bus.once("exit", (code) =>
      reject(new Error(`dbus-daemon exited (${code}) before it was ready`)),
    );
  });
}

/** GET /ping of a window through its control token; null while it does not answer. */
function ping(record) {
  return new Promise((resolve) => {
    const req = request(
      {
        host: "127.0.0.1",
        port: record.port,
        path: "/ping",
        agent: pingAgent,
        headers: { "X-Viewer-Token": record.controlToken },
        timeout: 1000,
      },
      (res) => {
        let body = "";
        res.on("data", (c) => (body += c));
        res.on("end", () => {
          try {
            resolve(JSON.parse(body));
          } catch {
            resolve(null);
          }
        });
      },
    );
    req.on("error", () => resolve(null));
    req.on("timeout", () => req.destroy());
    req.end();
  });
}

async function readRecord(file) {
  try {
    const record = JSON.parse(await readFile(file, "utf8"));
    return record.port && record.controlToken ? record : null;
  } catch {
    return null;
  }
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  const killer = setTimeout(() => child.kill("SIGKILL"), 5000);
  await exited;
  clearTimeout(killer);
}

/** One start: milliseconds from the spawn to "webReady". */
async function timeOneStart(env, appDataDir, project) {
  const t0 = performance.now();
  const child = spawn(HOST_BINARY, [project], {
    env,
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (c) => (stderr += c));
  const recordFile = path.join(appDataDir, "instances", `${child.pid}.json`);
  try {
    let record = null;
    while (performance.now() - t0 < START_LIMIT_MS) {
      if (child.exitCode !== null)
        throw new Error(`the host exited early:\n${stderr}`);
      record ??= await readRecord(recordFile);
      if (record && (await ping(record))?.webReady === true)
        return performance.now() - t0;
      await sleep(POLL_MS);
    }
    throw new Error(`no "webReady" within ${START_LIMIT_MS} ms:\n${stderr}`);
  } finally {
    await stop(child);
  }
}

/** One start of the floor program: milliseconds from the spawn to its "ready". */
async function timeFloorStart(env) {
  const t0 = performance.now();
  const child = spawn(FLOOR_BINARY, [], { env, stdio: ["ignore", "pipe", "ignore"] });
  try {
    return await new Promise((resolve, reject) => {
      let text = "";
      child.stdout.on("data", (chunk) => {
        text += chunk;
        if (text.includes("ready\n")) resolve(performance.now() - t0);
      });
      child.once("exit", (code) =>
        reject(new Error(`the floor program exited (${code}) before its page was ready`)),
      );
    });
  } finally {
    await stop(child);
  }
}

async function main() {
  const folders = await makePrivateFolders("vantle-startup-bench-");
  const { xvfb, display } = await startXvfb();
  const { bus, address } = await startSessionBus();
  try {
    const project = await makeProject(folders.temp, "project", SAMPLE_FILES);
    const env = {
      ...folders.env,
      DISPLAY: display,
      WAYLAND_DISPLAY: "",
      DBUS_SESSION_BUS_ADDRESS: address,
    };
    const first = await timeOneStart(env, folders.appDataDir, project);
    await timeFloorStart(env);
    const times = [];
    const floors = [];
    for (let i = 0; i < runs; i++) {
      times.push(await timeOneStart(env, folders.appDataDir, project));
      floors.push(await timeFloorStart(env));
    }
    console.log(
      `desktop window, start to page ready: first start ${fmt(first)}`,
    );
    console.log(
      `desktop window, start to page ready (${runs} starts): median ${fmt(median(times))}, worst ${fmt(Math.max(...times))}  goal < 400 ms`,
    );
    console.log(
      `floor, GTK + WebKitGTK window to a tiny page's script (${runs} starts): median ${fmt(median(floors))}, worst ${fmt(Math.max(...floors))}`,
    );
    console.log(
      `ratio of medians (window / floor): ${(median(times) / median(floors)).toFixed(2)}, above the floor by ${fmt(median(times) - median(floors))}`,
    );
    console.log(`  every start:       ${times.map((t) => t.toFixed(0)).join(" ")}`);
    console.log(`  every floor start: ${floors.map((t) => t.toFixed(0)).join(" ")}`);
  } finally {
    xvfb.kill("SIGTERM");
    bus.kill("SIGTERM");
    await rm(folders.temp, { recursive: true, force: true });
  }
}

await main();
