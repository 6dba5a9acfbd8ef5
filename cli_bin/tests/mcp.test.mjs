import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  McpChild,
  isolatedUser,
  makeTempDir,
  writeFiles,
  startFakeWindow,
  waitFor,
  FIXTURES,
} from "./helpers.mjs";
import { MCP_TOOLS } from "../viewer-mcp.mjs";

const FAKE_SERVER = path.join(FIXTURES, "fake-lsp-server.mjs");

function toolBinWith(name, env) {
  const dir = makeTempDir("vantle-bin-");
  const exports = Object.entries(env)
    .map(([k, v]) => `export ${k}='${v}'\n`)
    .join("");
  fs.writeFileSync(
    path.join(dir, name),
    `#!/bin/sh\n${exports}exec '${process.execPath}' '${FAKE_SERVER}' "$@"\n`,
    {
      mode: 0o755,
    },
  );
  return dir;
}

const textOf = (result) => result.content[0].text;

for (const framing of /** @type {const} */ (["newline", "content-length"])) {
  describe(`protocol with ${framing} framing`, () => {
    let user;
    let mcp;
    before(() => {
      user = isolatedUser();
      mcp = new McpChild({ framing, args: [user.home], env: user.env });
    });
    after(() => mcp.close());

    test("blank lines before the first message do not decide the framing", async () => {
      mcp.writeRaw("\r\n\n  \n");
      const reply = await mcp.request("initialize", { clientInfo: { name: "Tester" } });
      assert.deepEqual(reply, {
        jsonrpc: "2.0",
        id: reply.id,
        result: {
          protocolVersion: "2024-11-05",
          capabilities: { tools: {} },
          serverInfo: { name: "viewer-mcp", version: "1.0.0" },
        },
      });
    });

    test("the client version is echoed", async () => {
      const reply = await mcp.request("initialize", { protocolVersion: "2099-01-01" });
      assert.equal(reply.result.protocolVersion, "2099-01-01");
    });

    test("the connecting client is recorded", async () => {
      const record = await waitFor(() => {
        try {
          return JSON.parse(
            fs.readFileSync(path.join(user.appDir, "last_mcp_client.json"), "utf8"),
          );
        } catch {
          return null;
        }
      });
      assert.ok(["Tester", "AI Agent"].includes(record.clientName));
      assert.equal(typeof record.connectedAt, "number");
      assert.deepEqual(
        fs.readdirSync(user.appDir).filter((n) => n.endsWith(".tmp")),
        [],
      );
    });

    test("simple methods", async () => {
      assert.deepEqual((await mcp.request("ping")).result, {});
      assert.deepEqual((await mcp.request("resources/list")).result, { resources: [] });
      assert.deepEqual((await mcp.request("prompts/list")).result, { prompts: [] });
      const tools = (await mcp.request("tools/list")).result.tools;
      assert.deepEqual(tools, MCP_TOOLS);
      assert.deepEqual(
        tools.map((t) => t.name),
        [
          "viewer_walkthrough",
          "viewer_find_references",
          "viewer_inspect_symbol",
          "viewer_get_diagnostics",
        ],
      );
    });

    test("an unknown method is an error; notifications and bad input get no reply", async () => {
      mcp.send({ jsonrpc: "2.0", method: "notifications/initialized" });
      mcp.send({ jsonrpc: "2.0", id: null, method: "ping" });
      mcp.send("{not json");
      mcp.send("[1,2]");
      const before = mcp.messages.length;
      const reply = await mcp.request("no/such");
      assert.deepEqual(reply.error, { code: -32601, message: "Method not found: no/such" });
      assert.equal(mcp.messages.length, before + 1);
    });

    test("a request whose method is not a string is answered with an error", async () => {
      for (const [id, method] of [
        [901, 7],
        [902, null],
        [903, undefined],
      ]) {
        mcp.send({ jsonrpc: "2.0", id, method });
        const reply = await mcp.waitFor((m) => m.id === id);
        assert.equal(reply.error.code, -32600);
        assert.equal(reply.error.message, "Invalid Request: method must be a string");
      }
    });

    test("tool failures are error results", async () => {
      assert.deepEqual(await mcp.callTool("viewer_walkthrough", { title: "t", steps: [] }), {
        isError: true,
        content: [{ type: "text", text: "Error: steps must be a non-empty array" }],
      });
      assert.equal(
        textOf(await mcp.callTool("viewer_nope", {})),
        "Error: Unknown tool: viewer_nope",
      );
      assert.equal(
        textOf(await mcp.callTool("viewer_get_diagnostics", { file: "missing.go" })),
        `Error: File does not exist: ${path.join(user.home, "missing.go")}`,
      );
    });
  });
}

