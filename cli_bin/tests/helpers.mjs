// Shared test helpers: isolated per-user folders, child processes and a small MCP client.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import http from "node:http";
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";

export const CLI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const VIEWER_MJS = path.join(CLI_DIR, "viewer.mjs");
export const FIXTURES = path.join(CLI_DIR, "tests", "fixtures");

export function makeTempDir(prefix = "vantle-cli-") {
  return fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), prefix)));
}

/** A fresh home and data folder; answers {home, dataHome, appDir, env}. */
export function isolatedUser() {
  const home = makeTempDir("vantle-home-");
  const dataHome = path.join(home, "data");
  fs.mkdirSync(dataHome, { recursive: true });
  /** @type {NodeJS.ProcessEnv} */
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: dataHome };
  delete env.VANTLE_DEV_URL;
  delete env.VANTLE_APP_PATH;
  delete env.SORWICK_APP_PATH;
  delete env.VIEWER_APP_PATH;
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return { home, dataHome, appDir: path.join(dataHome, "Viewer"), env };
}

export function writeFiles(root, files) {
  for (const [rel, content] of Object.entries(files)) {
    const p = path.join(root, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, content);
  }
}

/** Runs a command to completion; answers {code, stdout, stderr}. */
export function run(program, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"], ...options });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (d) => (stdout += d));
    child.stderr.on("data", (d) => (stderr += d));
    child.on("error", reject);
    child.on("close", (code, signal) => resolve({ code, signal, stdout, stderr }));
  });
}

/** Polls until check() answers a truthy value. */
export async function waitFor(check, { tries = 200, intervalMs = 50, what = "condition" } = {}) {
  for (let i = 0; i < tries; i++) {
    const value = await check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, intervalMs));
  }
  throw new Error(`gave up waiting for ${what}`);
}

/**
 * Starts the server on a free loopback port; answers the port.
 * @param {import("node:net").Server} server
 */
export async function listenOnLoopback(server) {
  await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(undefined)));
  return /** @type {import("node:net").AddressInfo} */ (server.address()).port;
}

/**
 * The companion's MCP server as a child process, spoken to in one framing
 * ("newline" or "content-length").
 */
export class McpChild {
  /**
   * @param {object} [options]
   * @param {"newline" | "content-length"} [options.framing]
   * @param {string[]} [options.args]
   * @param {NodeJS.ProcessEnv} [options.env]
   * @param {string} [options.cwd]
   */
  constructor({ framing = "newline", args = [], env = process.env, cwd } = {}) {
    this.framing = framing;
    this.child = spawn(process.execPath, [VIEWER_MJS, "mcp", ...args], {
      env,
      cwd,
      stdio: ["pipe", "pipe", "pipe"],
    });
    this.raw = Buffer.alloc(0);
    this.messages = [];
    this.waiters = [];
    this.nextId = 1;
    this.stderr = "";
    this.exit = new Promise((resolve) =>
      this.child.on("close", (code, signal) => resolve({ code, signal })),
    );
    this.child.stderr.on("data", (d) => (this.stderr += d));
    this.child.stdout.on("data", (chunk) => {
      this.raw = Buffer.concat([this.raw, chunk]);
      this.#parse();
    });
  }

  #parse() {
    for (;;) {
      if (this.framing === "newline") {
        const nl = this.raw.indexOf(0x0a);
        if (nl < 0) return;
        const line = this.raw.subarray(0, nl).toString("utf8");
        this.raw = this.raw.subarray(nl + 1);
        this.#deliver(JSON.parse(line));
      } else {
        const end = this.raw.indexOf("\r\n\r\n");
        if (end < 0) return;
        const header = this.raw.subarray(0, end).toString("latin1");
        const m = /^Content-Length: (\d+)$/.exec(header);
        if (!m) throw new Error(`bad header from server: ${JSON.stringify(header)}`);
        const len = Number(m[1]);
        if (this.raw.length < end + 4 + len) return;
        const body = this.raw.subarray(end + 4, end + 4 + len).toString("utf8");
        this.raw = this.raw.subarray(end + 4 + len);
        this.#deliver(JSON.parse(body));
      }
    }
  }

  #deliver(message) {
    this.messages.push(message);
    for (const w of [...this.waiters]) {
      if (w.match(message)) {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        w.resolve(message);
      }
    }
  }

  frame(message) {
    const body = Buffer.from(
      typeof message === "string" ? message : JSON.stringify(message),
      "utf8",
    );
    if (this.framing === "newline") return Buffer.concat([body, Buffer.from("\n")]);
    return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]);
  }

  writeRaw(bytes) {
    this.child.stdin.write(bytes);
  }

  send(message) {
    this.child.stdin.write(this.frame(message));
  }

  waitFor(match) {
    const found = this.messages.find(match);
    if (found) return Promise.resolve(found);
    return new Promise((resolve) => this.waiters.push({ match, resolve }));
  }

  async request(method, params) {
    const id = this.nextId++;
    this.send({ jsonrpc: "2.0", id, method, params });
    return this.waitFor((m) => m.id === id);
  }

  async callTool(name, args) {
    const reply = await this.request("tools/call", { name, arguments: args });
    return reply.result;
  }

  async close() {
    this.child.stdin.end();
    return this.exit;
  }
}

