// The three language-server tools against real servers: clangd (Debian
// package) and typescript-language-server (dev dependency in tests/). A
// missing server fails the test: the set-up script installs both.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { McpChild, isolatedUser, makeTempDir, writeFiles, CLI_DIR } from "./helpers.mjs";

const TS_BIN = path.join(CLI_DIR, "tests", "node_modules", ".bin");
const textOf = (result) => result.content[0].text;

// A server answers from partial state while it loads the project (the
// TypeScript server answers from a single file at first): ask again until the
// answer is complete or the attempts run out, then judge the last answer.
async function settledText(mcp, tool, args, complete, attempts = 30) {
  let text = "";
  for (let i = 0; i < attempts; i++) {
    text = textOf(await mcp.callTool(tool, args));
    if (complete(text)) break;
    await new Promise((r) => setTimeout(r, 1000));
  }
  return text;
}

function onPath(name, searchPath) {
  return searchPath.split(":").some((dir) => {
    try {
      fs.accessSync(path.join(dir, name), fs.constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

describe("clangd", () => {
  let project;
  let mcp;
  before(() => {
    assert.ok(
      onPath("clangd", process.env.PATH),
      "clangd is not installed (Debian package clangd)",
    );
    const user = isolatedUser();
    project = makeTempDir("vantle-c-");
    writeFiles(project, {
      "compile_flags.txt": "-xc\n-std=c11\n",
      "util.h":
        "#ifndef UTIL_H\n#define UTIL_H\n/* Adds two numbers. */\nint add(int a, int b);\n#endif\n",
      "util.c": '#include "util.h"\nint add(int a, int b) { return a + b; }\n',
      "main.c":
        '#include "util.h"\nint main(void) {\n  int total = add(1, 2);\n  return total + add(3, 4);\n}\n',
      "broken.c": "int f(void) { return undefined_name; }\n",
    });
    mcp = new McpChild({ args: ["--project", project], env: user.env });
  });
  after(() => mcp?.close());

  test("references", async () => {
    const args = { file: "main.c", line: 3, symbol: "add" };
    const text = await settledText(mcp, "viewer_find_references", args, (t) =>
      t.includes("main.c:4:18"),
    );
    assert.match(text, /^Found \d+ semantic location\(s\) for main\.c:3:15:\n/);
    assert.ok(text.includes("\n- main.c:3:15  int total = add(1, 2);"), text);
    assert.ok(text.includes("\n- main.c:4:18  return total + add(3, 4);"), text);
  });

  test("inspect shows the signature, its comment and the declaration", async () => {
    const args = { file: "main.c", line: 4, symbol: "add" };
    const text = await settledText(mcp, "viewer_inspect_symbol", args, (t) =>
      t.includes("### Definition"),
    );
    assert.match(text, /^### Type & Documentation\n/);
    assert.ok(text.includes("Adds two numbers."), text);
    assert.match(text, /\n\n### Definition\n\*\*util\.[ch]:\d+:5\*\*\n```\n/);
    assert.ok(text.includes(" | int add(int a, int b)"), text);
  });

  test("diagnostics", async () => {
    assert.equal(
      await settledText(mcp, "viewer_get_diagnostics", { file: "broken.c" }, (t) =>
        t.startsWith("Found"),
      ),
      [
        "Found 1 diagnostic(s) in broken.c:",
        "- [ERROR] broken.c:1:22 [undeclared_var_use]: Use of undeclared identifier 'undefined_name'",
        "    > int f(void) { return undefined_name; }",
      ].join("\n"),
    );
    assert.equal(
      textOf(await mcp.callTool("viewer_get_diagnostics", { file: "util.c" })),
      "No errors or warnings in util.c.",
    );
  });
});

test("clangd: the first reference answer of a fresh session covers files never opened, or says the index was still being built", async () => {
  const user = isolatedUser();
  const dir = makeTempDir("vantle-c-index-");
  const sources = ["main.c", "a.c", "b.c", "c.c"];
  writeFiles(dir, {
    "util.h": "#ifndef UTIL_H\n#define UTIL_H\nint add(int a, int b);\n#endif\n",
    "main.c":
      '#include "util.h"\nint add(int a, int b) { return a + b; }\nint main(void) { return add(1, 2); }\n',
    "a.c": '#include "util.h"\nint fa(void) { return add(1, 1); }\n',
    "b.c": '#include "util.h"\nint fb(void) { return add(2, 2); }\n',
    "c.c": '#include "util.h"\nint fc(void) { return add(3, 3); }\n',
    "compile_commands.json": JSON.stringify(
      sources.map((file) => ({ directory: dir, file, command: `cc -std=c11 -c ${file}` })),
    ),
  });
  const fresh = new McpChild({ args: [dir], env: user.env });
  try {
    const text = textOf(
      await fresh.callTool("viewer_find_references", { file: "main.c", line: 3, symbol: "add" }),
    );
    const complete = ["a.c:2:23", "b.c:2:23", "c.c:2:23"].every((at) => text.includes(`- ${at}`));
    const noted = text.includes("\n\nNote: the language server was still loading or indexing");
    assert.ok(complete || noted, text);
  } finally {
    await fresh.close();
  }
});

describe("typescript-language-server", () => {
  let project;
  let mcp;
  before(() => {
    assert.ok(
      onPath("typescript-language-server", TS_BIN),
      'typescript-language-server is not installed: run "npm ci" in cli_bin/tests',
    );
    const user = isolatedUser();
    project = makeTempDir("vantle-ts-");
    writeFiles(project, {
      "tsconfig.json":
        '{ "compilerOptions": { "strict": true, "noEmit": true, "target": "es2020" }, "include": ["*.ts"] }\n',
      "shapes.ts": [
        "export interface Shape {",
        "  area(): number;",
        "}",
        "/** A square with equal sides. */",
        "export class Square implements Shape {",
        "  constructor(private side: number) {}",
        "  area(): number {",
        "    return this.side * this.side;",
        "  }",
        "}",
        "",
      ].join("\n"),
      "main.ts": [
        "import { Square, Shape } from './shapes';",
        "const s: Shape = new Square(2);",
        "console.log(s.area());",
        "const bad: number = 'text';",
        "console.log(bad);",
        "",
      ].join("\n"),
    });
    mcp = new McpChild({
      args: [project],
      env: { ...user.env, PATH: `${TS_BIN}:${process.env.PATH}` },
    });
  });
  after(() => mcp?.close());

  test("references include the implementation, tagged", async () => {
    const args = { file: "shapes.ts", line: 2, symbol: "area" };
    const text = await settledText(mcp, "viewer_find_references", args, (t) =>
      t.includes("main.ts"),
    );
    assert.match(text, /^Found \d+ semantic location\(s\) for shapes\.ts:2:3:\n/);
    assert.ok(text.includes("\n- [impl] shapes.ts:7:3  area(): number {"), text);
    assert.ok(text.includes("\n- main.ts:3:15  console.log(s.area());"), text);
  });

  test("a project reached through a link answers with its own relative paths", async () => {
    const link = path.join(makeTempDir("vantle-link-"), "linked");
    fs.symlinkSync(project, link);
    const args = { project_path: link, file: "shapes.ts", line: 2, symbol: "area" };
    const text = await settledText(mcp, "viewer_find_references", args, (t) =>
      t.includes("main.ts"),
    );
    assert.match(text, /^Found 3 semantic location\(s\) for shapes\.ts:2:3:\n/);
    assert.ok(text.includes("\n- [impl] shapes.ts:7:3  area(): number {"), text);
    assert.ok(text.includes("\n- shapes.ts:2:3  area(): number;"), text);
    assert.ok(text.includes("\n- main.ts:3:15  console.log(s.area());"), text);
  });

  test("inspect shows the class and its definition", async () => {
    const args = { file: "main.ts", line: 2, symbol: "Square" };
    const text = await settledText(mcp, "viewer_inspect_symbol", args, (t) =>
      t.includes("shapes.ts:5:14"),
    );
    assert.match(text, /^### Type & Documentation\n/);
    assert.ok(text.includes("class Square"), text);
    assert.ok(text.includes("A square with equal sides."), text);
    assert.match(text, /### Definition\n\*\*shapes\.ts:5:14\*\*\n```\n {3}4 \| \/\*\* A square/);
  });

  test("a fresh session's first diagnostics call sees both type errors", async () => {
    const user = isolatedUser();
    const dir = makeTempDir("vantle-ts-fresh-");
    writeFiles(dir, {
      "tsconfig.json":
        '{ "compilerOptions": { "strict": true, "noEmit": true, "target": "es2020" }, "include": ["*.ts"] }\n',
      "lib.ts": "export function twice(n: number): number {\n  return n * 2;\n}\n",
      "two.ts": [
        "import { twice } from './lib';",
        "const a: number = 'one';",
        "const b: string = twice(2);",
        "console.log(a, b);",
        "",
      ].join("\n"),
    });
    const env = { ...user.env, PATH: `${TS_BIN}:${process.env.PATH}` };
    for (let session = 0; session < 2; session++) {
      const fresh = new McpChild({ args: [dir], env });
      try {
        // A server still loading the project may not have finished in time; it must say so.
        const first = textOf(await fresh.callTool("viewer_get_diagnostics", { file: "two.ts" }));
        assert.match(
          first,
          /^(Found 2 diagnostic\(s\) in two\.ts:\n|Error: Analysis of two\.ts has not finished)/,
          `session ${session}: ${first}`,
        );
        const text = await settledText(fresh, "viewer_get_diagnostics", { file: "two.ts" }, (t) =>
          t.startsWith("Found"),
        );
        assert.match(text, /^Found 2 diagnostic\(s\) in two\.ts:\n/, `session ${session}: ${text}`);
      } finally {
        await fresh.close();
      }
    }
    // An edit to the file it imports is seen without touching two.ts.
    const fresh = new McpChild({ args: [dir], env });
    try {
      assert.match(
        await settledText(fresh, "viewer_get_diagnostics", { file: "two.ts" }, (t) =>
          t.startsWith("Found"),
        ),
        /^Found 2 /,
      );
      await fresh.callTool("viewer_get_diagnostics", { file: "lib.ts" });
      fs.writeFileSync(
        path.join(dir, "lib.ts"),
        "export function twice(n: number): string {\n  return String(n * 2);\n}\n",
      );
      const text = textOf(await fresh.callTool("viewer_get_diagnostics", { file: "two.ts" }));
      assert.match(text, /^Found 1 diagnostic\(s\) in two\.ts:\n- \[ERROR\] two\.ts:2:7 /, text);
    } finally {
      await fresh.close();
    }
  });

  test("diagnostics", async () => {
    const text = await settledText(mcp, "viewer_get_diagnostics", { file: "main.ts" }, (t) =>
      t.startsWith("Found"),
    );
    assert.equal(
      text,
      [
        "Found 1 diagnostic(s) in main.ts:",
        "- [ERROR] main.ts:4:7 [2322]: Type 'string' is not assignable to type 'number'.",
        "    > const bad: number = 'text';",
      ].join("\n"),
    );
  });
});
