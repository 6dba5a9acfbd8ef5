import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { isolatedUser, makeTempDir, writeFiles, FIXTURES, waitFor } from "./helpers.mjs";

// The companion reads its folders at load: isolate them first.
const user = isolatedUser();
process.env.HOME = user.home;
process.env.XDG_DATA_HOME = user.dataHome;
const toolBin = makeTempDir("vantle-bin-");
const serverLog = path.join(toolBin, "server.log");
process.env.PATH = `${toolBin}:/usr/bin:/bin`;

const { HeadlessLspClient } = await import("../viewer-lsp-client.mjs");
const {
  resolvePositionInContent,
  normalizeLocations,
  extractHoverText,
  formatDisplayPath,
  fileUriToPath,
} = await import("../viewer-lsp-positions.mjs");
const { detectLanguageAndServer, getProjectLspClient, disposeAllLspClients, lspPool } =
  await import("../viewer-lsp-pool.mjs");

const FAKE_SERVER = path.join(FIXTURES, "fake-lsp-server.mjs");

/** Installs the scripted server on the search path under a catalogue name. */
function installFakeServer(name, env = {}) {
  const exports = Object.entries(env)
    .map(([k, v]) => `export ${k}='${v}'\n`)
    .join("");
  const script = path.join(toolBin, name);
  fs.writeFileSync(
    script,
    `#!/bin/sh\n${exports}exec '${process.execPath}' '${FAKE_SERVER}' "$@"\n`,
    { mode: 0o755 },
  );
}