/**
 * A stand-in for a viewer window: a loopback server that checks the control
 * token, records every request, and answers through per-route handlers.
 * Writes its record into the given application data folder.
 * @param {object} [options]
 * @param {string} [options.appDir]
 * @param {string} [options.token]
 * @param {Record<string, (entry: any, send: (status: number, payload: any) => void) => void>} [options.handlers]
 * @param {boolean} [options.writeDaemon]
 * @param {string} [options.instanceName]
 */
export async function startFakeWindow({
  appDir,
  token = "tok-" + Math.random().toString(16).slice(2),
  handlers = {},
  writeDaemon = true,
  instanceName,
} = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", async () => {
      const text = Buffer.concat(chunks).toString("utf8");
      const entry = {
        method: req.method,
        url: req.url,
        headers: req.headers,
        body: text ? JSON.parse(text) : undefined,
      };
      requests.push(entry);
      const send = (status, payload) => {
        res.writeHead(status, { "Content-Type": "application/json; charset=utf-8" });
        res.end(JSON.stringify(payload) + "\n");
      };
      if (req.headers["x-viewer-token"] !== token)
        return send(403, { ok: false, error: "forbidden" });
      const handler = handlers[req.url];
      if (handler) return handler(entry, send);
      if (req.url === "/ping") return send(200, { ok: true, pid: process.pid, rootPath: "" });
      return send(200, { ok: true });
    });
  });
  const port = await listenOnLoopback(server);
  const record = {
    pid: process.pid,
    port,
    rootPath: "",
    updatedAt: Date.now(),
    controlToken: token,
  };
  if (appDir) {
    fs.mkdirSync(path.join(appDir, "instances"), { recursive: true });
    if (writeDaemon)
      fs.writeFileSync(path.join(appDir, "daemon.json"), JSON.stringify(record, null, 2));
    if (instanceName)
      fs.writeFileSync(
        path.join(appDir, "instances", instanceName),
        JSON.stringify(record, null, 2),
      );
  }
  return {
    server,
    port,
    token,
    requests,
    record,
    close: () => new Promise((r) => server.close(r)),
  };
}

/**
 * Writes the companion into a fresh folder as the host does (the files of
 * embed-files.txt, executable), with host_path.txt when a host is given.
 * @param {{ hostPath?: string }} [options]
 */
export function installCompanionCopy({ hostPath } = {}) {
  const dir = path.join(makeTempDir("vantle-install-"), "bin");
  fs.mkdirSync(dir);
  const names = fs
    .readFileSync(path.join(CLI_DIR, "embed-files.txt"), "utf8")
    .split("\n")
    .filter(Boolean);
  for (const name of names) {
    fs.copyFileSync(path.join(CLI_DIR, name), path.join(dir, name));
    fs.chmodSync(path.join(dir, name), 0o755);
  }
  if (hostPath) fs.writeFileSync(path.join(dir, "host_path.txt"), hostPath + "\n");
  return dir;
}

/** An executable that runs the fake host with the given environment additions. */
export function fakeHostProgram(env = {}) {
  const dir = makeTempDir("vantle-host-");
  const program = path.join(dir, "vantle-app");
  const exports = Object.entries(env)
    .map(([k, v]) => `export ${k}='${v}'\n`)
    .join("");
  fs.writeFileSync(
    program,
    `#!/bin/sh\n${exports}exec '${process.execPath}' '${path.join(FIXTURES, "fake-host.mjs")}' "$@"\n`,
    {
      mode: 0o755,
    },
  );
  return program;
}

export function readJsonLines(file) {
  try {
    return fs
      .readFileSync(file, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((l) => JSON.parse(l));
  } catch {
    return [];
  }
}

/** Stops the programs whose records are in the application data folder. */
export function killRecordedWindows(appDir) {
  let names = [];
  try {
    names = fs.readdirSync(path.join(appDir, "instances"));
  } catch {
    return;
  }
  for (const name of names) {
    const pid = Number.parseInt(name, 10);
    if (pid > 0 && pid !== process.pid) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {
        // Already gone.
      }
    }
  }
}
