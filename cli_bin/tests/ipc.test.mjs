import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import {
  isolatedUser,
  makeTempDir,
  writeFiles,
  startFakeWindow,
  installCompanionCopy,
  fakeHostProgram,
  readJsonLines,
  killRecordedWindows,
  waitFor,
  run,
  listenOnLoopback,
} from "./helpers.mjs";

// The companion reads its folders at load: isolate them first.
const user = isolatedUser();
process.env.HOME = user.home;
process.env.XDG_DATA_HOME = user.dataHome;
const ipc = await import("../viewer-ipc.mjs");
const { HELP_TEXT } = await import("../viewer.mjs");

function clearRecords() {
  fs.rmSync(user.appDir, { recursive: true, force: true });
}

describe("httpJsonRequest", () => {
  let server;
  let seen;
  before(async () => {
    server = http.createServer((req, res) => {
      let body = "";
      req.on("data", (d) => (body += d));
      req.on("end", () => {
        seen = { method: req.method, url: req.url, headers: req.headers, body };
        if (req.url === "/hang") return;
        if (req.url === "/text") return res.end("not json");
        res.writeHead(201);
        res.end('{"ok":true,"n":1}');
      });
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
  });
  after(() => server.closeAllConnections() || server.close());

  test("a body goes out as UTF-8 JSON with its length and the token", async () => {
    const reply = await ipc.httpJsonRequest(
      server.address().port,
      "POST",
      "/x",
      { projectPath: "/tmp/ü" },
      1000,
      "tkn",
    );
    assert.deepEqual(reply, { status: 201, json: { ok: true, n: 1 } });
    assert.equal(seen.headers["content-type"], "application/json; charset=utf-8");
    assert.equal(
      seen.headers["content-length"],
      String(Buffer.byteLength('{"projectPath":"/tmp/ü"}')),
    );
    assert.equal(seen.headers["x-viewer-token"], "tkn");
    assert.equal(seen.body, '{"projectPath":"/tmp/ü"}');
  });

  test("without a body there is no content type", async () => {
    await ipc.httpJsonRequest(server.address().port, "GET", "/x", null, 1000);
    assert.equal(seen.headers["content-type"], undefined);
    assert.equal(seen.headers["x-viewer-token"], undefined);
  });

  test("an answer that is not JSON reads as an empty object", async () => {
    assert.deepEqual(await ipc.httpJsonRequest(server.address().port, "GET", "/text"), {
      status: 200,
      json: {},
    });
  });

  test("time-outs and refused connections are errors", async () => {
    await assert.rejects(ipc.httpJsonRequest(server.address().port, "GET", "/hang", null, 100), {
      message: "IPC request timeout",
    });
    const closed = http.createServer();
    const port = await listenOnLoopback(closed);
    await new Promise((r) => closed.close(r));
    await assert.rejects(ipc.httpJsonRequest(port, "GET", "/ping"), { code: "ECONNREFUSED" });
  });
});

describe("finding a running window", () => {
  test("nothing recorded means no window", async () => {
    clearRecords();
    assert.equal(await ipc.getRunningDaemonPort(), null);
  });

  test('"daemon.json" is used when its window answers with its token', async () => {
    clearRecords();
    const window = await startFakeWindow({ appDir: user.appDir });
    assert.equal(await ipc.getRunningDaemonPort(), window.port);
    assert.equal(window.requests[0].url, "/ping");
    assert.equal(window.requests[0].headers["x-viewer-token"], window.token);
    await window.close();
  });

  test('a stale "daemon.json" falls back to the instance records', async () => {
    clearRecords();
    const gone = await startFakeWindow({ appDir: user.appDir });
    await gone.close();
    fs.mkdirSync(path.join(user.appDir, "instances"), { recursive: true });
    writeFiles(path.join(user.appDir, "instances"), {
      "1.json": '{"pid":1,"port":0}',
      "2.json": "garbage",
      "notes.txt": '{"port": 1}',
    });
    const live = await startFakeWindow({
      appDir: user.appDir,
      writeDaemon: false,
      instanceName: "3.json",
    });
    assert.equal(await ipc.getRunningDaemonPort(), live.port);
    await live.close();
  });

  test("a window that refuses the token is not used", async () => {
    clearRecords();
    const window = await startFakeWindow({ appDir: user.appDir });
    const daemon = JSON.parse(fs.readFileSync(path.join(user.appDir, "daemon.json"), "utf8"));
    fs.writeFileSync(
      path.join(user.appDir, "daemon.json"),
      JSON.stringify({ ...daemon, controlToken: "wrong" }),
    );
    assert.equal(await ipc.getRunningDaemonPort(), null);
    await window.close();
  });

  test('a window answering {"ok": false} is not used', async () => {
    clearRecords();
    const window = await startFakeWindow({
      appDir: user.appDir,
      handlers: { "/ping": (_e, send) => send(200, { ok: false }) },
    });
    assert.equal(await ipc.getRunningDaemonPort(), null);
    await window.close();
  });
});

describe("operations on a running window", () => {
  let project;
  before(() => {
    project = makeTempDir("vantle-proj-");
    writeFiles(project, { "file.txt": "x" });
  });

  test("open posts the absolute folder", async () => {
    clearRecords();
    const window = await startFakeWindow({ appDir: user.appDir });
    const cwd = process.cwd();
    process.chdir(path.dirname(project));
    try {
      assert.equal(await ipc.openProjectInViewer(path.basename(project)), project);
    } finally {
      process.chdir(cwd);
    }
    const open = window.requests.find((r) => r.url === "/open");
    assert.equal(open.method, "POST");
    assert.deepEqual(open.body, { projectPath: project });
    assert.equal(open.headers["x-viewer-token"], window.token);
    await window.close();
  });

  test("refusals carry the window's error or a default text", async () => {
    clearRecords();
    /** @type {{ ok: boolean, error?: string }} */
    let reply = { ok: false, error: "Directory does not exist" };
    const window = await startFakeWindow({
      appDir: user.appDir,
      handlers: {
        "/open": (_e, send) => send(400, reply),
        "/walkthrough": (_e, send) => send(400, reply),
      },
    });
    await assert.rejects(ipc.openProjectInViewer(project), { message: "Directory does not exist" });
    reply = { ok: false };
    await assert.rejects(ipc.openProjectInViewer(project), {
      message: "Failed to open project in Vantle",
    });
    await assert.rejects(ipc.deliverWalkthroughToViewer(project, { id: "t" }), {
      message: `Vantle rejected walkthrough payload: the walkthrough "" (0 steps) for ${project} was refused with HTTP 400.`,
    });
    // A refusal the companion cannot explain (it always sends both) says what was refused.
    reply = { ok: false, error: "Missing projectPath or tour" };
    const tour = { id: "t", title: "Tour 🚀", steps: [{}, {}] };
    await assert.rejects(ipc.deliverWalkthroughToViewer(project, tour), {
      message: `Vantle rejected walkthrough payload: the walkthrough "Tour 🚀" (2 steps) for ${project} was refused with HTTP 400 "Missing projectPath or tour".`,
    });
    await window.close();
  });

  test("paths that are not folders fail before any window is contacted", async () => {
    clearRecords();
    const window = await startFakeWindow({ appDir: user.appDir });
    const file = path.join(project, "file.txt");
    await assert.rejects(ipc.openProjectInViewer(file), {
      message: `Directory does not exist: ${file}`,
    });
    await assert.rejects(ipc.deliverWalkthroughToViewer(file, {}), {
      message: `Project directory does not exist: ${file}`,
    });
    assert.deepEqual(window.requests, []);
    await window.close();
  });

  test('"~" is the home folder', async () => {
    clearRecords();
    const window = await startFakeWindow({ appDir: user.appDir });
    fs.mkdirSync(path.join(user.home, "work"), { recursive: true });
    assert.equal(await ipc.openProjectInViewer("~/work"), path.join(user.home, "work"));
    await window.close();
  });
});

describe("command line", () => {
  let project;
  before(() => {
    project = makeTempDir("vantle-proj-");
  });
  after(() => killRecordedWindows(user.appDir));

  const launch = (bin, args, env = user.env, cwd = project) =>
    run(path.join(bin, "vantle"), args, { env, cwd });

  test("help from a linked launcher", async () => {
    const bin = installCompanionCopy();
    const links = makeTempDir("vantle-links-");
    fs.symlinkSync(path.relative(links, path.join(bin, "viewer")), path.join(links, "v"));
    const result = await run(path.join(links, "v"), ["mcp", "--help"], { env: user.env });
    assert.equal(result.code, 0);
    assert.equal(result.stdout, HELP_TEXT + "\n");
    assert.match(result.stdout, /\n {2}\}\n\n$/);
  });

  test("a missing folder fails with exit code 1", async () => {
    const bin = installCompanionCopy();
    const result = await launch(bin, ["/no/such/dir"]);
    assert.deepEqual(
      [result.code, result.stdout, result.stderr],
      [1, "", "vantle: Directory does not exist: /no/such/dir\n"],
    );
  });

  test("without arguments the current folder opens in the running window", async () => {
    clearRecords();
    const window = await startFakeWindow({ appDir: user.appDir });
    const bin = installCompanionCopy();
    const result = await launch(bin, []);
    assert.equal(result.stdout, `Vantle opened: ${project}\n`);
    assert.equal(result.code, 0);
    const background = await launch(bin, ["--background", project]);
    assert.equal(background.code, 0);
    const opens = window.requests.filter((r) => r.url === "/open");
    assert.deepEqual(
      opens.map((r) => r.body),
      [{ projectPath: project }, { projectPath: project }],
    );
    await window.close();
  });

  test("with no window, the host that wrote the companion is started in the background", async () => {
    clearRecords();
    const log = path.join(makeTempDir("vantle-log-"), "host.log");
    const bin = installCompanionCopy({ hostPath: fakeHostProgram({ FAKE_HOST_LOG: log }) });
    const result = await launch(bin, ["--background", project]);
    assert.equal(result.stderr, "");
    assert.equal(result.stdout, `Vantle opened: ${project}\n`);
    const [start] = readJsonLines(log);
    assert.deepEqual(start.argv, ["--background", project]);
    killRecordedWindows(user.appDir);
  });

  test("VANTLE_APP_PATH wins over the host that wrote the companion", async () => {
    clearRecords();
    const log = path.join(makeTempDir("vantle-log-"), "host.log");
    const otherLog = path.join(makeTempDir("vantle-log-"), "other.log");
    const bin = installCompanionCopy({ hostPath: fakeHostProgram({ FAKE_HOST_LOG: log }) });
    const env = { ...user.env, VANTLE_APP_PATH: fakeHostProgram({ FAKE_HOST_LOG: otherLog }) };
    const result = await launch(bin, ["--background", project], env);
    assert.equal(result.code, 0, result.stderr);
    assert.deepEqual(readJsonLines(otherLog)[0].argv, ["--background", project]);
    assert.deepEqual(readJsonLines(log), []);
    killRecordedWindows(user.appDir);
  });

  test("a VANTLE_APP_PATH that may not be run is named in the error", async () => {
    clearRecords();
    const notRunnable = path.join(makeTempDir("vantle-app-"), "vantle-app");
    fs.writeFileSync(notRunnable, "#!/bin/sh\n", { mode: 0o644 });
    const bin = installCompanionCopy();
    const result = await launch(bin, [project], { ...user.env, VANTLE_APP_PATH: notRunnable });
    assert.deepEqual(
      [result.code, result.stderr],
      [1, `vantle: Vantle program at ${notRunnable} is not executable.\n`],
    );
  });

  test("without host_path.txt the program named by VANTLE_APP_PATH is started, in front", async () => {
    clearRecords();
    const log = path.join(makeTempDir("vantle-log-"), "host.log");
    const bin = installCompanionCopy();
    const env = { ...user.env, VANTLE_APP_PATH: fakeHostProgram({ FAKE_HOST_LOG: log }) };
    const result = await launch(bin, [project], env);
    assert.equal(result.code, 0, result.stderr);
    assert.deepEqual(readJsonLines(log)[0].argv, [project]);
    await waitFor(() => readJsonLines(log).some((e) => e.url === "/ping" && e.token));
    killRecordedWindows(user.appDir);
  });

  test("a program that never becomes ready times out", async () => {
    clearRecords();
    const log = path.join(makeTempDir("vantle-log-"), "host.log");
    const bin = installCompanionCopy({
      hostPath: fakeHostProgram({ FAKE_HOST_NO_RECORD: "1", FAKE_HOST_LOG: log }),
    });
    const result = await launch(bin, [project]);
    process.kill(readJsonLines(log)[0].pid, "SIGTERM");
    assert.equal(result.code, 1);
    assert.equal(
      result.stderr,
      "vantle: Timed out waiting for Vantle local IPC daemon to become ready.\n",
    );
  });

  test(
    "with no window and no program the command says where it looked",
    {
      skip:
        ["/usr/local/bin/vantle-app", "/usr/bin/vantle-app"].some((p) => fs.existsSync(p)) &&
        "a host is installed on this machine",
    },
    async () => {
      clearRecords();
      const bin = installCompanionCopy();
      const result = await launch(bin, [project]);
      assert.equal(result.code, 1);
      assert.equal(
        result.stderr,
        "vantle: Vantle executable not found at /usr/local/bin/vantle-app.\n",
      );
    },
  );
});
