import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { ensureSyntaxTree } from "@codemirror/language";
import { highlightTree } from "@lezer/highlight";
import { grammarForFence, grammarForFileName } from "./grammar-table";
import { languageForFileName } from "./languages";
import { tokenClasses } from "./highlight";

describe("grammarForFileName", () => {
  it.each([
    ["Dockerfile", "dockerfile"],
    ["Dockerfile.dev", "dockerfile"],
    ["CMakeLists.txt", "cmake"],
    ["notes.txt", null],
    ["tools/build.cmake", "cmake"],
    ["artisan", "php-plain"],
    ["project.godot", "toml"],
    ["main.tscn", "toml"],
    [".env", "properties"],
    [".env.local", "properties"],
    ["app.ini", "properties"],
    ["Makefile", "shell"],
    ["gradlew", "shell"],
    [".zshrc", "shell"],
    ["run.sh", "shell"],
    ["a.mjs", "javascript"],
    ["a.jsx", "jsx"],
    ["a.cts", "typescript"],
    ["App.TSX", "tsx"],
    ["index.phtml", "php"],
    ["stub.pyi", "python"],
    ["main.go", "go"],
    ["lib.rs", "rust"],
    ["App.vue", "vue"],
    ["Page.svelte", "html"],
    ["site.less", "css"],
    ["data.jsonl", "json"],
    ["README.md", "markdown"],
    ["ci.yml", "yaml"],
    ["schema.prisma", "sql"],
    ["shader.gdshader", "cpp"],
    ["x.hpp", "cpp"],
    ["player.gd", "gdscript"],
    ["View.m", "objective-c"],
    ["View.mm", "objective-cpp"],
    ["Main.java", "java"],
    ["build.gradle.kts", "kotlin"],
    ["Prog.cs", "csharp"],
    ["a.sc", "scala"],
    ["a.dart", "dart"],
    ["build.gradle", "groovy"],
    ["logo.svg", "xml"],
    ["app.csproj", "xml"],
    ["a.swift", "swift"],
    ["Rakefile.rake", "ruby"],
    ["init.luau", "lua"],
    ["setup.psd1", "powershell"],
    ["api.proto", "protobuf"],
    ["x.pm", "perl"],
    ["analysis.R", "r"],
    ["archive.xyz", null],
    ["LICENSE", null],
    ["/home/u/proj/src/Dockerfile", "dockerfile"],
  ])("%s -> %s", (name, expected) => {
    expect(grammarForFileName(name)).toBe(expected);
  });
});

describe("grammarForFence", () => {
  it.each([
    ["ts", "typescript"],
    ["golang", "go"],
    ["docker", "dockerfile"],
    ["bash title=x", "shell"],
    ["ini", "properties"],
    ["svg", "xml"],
    ["brainfuck", null],
    ["", null],
  ])("%s -> %s", (info, expected) => {
    expect(grammarForFence(info)).toBe(expected);
  });
});

/** The text of every highlighted span with its class, in document order. */
function classesOf(fileName: string, text: string): Array<[string, string]> {
  const state = EditorState.create({ doc: text, extensions: languageForFileName(fileName) });
  const tree = ensureSyntaxTree(state, state.doc.length, 5000);
  const out: Array<[string, string]> = [];
  if (!tree) return out;
  highlightTree(tree, tokenClasses, (from, to, cls) => out.push([text.slice(from, to), cls]));
  return out;
}

describe("token classes", () => {
  it("marks the parts of TypeScript", () => {
    const spans = classesOf("a.ts", "const s: string = 'x' // note\nfunction go() { return 1 }\n");
    expect(spans).toEqual(
      expect.arrayContaining([
        ["const", "tok-keyword"],
        ["string", "tok-type"],
        ["'x'", "tok-string"],
        ["// note", "tok-comment"],
        ["go", "tok-function"],
        ["1", "tok-number"],
      ]),
    );
  });

  it("marks Markdown headings and links", () => {
    const spans = classesOf("a.md", "# Title\n\nSee [docs](https://x.dev).\n");
    const classes = spans.map(([, c]) => c);
    expect(classes).toContain("tok-md-heading");
    expect(classes).toContain("tok-md-link");
  });

  it("highlights a legacy mode (Dockerfile)", () => {
    const spans = classesOf("Dockerfile.dev", "FROM debian:12\n# base\n");
    expect(spans).toEqual(expect.arrayContaining([["# base", "tok-comment"]]));
    expect(spans.some(([, c]) => c === "tok-keyword")).toBe(true);
  });

  it("uses the GDScript tokenizer for .gd files", () => {
    const spans = classesOf("p.gd", 'func _ready() -> void:\n\tprint("hi")\n');
    expect(spans).toEqual(
      expect.arrayContaining([
        ["func", "tok-keyword"],
        ["_ready", "tok-function"],
        ["void", "tok-type"],
        ["print", "tok-function"],
        ['"hi"', "tok-string"],
      ]),
    );
  });

  it("leaves unknown files plain", () => {
    expect(classesOf("x.unknownext", "const x = 1")).toEqual([]);
  });

  it("highlights fenced code in Markdown by the fence language", () => {
    const spans = classesOf("a.md", "```python\ndef f():\n    return 2\n```\n");
    expect(spans).toEqual(expect.arrayContaining([["def", "tok-keyword"]]));
  });
});