describe("framing details", () => {
  test("a Content-Length header split across reads, a block without a length, a lower-case header", async () => {
    const user = isolatedUser();
    const mcp = new McpChild({ framing: "content-length", env: user.env });
    const ping = (id) => JSON.stringify({ jsonrpc: "2.0", id, method: "ping" });
    mcp.writeRaw("Cont");
    await new Promise((r) => setTimeout(r, 50));
    mcp.writeRaw(`ent-Length: ${Buffer.byteLength(ping(6))}\r\n\r\n${ping(6).slice(0, 5)}`);
    await new Promise((r) => setTimeout(r, 50));
    mcp.writeRaw(ping(6).slice(5));
    mcp.writeRaw("Content-Type: x\r\n\r\n");
    mcp.writeRaw(`content-length:${Buffer.byteLength(ping(7))}\r\n\r\n${ping(7)}`);
    const reply = await mcp.waitFor((m) => m.id === 7);
    assert.deepEqual(reply.result, {});
    assert.deepEqual(
      mcp.messages.map((m) => m.id),
      [6, 7],
    );
    await mcp.close();
  });

  test("multi-byte text counts bytes, not characters", async () => {
    const user = isolatedUser();
    const mcp = new McpChild({ framing: "content-length", env: user.env });
    const reply = await mcp.request("initialize", { clientInfo: { name: "代理 ✓" } });
    assert.equal(reply.result.serverInfo.name, "viewer-mcp");
    await waitFor(() => fs.existsSync(path.join(user.appDir, "last_mcp_client.json")));
    assert.equal(
      JSON.parse(fs.readFileSync(path.join(user.appDir, "last_mcp_client.json"), "utf8"))
        .clientName,
      "代理 ✓",
    );
    await mcp.close();
  });
});

describe("lifecycle", () => {
  test("end of input answers what was asked and exits with code 0", async () => {
    const user = isolatedUser();
    const mcp = new McpChild({ env: user.env });
    mcp.send({ jsonrpc: "2.0", id: 1, method: "ping" });
    const exit = await mcp.close();
    assert.deepEqual(exit, { code: 0, signal: null });
    assert.equal(mcp.messages[0].id, 1);
  });

  for (const signal of /** @type {NodeJS.Signals[]} */ (["SIGTERM", "SIGINT"])) {
    test(`${signal} stops the language servers and exits with code 0`, async () => {
      const user = isolatedUser();
      const project = makeTempDir("vantle-proj-");
      writeFiles(project, { "a.go": "package a\n" });
      const log = path.join(makeTempDir("vantle-log-"), "server.log");
      const bin = toolBinWith("gopls", { FAKE_LSP_LOG: log, FAKE_LSP_STAY: "1" });
      const mcp = new McpChild({
        args: ["--project", project],
        env: { ...user.env, PATH: `${bin}:${process.env.PATH}` },
      });
      assert.equal(
        textOf(await mcp.callTool("viewer_get_diagnostics", { file: "a.go" })),
        "No errors or warnings in a.go.",
      );
      const serverPid = JSON.parse(fs.readFileSync(log, "utf8").split("\n")[0]).pid;
      mcp.child.kill(signal);
      assert.deepEqual(await mcp.exit, { code: 0, signal: null });
      await waitFor(
        () => {
          try {
            process.kill(serverPid, 0);
            return false;
          } catch {
            return true;
          }
        },
        { what: "the language server to stop" },
      ).finally(() => {
        try {
          process.kill(serverPid, "SIGKILL");
        } catch {
          // Stopped as expected.
        }
      });
    });
  }
});