function readLog(file) {
  try {
    return fs
      .readFileSync(file, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((l) => JSON.parse(l))
      .filter((m) => !("pid" in m));
  } catch {
    return [];
  }
}

after(() => disposeAllLspClients());

describe("positions", () => {
  const content = Array.from({ length: 45 }, (_, i) => `    line${i + 1}`);
  content[7] = "  call(target);";
  content[11] = "target = 2;";
  content[39] = "only(lonely)";
  content[20] = "let $xy = 2, a$x = 3, $x = 1";
  content[22] = "";
  const text = content.join("\n");

  /** @type {[string, unknown, unknown, unknown, { line0: number, char0: number }][]} */
  const cases = [
    [
      "hint on lines 8 and 12, wanted 10 → nearest, earlier on tie",
      10,
      undefined,
      "target",
      { line0: 7, char0: 7 },
    ],
    ["hint only on line 40", 3, undefined, "lonely", { line0: 39, char0: 5 }],
    ["dollar hint is not part of a longer name", 21, undefined, "$x", { line0: 20, char0: 22 }],
    [
      "plain-text fallback when no whole word matches",
      1,
      undefined,
      "arge",
      { line0: 7, char0: 8 },
    ],
    ["column used without a hint", 12, 3, undefined, { line0: 11, char0: 2 }],
    ["column clamped to the line", 12, 99, undefined, { line0: 11, char0: 11 }],
    ["first non-blank column without column", 2, undefined, "  ", { line0: 1, char0: 4 }],
    ["blank line gives column 0", 23, undefined, undefined, { line0: 22, char0: 0 }],
    ["missing line means line 1", undefined, undefined, undefined, { line0: 0, char0: 4 }],
    ["line past the end is clamped", 500, 1, undefined, { line0: 44, char0: 0 }],
    [
      "hint not found anywhere falls back to the position",
      12,
      1,
      "absent",
      { line0: 11, char0: 0 },
    ],
  ];
  for (const [name, line, column, symbol, expected] of cases) {
    test(name, () =>
      assert.deepEqual(resolvePositionInContent(text, line, column, symbol), expected),
    );
  }
});

describe("result shapes", () => {
  const range = { start: { line: 1, character: 2 }, end: { line: 1, character: 3 } };
  test("locations and location links", () => {
    assert.deepEqual(normalizeLocations(null), []);
    assert.deepEqual(normalizeLocations({ uri: "file:///a", range }), [
      { uri: "file:///a", range },
    ]);
    assert.deepEqual(
      normalizeLocations([
        { targetUri: "file:///b", targetRange: { x: 1 }, targetSelectionRange: range },
        { targetUri: "file:///c", targetRange: range },
        { nothing: true },
        "junk",
      ]),
      [
        { uri: "file:///b", range },
        { uri: "file:///c", range },
      ],
    );
  });

  test("hover contents in every form", () => {
    const table = [
      [null, ""],
      [{}, ""],
      [{ contents: "  plain  " }, "plain"],
      [{ contents: { kind: "markdown", value: " **b** " } }, "**b**"],
      [{ contents: ["a", { language: "c", value: "int x" }, "", { value: "" }] }, "a\n\nint x"],
      [{ contents: 42 }, ""],
    ];
    for (const [hover, text] of table)
      assert.equal(extractHoverText(hover), text, JSON.stringify(hover));
  });

  test("display paths", () => {
    assert.equal(formatDisplayPath("/p/root", "/p/root/src/a.c"), "src/a.c");
    assert.equal(formatDisplayPath("/p/root", path.join(user.home, "lib", "b.h")), "~/lib/b.h");
    assert.equal(formatDisplayPath("/p/root", "/usr/include/stdio.h"), "/usr/include/stdio.h");
  });

  test("file URLs", () => {
    assert.equal(fileUriToPath("untitled:1"), "untitled:1");
    assert.equal(fileUriToPath("file:///tmp/a%20b.c"), "/tmp/a b.c");
    assert.equal(fileUriToPath(pathToFileURL("/tmp/#x.c").href), "/tmp/#x.c");
  });

  test("languages by extension", () => {
    const table = [
      ["a.ts", "typescript", "typescript"],
      ["a.TSX", "typescript", "typescriptreact"],
      ["a.cjs", "typescript", "javascript"],
      ["a.c", "clangd", "c"],
      ["a.hh", "clangd", "cpp"],
      ["artisan", "php", "php"],
      ["a.pyi", "python", "python"],
      ["a.psql", "sql", "sql"],
    ];
    for (const [file, serverKey, languageId] of table) {
      assert.deepEqual(detectLanguageAndServer(file), { serverKey, languageId }, file);
    }
    assert.equal(detectLanguageAndServer("README.md"), null);
  });
});

describe("client against a scripted server", () => {
  let root;
  before(() => {
    root = makeTempDir("vantle-proj-");
    writeFiles(root, {
      "main.go": "package main\nfunc alpha() {}\nfunc main() { alpha() }\n// ERROR here\n",
    });
  });

  async function startClient(env = {}, key = "go") {
    const log = path.join(makeTempDir("vantle-log-"), "server.log");
    const client = new HeadlessLspClient(root, key, [process.execPath, FAKE_SERVER], {
      ...process.env,
      FAKE_LSP_LOG: log,
      ...env,
    });
    await client.start();
    await client.initialize();
    return { client, log };
  }

  test('initialize keeps the capabilities and announces "initialized"', async () => {
    const { client, log } = await startClient();
    assert.equal(client.serverCapabilities.referencesProvider, true);
    const messages = readLog(log);
    assert.equal(messages[0].method, "initialize");
    assert.equal(messages[0].id, 1);
    assert.equal(messages[0].params.rootUri, pathToFileURL(root).href);
    assert.deepEqual(messages[0].params.workspaceFolders, [
      { uri: pathToFileURL(root).href, name: path.basename(root) },
    ]);
    assert.equal("initializationOptions" in messages[0].params, false);
    await waitFor(() => readLog(log).some((m) => m.method === "initialized"), {
      what: "initialized",
    });
    client.dispose();
  });

  test("the Vue server is told where TypeScript lives", async () => {
    const { client, log } = await startClient({}, "vue");
    assert.deepEqual(readLog(log)[0].params.initializationOptions, {
      vue: { hybridMode: false },
      typescript: {
        tsdk: path.join(user.home, ".viewer", "lsp", "node_modules", "typescript", "lib"),
      },
    });
    client.dispose();
  });

  test('"workspace/configuration" with three items gets three empty objects; other requests get null', async () => {
    const { client, log } = await startClient({ FAKE_LSP_CONFIG: "1" });
    const replies = await waitFor(
      () => {
        const r = readLog(log).filter((m) => m.id >= 1000 && "result" in m);
        return r.length === 2 ? r : null;
      },
      { what: "replies to server requests" },
    );
    assert.deepEqual(replies[0].result, [{}, {}, {}]);
    assert.equal(replies[1].result, null);
    client.dispose();
  });

  test("a request that is never answered times out and leaves the client usable", async () => {
    const { client } = await startClient({ FAKE_LSP_IGNORE: "textDocument/hover" });
    const { uri } = await client.syncFile(path.join(root, "main.go"), "go");
    const position = { line: 1, character: 6 };
    await assert.rejects(
      client.request("textDocument/hover", { textDocument: { uri }, position }, 200),
      {
        message: "LSP textDocument/hover timed out after 200ms",
      },
    );
    const refs = await client.request("textDocument/references", {
      textDocument: { uri },
      position,
      context: {},
    });
    assert.equal(refs.length, 2);
    client.dispose();
  });

  test("a crash mid-request fails the request and marks the client dead", async () => {
    const { client } = await startClient({ FAKE_LSP_CRASH_ON: "textDocument/references" });
    await assert.rejects(client.request("textDocument/references", {}), {
      message: "LSP server (go) exited (exit code 3)",
    });
    assert.equal(client.dead, true);
    await assert.rejects(client.request("textDocument/hover", {}), {
      message: "LSP server (go) is not running (exit code 3)",
    });
    assert.deepEqual(client.stderrLines(), ["fake server: crashing on textDocument/references"]);
  });

  test("an unchanged file is not sent again; a changed one is sent as a new version", async () => {
    const file = path.join(makeTempDir("vantle-sync-"), "x.go");
    fs.writeFileSync(file, "package x\n");
    const { client, log } = await startClient();
    await client.syncFile(file, "go");
    await client.syncFile(file, "go");
    fs.writeFileSync(file, "package x\n// ERROR\n");
    await client.syncFile(file, "go");
    await waitFor(() => readLog(log).some((m) => m.method === "textDocument/didChange"), {
      what: "didChange",
    });
    const sync = readLog(log).filter((m) => m.method?.startsWith("textDocument/did"));
    assert.deepEqual(
      sync.map((m) => [m.method, m.params.textDocument.version]),
      [
        ["textDocument/didOpen", 1],
        ["textDocument/didChange", 2],
      ],
    );
    client.dispose();
  });

  test("published diagnostics are awaited for a fresh file", async () => {
    const { client } = await startClient();
    const file = path.join(root, "main.go");
    const { diagnostics, content } = await client.getDiagnosticsForFile(file, "go");
    assert.equal(content, fs.readFileSync(file, "utf8"));
    assert.deepEqual(
      diagnostics.map((d) => [d.range.start.line, d.severity, d.code]),
      [[3, 1, "E1"]],
    );
    // Unchanged: the last publication answers.
    assert.equal((await client.getDiagnosticsForFile(file, "go")).diagnostics.length, 1);
    client.dispose();
  });

  test("pull diagnostics are requested when offered", async () => {
    const { client, log } = await startClient({ FAKE_LSP_PULL: "1" });
    const { diagnostics } = await client.getDiagnosticsForFile(path.join(root, "main.go"), "go");
    assert.equal(diagnostics.length, 1);
    assert.ok(readLog(log).some((m) => m.method === "textDocument/diagnostic"));
    client.dispose();
  });

  test("a server that publishes nothing has not finished, it does not call the file clean", async () => {
    const { client } = await startClient({ FAKE_LSP_SILENT: "1" });
    const { diagnostics } = await client.getDiagnosticsForFile(
      path.join(root, "main.go"),
      "go",
      600,
    );
    assert.equal(diagnostics, null);
    client.dispose();
  });
});

describe("pool", () => {
  let root;
  before(() => {
    root = makeTempDir("vantle-pool-");
    writeFiles(root, {
      "a.go": "package a\n",
      "b.go": "package a\n",
      "c.swift": "let x = 1\n",
      "d.lua": "x = 1\n",
      "e.txt": "",
    });
    installFakeServer("gopls", { FAKE_LSP_LOG: serverLog });
  });

  test("simultaneous calls for one project and language share one client", async () => {
    const [a, b] = await Promise.all([
      getProjectLspClient(root, path.join(root, "a.go")),
      getProjectLspClient(root, path.join(root, "b.go")),
    ]);
    assert.equal(a.client, b.client);
    assert.equal(a.serverKey, "go");
    assert.equal(a.languageId, "go");
    assert.equal(readLog(serverLog).filter((m) => m.method === "initialize").length, 1);
    assert.equal(lspPool.size, 1);
  });

  test("a dead client is replaced on the next call", async () => {
    const first = await getProjectLspClient(root, path.join(root, "a.go"));
    first.client.dispose();
    const second = await getProjectLspClient(root, path.join(root, "a.go"));
    assert.notEqual(second.client, first.client);
    assert.equal(second.client.dead, false);
  });

  test("unsupported files and missing servers fail with clear messages", async () => {
    await assert.rejects(getProjectLspClient(root, path.join(root, "e.txt")), {
      message:
        "Unsupported file language for semantic LSP query: e.txt (supported: Go, TypeScript/JS/React, Python, PHP, Java, Rust, C#, Swift, C/C++, GDScript, Lua, SQL)",
    });
    await assert.rejects(getProjectLspClient(root, path.join(root, "c.swift")), {
      message:
        "Language server binary for 'swift' could not be provisioned automatically (please ensure runtime toolchain for swift is installed).",
    });
    await assert.rejects(
      getProjectLspClient(root, path.join(root, "d.lua")),
      (/** @type {any} */ err) => {
        assert.match(
          err.message,
          /^Language server binary for 'lua' could not be provisioned automatically/,
        );
        assert.match(err.message, /no pinned SHA-256/);
        return true;
      },
    );
    assert.equal(lspPool.has(`${root}::swift`), false);
  });
});
