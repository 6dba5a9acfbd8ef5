import { describe, expect, it } from "vitest";
import { messagesFor } from "../i18n/message-catalogue";
import type { Locale } from "../i18n/languages";
import { fileUriOf, pathOfFileUri, workspaceFolderOf } from "./file-uri";
import { requestTimeoutFor, serverLanguageOf } from "./server-keys";
import { StatusBoard } from "./status-board";
import { localizedStatus } from "./status-text";

describe("server keys", () => {
  it.each([
    ["/p/App.tsx", "typescript", "typescriptreact"],
    ["/p/a.MTS", "typescript", "typescript"],
    ["/p/x.jsx", "typescript", "javascriptreact"],
    ["/p/lib.c", "cpp", "c"],
    ["/p/lib.H", "cpp", "cpp"],
    ["/p/mod.cppm", "cpp", "cpp"],
    ["/p/artisan", "php", "php"],
    ["/p/x.module", "php", "php"],
    ["/p/q.pgsql", "sql", "sql"],
    ["/p/v.luau", "lua", "lua"],
  ])("%s is read by %s as %s", (path, serverKey, languageId) => {
    expect(serverLanguageOf(path)).toEqual({ serverKey, languageId });
  });

  it.each(["/p/README.md", "/p/Makefile", "/p/.ts", "/p/data.json"])("%s has no server", (p) => {
    expect(serverLanguageOf(p)).toBeNull();
  });

  it("gives the slow servers the long time-out", () => {
    expect([requestTimeoutFor("rust"), requestTimeoutFor("vue"), requestTimeoutFor("cpp")]).toEqual(
      [20_000, 20_000, 8_000],
    );
  });
});

describe("file URIs", () => {
  it.each([
    ["/home/ann/my proj/a#b.ts", "file:///home/ann/my%20proj/a%23b.ts"],
    ["C:\\Users\\Ann\\x.ts", "file:///C:/Users/Ann/x.ts"],
    ["d:/src/ü.c", "file:///D:/src/%C3%BC.c"],
  ])("%s ⇄ %s", (path, uri) => {
    expect(fileUriOf(path)).toBe(uri);
    expect(pathOfFileUri(uri)).toBe(path.replace(/\\/g, "/").replace(/^d:/, "D:"));
  });

  it("reads what servers send back and refuses what is not a local file", () => {
    expect(pathOfFileUri("file:///usr/include/stdio.h")).toBe("/usr/include/stdio.h");
    expect(pathOfFileUri("file://localhost/tmp/a.c")).toBe("/tmp/a.c");
    expect(pathOfFileUri("file:///c%3A/x.ts")).toBe("C:/x.ts");
    expect(pathOfFileUri("https://example.com/a.ts")).toBeNull();
    expect(pathOfFileUri("file://server/share/a.ts")).toBeNull();
    expect(pathOfFileUri("file:///bad%E0%A4%A")).toBeNull();
  });

  it("names the workspace folder after the project, or 'project' for a bare root", () => {
    expect(workspaceFolderOf("/home/ann/shop/")).toEqual({
      uri: "file:///home/ann/shop/",
      name: "shop",
    });
    expect(workspaceFolderOf("/").name).toBe("project");
    expect(workspaceFolderOf("C:/").name).toBe("project");
  });
});

describe("status texts", () => {
  const cases: Array<[Locale, string, string]> = [
    ["en", "正在准备 C/C++ 语言服务 (clangd)…", "Preparing C/C++ language server (clangd)…"],
    ["en", "正在静默准备 Python 语言服务…", "Preparing Python language server…"],
    ["ja", "正在准备 C/C++ 语言服务 (clangd)…", "C/C++ 言語サーバー (clangd) を準備中…"],
    ["ja", "正在准备 SQL 语言服务…", "SQL 言語サーバーを準備中…"],
    ["ko", "正在准备 Go 语言服务 (gopls)…", "Go (gopls) 언어 서버 준비 중…"],
    ["de", "正在准备 Lua 语言服务…", "Lua-Sprachserver wird vorbereitet…"],
    ["zh-TW", "正在准备 Rust 语言服务 (rust-analyzer)…", "正在準備 Rust 語言服務 (rust-analyzer)…"],
    ["en", "正在建立 cpp 索引…", "Indexing C/C++…"],
    ["fr", "正在启动 typescript 索引", "Indexation TypeScript…"],
    ["es", "正在建立 MyServer 索引…", "Indexando MyServer…"],
    ["zh", "正在建立 csharp 索引…", "正在建立 C# 索引…"],
    ["en", "正在下载 clangd 12%", "正在下载 clangd 12%"],
  ];
  it.each(cases)("%s: %s", (locale, detail, expected) => {
    expect(localizedStatus(detail, messagesFor(locale, "linux"))).toBe(expected);
  });
});

describe("StatusBoard", () => {
  const t = messagesFor("en", "linux");

  it("shows the newest note and drops each when what it reports is over", () => {
    const board = new StatusBoard();
    let heard = 0;
    board.subscribe(() => heard++);
    board.hostStatus("cpp", "installing", "正在准备 C/C++ 语言服务 (clangd)…");
    expect(board.text(t)).toBe("Preparing C/C++ language server (clangd)…");
    board.progress("typescript", "tok", "begin");
    expect(board.text(t)).toBe("Indexing TypeScript…");
    expect(board.isIndexing("typescript")).toBe(true);
    board.progress("typescript", "tok", "report");
    board.progress("typescript", "tok", "end");
    expect(board.isIndexing("typescript")).toBe(false);
    expect(board.text(t)).toBe("Preparing C/C++ language server (clangd)…");
    board.hostStatus("cpp", "ready", "");
    expect(board.text(t)).toBe("");
    expect(heard).toBe(4);
  });

  it("keeps indexing until the last of several reports ends, and ignores strangers", () => {
    const board = new StatusBoard();
    board.progress("cpp", "a", "begin");
    board.progress("cpp", "b", "begin");
    board.progress("cpp", "a", "end");
    expect(board.isIndexing("cpp")).toBe(true);
    board.progress("cpp", "zzz", "report");
    board.progress("cpp", "b", "end");
    expect(board.isIndexing("cpp")).toBe(false);
    board.progress("go", "x", "end");
    expect(board.text(t)).toBe("");
  });

  it("says a server stopped until a fresh client connects", () => {
    const board = new StatusBoard();
    board.stopped("cpp");
    expect(board.text(t)).toBe(
      "C/C++ language server stopped; it starts again with the next file opened",
    );
    board.connected("cpp");
    expect(board.text(t)).toBe("");
  });
});