describe("with a running window", () => {
  test("the client notice reaches the window with its control token", async () => {
    const user = isolatedUser();
    const window = await startFakeWindow({ appDir: user.appDir });
    const mcp = new McpChild({ env: user.env });
    await mcp.request("initialize", { clientInfo: { name: "Claude-ish" } });
    const notice = await waitFor(() => window.requests.find((r) => r.url === "/mcp-connected"));
    assert.equal(notice.method, "POST");
    assert.deepEqual(notice.body, { clientName: "Claude-ish" });
    assert.equal(notice.headers["x-viewer-token"], window.token);
    await mcp.close();
    await window.close();
  });

  test("a slow tool call does not hold up later requests", async () => {
    const user = isolatedUser();
    const project = makeTempDir("vantle-proj-");
    writeFiles(project, { "a.c": "int main(void) { return 0; }\n" });
    let release = () => {};
    const released = new Promise((r) => (release = () => r(undefined)));
    const window = await startFakeWindow({
      appDir: user.appDir,
      handlers: {
        "/walkthrough": async (_entry, send) => {
          await released;
          send(200, { ok: true });
        },
      },
    });
    const mcp = new McpChild({ env: user.env });
    const slow = mcp.callTool("viewer_walkthrough", {
      project_path: project,
      title: " Tour ",
      steps: [{ file: "a.c", startLine: 1, endLine: 1, explanation: "entry", tone: "perf" }],
    });
    await waitFor(() => window.requests.find((r) => r.url === "/walkthrough"));
    assert.deepEqual((await mcp.request("ping")).result, {});
    release();
    const result = await slow;
    const posted = window.requests.find((r) => r.url === "/walkthrough");
    assert.equal(posted.headers["x-viewer-token"], window.token);
    assert.equal(posted.body.projectPath, project);
    const tour = posted.body.tour;
    assert.deepEqual(tour.steps, [
      { file: "a.c", startLine: 1, endLine: 1, tone: "optimize", explanation: "entry" },
    ]);
    assert.equal(tour.title, "Tour");
    assert.equal(
      textOf(result),
      [
        `Walkthrough "Tour" (1 steps) is now open in Vantle [${project}]:`,
        "  1. [optimize] a.c:1-1",
        `Saved to ${path.join(project, ".viewer", "tours", tour.id + ".json")}.`,
      ].join("\n"),
    );
    assert.equal(
      window.requests.some((r) => r.url === "/open"),
      false,
    );
    await mcp.close();
    await window.close();
  });

  test("a rejected tour is an error result with the window's message", async () => {
    const user = isolatedUser();
    const project = makeTempDir("vantle-proj-");
    writeFiles(project, { "a.c": "x\n" });
    const window = await startFakeWindow({
      appDir: user.appDir,
      handlers: {
        "/walkthrough": (_e, send) =>
          send(400, { ok: false, error: "Project directory does not exist" }),
      },
    });
    const mcp = new McpChild({ env: user.env });
    const result = await mcp.callTool("viewer_walkthrough", {
      project_path: project,
      focus: true,
      title: "t",
      steps: [{ file: "a.c", startLine: 1, endLine: 1, explanation: "e" }],
    });
    assert.equal(textOf(result), "Error: Project directory does not exist");
    assert.deepEqual(window.requests.find((r) => r.url === "/open")?.body, {
      projectPath: project,
    });
    await mcp.close();
    await window.close();
  });
});

describe("default project root", () => {
  /** @type {[string, (home: string) => string[], (home: string, cwd: string) => string][]} */
  const cases = [
    ['a folder written with "~"', () => ["~/proj"], (home) => path.join(home, "proj")],
    ['"--project" with "~"', () => ["--project", "~/proj"], (home) => path.join(home, "proj")],
    ["an option only", () => ["-v"], (_home, cwd) => cwd],
  ];
  for (const [name, args, expected] of cases) {
    test(name, async () => {
      const user = isolatedUser();
      fs.mkdirSync(path.join(user.home, "proj"));
      const cwd = makeTempDir("vantle-cwd-");
      const mcp = new McpChild({ args: args(user.home), env: user.env, cwd });
      const text = textOf(await mcp.callTool("viewer_get_diagnostics", { file: "x.go" }));
      assert.equal(
        text,
        `Error: File does not exist: ${path.join(expected(user.home, cwd), "x.go")}`,
      );
      await mcp.close();
    });
  }
});

describe("language-server tools against a scripted server", () => {
  const mainGo = [
    "package main", // 1
    "", // 2
    "func alpha() int {", // 3
    "\treturn 1", // 4
    "}", // 5
    "", // 6
    "func main() {", // 7
    "\tx := alpha()", // 8
    "\t_ = alpha() + x", // 9
    "}", // 10
    "// ERROR marker", // 11
    "// WARN here", // 12
    "",
  ].join("\n");
  let project;
  let mcp;
  before(() => {
    const user = isolatedUser();
    project = makeTempDir("vantle-proj-");
    writeFiles(project, {
      "main.go": mainGo,
      "clean.go": "package main\n",
      "many.go": ["var v = 0", ...Array.from({ length: 80 }, () => "v++")].join("\n") + "\n",
      "notes.txt": "x",
    });
    const bin = toolBinWith("gopls", {});
    mcp = new McpChild({
      args: [project],
      env: { ...user.env, PATH: `${bin}:${process.env.PATH}` },
    });
  });
  after(() => mcp.close());

  test("references list an implementation once, tagged, before the references", async () => {
    const result = await mcp.callTool("viewer_find_references", {
      file: "main.go",
      line: 8,
      symbol: "alpha",
    });
    assert.equal(
      textOf(result),
      [
        "Found 3 semantic location(s) for main.go:8:7:",
        "- [impl] main.go:3:6  func alpha() int {",
        "- main.go:8:7  x := alpha()",
        "- main.go:9:6  _ = alpha() + x",
      ].join("\n"),
    );
    const plain = await mcp.callTool("viewer_find_references", {
      file: path.join(project, "main.go"),
      line: 9,
      character: 7,
      include_implementations: false,
    });
    assert.match(
      textOf(plain),
      /^Found 3 semantic location\(s\) for main\.go:9:7:\n- main\.go:3:6 {2}func alpha/,
    );
  });

  test("81 locations print 80 and say how many were left out", async () => {
    const lines = textOf(
      await mcp.callTool("viewer_find_references", { file: "many.go", line: 1, symbol: "v" }),
    ).split("\n");
    assert.equal(lines[0], "Found 81 semantic location(s) for many.go:1:5:");
    assert.equal(lines.length, 82);
    assert.equal(lines[80], "- many.go:80:1  v++");
    assert.equal(lines[81], "... (1 more locations omitted)");
  });

  test("nothing at the position", async () => {
    assert.equal(
      textOf(await mcp.callTool("viewer_find_references", { file: "main.go", line: 2 })),
      "No references found at main.go:2:1.",
    );
    assert.equal(
      textOf(await mcp.callTool("viewer_inspect_symbol", { file: "main.go", line: 2 })),
      "No hover or definition info available at main.go:2:1.",
    );
  });

  test("inspection shows the hover text and the definition with its surroundings", async () => {
    const text = textOf(
      await mcp.callTool("viewer_inspect_symbol", { file: "main.go", line: 9, symbol: "alpha" }),
    );
    // The file ends with a line break: no empty line 13 after its last line.
    const numbered = mainGo
      .split("\n")
      .map((l, i) => `${String(i + 1).padStart(4)} | ${l}`)
      .slice(1, 12);
    assert.equal(
      text,
      [
        "### Type & Documentation",
        "```",
        "int alpha",
        "```",
        "",
        "### Definition",
        "**main.go:3:6**",
        "```",
        ...numbered,
        "```",
      ].join("\n"),
    );
  });

  test("a server that names files through a link to the project is answered with the project's paths", async () => {
    const link = path.join(makeTempDir("vantle-link-"), "linked");
    fs.symlinkSync(project, link);
    const bin = toolBinWith("gopls", { FAKE_LSP_LINKED: `${project}=>${link}` });
    const linked = new McpChild({
      args: [project],
      env: { ...isolatedUser().env, PATH: `${bin}:${process.env.PATH}` },
    });
    try {
      const refs = await linked.callTool("viewer_find_references", {
        file: "main.go",
        line: 8,
        symbol: "alpha",
      });
      assert.equal(
        textOf(refs),
        [
          "Found 3 semantic location(s) for main.go:8:7:",
          "- [impl] main.go:3:6  func alpha() int {",
          "- main.go:8:7  x := alpha()",
          "- main.go:9:6  _ = alpha() + x",
        ].join("\n"),
      );
      const inspected = textOf(
        await linked.callTool("viewer_inspect_symbol", {
          file: "main.go",
          line: 9,
          symbol: "alpha",
        }),
      );
      assert.match(
        inspected,
        /\n### Definition\n\*\*main\.go:3:6\*\*\n```\n {3}2 \| \n {3}3 \| func alpha/,
      );
    } finally {
      await linked.close();
    }
  });

  test("diagnostics with severities, codes and the diagnosed line", async () => {
    assert.equal(
      textOf(await mcp.callTool("viewer_get_diagnostics", { file: "main.go" })),
      [
        "Found 2 diagnostic(s) in main.go:",
        "- [ERROR] main.go:11:4 [E1]: bad thing",
        "    > // ERROR marker",
        "- [WARN] main.go:12:4: odd thing",
        "    > // WARN here",
      ].join("\n"),
    );
    assert.equal(
      textOf(await mcp.callTool("viewer_get_diagnostics", { file: "clean.go" })),
      "No errors or warnings in clean.go.",
    );
  });

  test("unsupported files are refused", async () => {
    assert.match(
      textOf(await mcp.callTool("viewer_get_diagnostics", { file: "notes.txt" })),
      /^Error: Unsupported file language for semantic LSP query: notes\.txt \(supported: /,
    );
  });

  test("a project folder that does not exist is named before any server starts", async () => {
    const missing = path.join(project, "no-such-folder");
    for (const tool of [
      "viewer_get_diagnostics",
      "viewer_find_references",
      "viewer_inspect_symbol",
    ]) {
      const result = await mcp.callTool(tool, {
        project_path: missing,
        file: path.join(project, "main.go"),
        line: 1,
      });
      assert.equal(result.isError, true);
      assert.equal(textOf(result), `Error: Project folder not found: ${missing}`);
    }
  });

  test("a server that crashes or never answers is a failure, not an empty result", async () => {
    /** @type {[string, Record<string, string>, RegExp][]} */
    const cases = [
      [
        "viewer_find_references",
        { FAKE_LSP_CRASH_ON: "textDocument/references" },
        /^Error: LSP server \(go\) exited \(exit code 3\)\nLast lines from the language server's error output:\n {2}fake server: crashing on textDocument\/references$/,
      ],
      [
        "viewer_inspect_symbol",
        { FAKE_LSP_CRASH_ON: "textDocument/hover" },
        /^Error: LSP server \(go\) exited \(exit code 3\)\n.*\n {2}fake server: crashing on textDocument\/hover$/,
      ],
      [
        "viewer_get_diagnostics",
        { FAKE_LSP_CRASH_ON: "textDocument/didOpen" },
        /^Error: LSP server \(go\) exited \(exit code 3\)\n.*\n {2}fake server: crashing on textDocument\/didOpen$/,
      ],
    ];
    for (const [tool, env, expected] of cases) {
      const user = isolatedUser();
      const bin = toolBinWith("gopls", env);
      const other = new McpChild({
        args: [project],
        env: { ...user.env, PATH: `${bin}:${process.env.PATH}` },
      });
      const result = await other.callTool(tool, { file: "main.go", line: 8, symbol: "alpha" });
      assert.equal(result.isError, true, tool);
      assert.match(textOf(result), expected);
      await other.close();
    }
  });

  test("a server that publishes no diagnostics is not finished, never clean", async () => {
    const user = isolatedUser();
    const bin = toolBinWith("gopls", { FAKE_LSP_SILENT: "1" });
    const other = new McpChild({
      args: [project],
      env: { ...user.env, PATH: `${bin}:${process.env.PATH}` },
    });
    const result = await other.callTool("viewer_get_diagnostics", { file: "main.go" });
    assert.equal(result.isError, true);
    assert.equal(
      textOf(result),
      "Error: Analysis of main.go has not finished: the language server reported no diagnostics for its current content in time. Ask again shortly.",
    );
    await other.close();
  });

  test("an answer given while the server still indexes says so; one after indexing does not", async () => {
    for (const [indexingMs, note] of [
      ["1500", false],
      ["120000", true],
    ]) {
      const user = isolatedUser();
      const bin = toolBinWith("gopls", { FAKE_LSP_INDEXING_MS: indexingMs });
      const other = new McpChild({
        args: [project],
        env: { ...user.env, PATH: `${bin}:${process.env.PATH}` },
      });
      const text = textOf(
        await other.callTool("viewer_find_references", {
          file: "main.go",
          line: 8,
          symbol: "alpha",
        }),
      );
      assert.match(text, /^Found 3 semantic location\(s\)/);
      assert.equal(
        text.endsWith(
          "\n\nNote: the language server was still loading or indexing the project (Indexing); this answer may be incomplete.",
        ),
        note,
        text,
      );
      await other.close();
    }
  });

  test("a type definition stands in for a definition on the queried line", async () => {
    const user = isolatedUser();
    const bin = toolBinWith("gopls", { FAKE_LSP_TYPEDEF_LINE: "7" });
    const other = new McpChild({
      args: [project],
      env: { ...user.env, PATH: `${bin}:${process.env.PATH}` },
    });
    const text = textOf(
      await other.callTool("viewer_inspect_symbol", { file: "main.go", line: 3, symbol: "alpha" }),
    );
    assert.match(
      text,
      /### Definition\n\*\*main\.go:7:1\*\*\n```\n {3}6 \| \n {3}7 \| func main\(\) \{/,
    );
    await other.close();
  });
});
