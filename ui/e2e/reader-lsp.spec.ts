// Code intelligence on the real host with real language servers (typescript-language-server,
// clangd): hover, F12 through the server to another file and back, references of a
// declaration, diagnostics behind their toggle, and a server that dies while in use.
import { readdir, readFile } from "node:fs/promises";
import type { Page } from "playwright-core";
import { afterEach, describe, it } from "vitest";
import {
  activeTab,
  eventually,
  expectEqual,
  openProject,
  row,
  screenshot,
  waitForEditor,
  type ReaderSession,
} from "./reader-support";

let s: ReaderSession | null = null;
afterEach(async () => {
  const errors = s?.pageErrors.map(String) ?? [];
  await s?.stop();
  s = null;
  expectEqual(errors, [], "page errors");
});

/**
 * Servers start, load the project and answer within this; a wait, not a timing test. A loaded
 * machine can take longer than one request's time-out for the first answer.
 */
const SERVER_WAIT_MS = 60_000;
/** One hover attempt: a request may run into its 8 s time-out while the server loads. */
const HOVER_TRY_MS = 10_000;
/** A test here waits for real servers more than once. */
const TEST_MS = 300_000;

const TS_FILES = {
  "tsconfig.json": JSON.stringify({ compilerOptions: { strict: true }, include: ["src"] }),
  "src/config.ts": [
    "/** Reads the settings text. */",
    "export function parseConfig(text: string): Record<string, unknown> {",
    "  return JSON.parse(text);",
    "}",
    "",
  ].join("\n"),
  "src/main.ts": [
    'import { parseConfig } from "./config";',
    "",
    'const settings = parseConfig("{}");',
    'const count: number = "three";',
    "console.log(settings, count);",
    "",
  ].join("\n"),
  "src/reload.ts":
    'import { parseConfig } from "./config";\nexport const reload = () => parseConfig("");\n',
  "src/shapes.ts": "export class Circle {\n  area(): number {\n    return 3;\n  }\n}\n",
  "src/boxes.ts": "export class Box {\n  area(): number {\n    return 4;\n  }\n}\n",
  "src/use.ts": 'import { Circle } from "./shapes";\n\nexport const size = new Circle().area();\n',
  "docs/notes.md": "parseConfig reads the file.\n",
};

const CPP_FILES = {
  "compile_flags.txt": "-std=c++17\n",
  "main.cpp": '#include "util.h"\n\nint main() {\n  return add(1, 2);\n}\n',
  "util.h": "#pragma once\n\n/// Adds two numbers.\nint add(int a, int b);\n",
  "util.cpp": '#include "util.h"\n\nint add(int a, int b) { return a + b; }\n',
};

async function openFile(page: Page, path: string) {
  const parts = path.split("/");
  if (parts.length > 1 && (await row(s!, path).count()) === 0) await row(s!, parts[0]).click();
  await row(s!, path).dblclick();
  await waitForEditor(page, parts[parts.length - 1]);
}

/** The editor has its language server's features. */
const connected = (page: Page) =>
  page.locator(".code-view .cm-editor[data-language-server]").waitFor({ timeout: SERVER_WAIT_MS });

/** The screen point in the middle of a word's first occurrence on a line of the editor. */
async function pointOf(page: Page, lineText: string, word: string) {
  return page.locator(".code-view .cm-content").evaluate(
    (el, [lineText, word]) => {
      const line = [...el.querySelectorAll(".cm-line")].find((l) => l.textContent === lineText);
      if (!line) throw new Error(`no line ${lineText}`);
      const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
      let offset = line.textContent!.indexOf(word);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const len = n.textContent!.length;
        if (offset < len) {
          const range = document.createRange();
          range.setStart(n, offset);
          range.setEnd(n, Math.min(len, offset + 2));
          const r = range.getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        }
        offset -= len;
      }
      throw new Error(`no ${word}`);
    },
    [lineText, word] as const,
  );
}

/** The caret's line (1-based) in the shown editor. */
const caretLine = (page: Page) =>
  page.locator(".code-view .cm-content").evaluate(() => {
    const line = window.getSelection()?.anchorNode?.parentElement?.closest(".cm-line");
    return [...document.querySelectorAll(".code-view .cm-line")].indexOf(line as Element) + 1;
  });

/**
 * Rests the pointer on a word until the server's hover shows (holding `expected`: a server
 * still loading its project may first answer with less).
 */
async function hoverUntilShown(page: Page, lineText: string, word: string, expected = "") {
  const tooltip = page.locator(".cm-lsp-hover-tooltip");
  await eventually(
    async () => {
      const at = await pointOf(page, lineText, word);
      await page.mouse.move(at.x - 30, at.y + 40);
      await page.mouse.move(at.x, at.y);
      await tooltip.waitFor({ timeout: HOVER_TRY_MS });
      const text = (await tooltip.textContent()) ?? "";
      if (!text.includes(expected)) throw new Error(`hover says ${text}`);
    },
    "hover tooltip",
    SERVER_WAIT_MS,
  );
  return tooltip;
}

describe.each(["light", "dark"] as const)("language servers in the %s theme", (scheme) => {
  it(
    "shows the server's hover and lists the references of a declaration",
    async () => {
      s = await openProject(TS_FILES, scheme);
      const { page } = s;
      await openFile(page, "src/main.ts");
      await connected(page);
      const tooltip = await hoverUntilShown(
        page,
        'const settings = parseConfig("{}");',
        "parseConfig",
        "Reads the settings text.",
      );
      const text = (await tooltip.textContent()) ?? "";
      if (!text.includes("parseConfig(text: string)")) throw new Error(`hover text: ${text}`);
      await screenshot(page, `reader-lsp-hover-${scheme}`);
      await page.mouse.move(5, 5);

      await openFile(page, "src/config.ts");
      await connected(page);
      const at = await pointOf(
        page,
        "export function parseConfig(text: string): Record<string, unknown> {",
        "parseConfig",
      );
      const popover = page.locator(".symbol-popover");
      // A server still loading the project may time out; the page then says it found the
      // places by text. Ask again until the server itself answers.
      await eventually(
        async () => {
          if (await popover.count()) await page.keyboard.press("Escape");
          await page.mouse.click(at.x, at.y);
          await page.keyboard.press("F12");
          await popover.waitFor({ timeout: SERVER_WAIT_MS });
          const note = popover.locator(".sp-note");
          if (await note.count()) throw new Error(`${await note.textContent()}`);
        },
        "references from the server",
        SERVER_WAIT_MS * 2,
      );
      expectEqual(await activeTab(page), "config.ts", "stays on the declaration");
      const header = (await popover.locator(".sp-header").textContent()) ?? "";
      if (!/^References · \d+$/.test(header)) throw new Error(`header: ${header}`);
      const places = await popover.locator(".sp-place").allTextContents();
      for (const want of ["main.ts:3", "reload.ts:2"])
        if (!places.includes(want)) throw new Error(`${want} missing from ${places.join(", ")}`);
      // The server knows code; the notes file only mentions the name in prose.
      if (places.some((p) => p.startsWith("notes.md"))) throw new Error(`prose listed: ${places}`);
      expectEqual(await popover.locator(".sp-note").count(), 0, "no fallback note");
      await screenshot(page, `reader-lsp-references-${scheme}`);
    },
    TEST_MS,
  );

  it(
    "shows diagnostics only after the toggle, and hides them again",
    async () => {
      s = await openProject(TS_FILES, scheme);
      const { page } = s;
      await openFile(page, "src/main.ts");
      await connected(page);
      const errors = page.locator(".code-view .cm-lintRange-error");
      // Published but hidden: a hover answer proves the server has read the file by now.
      await hoverUntilShown(page, 'const settings = parseConfig("{}");', "parseConfig");
      await page.mouse.move(5, 5);
      expectEqual(await errors.count(), 0, "hidden by default");

      await page.keyboard.press("Control+Shift+M");
      await eventually(
        async () =>
          expectEqual(await page.locator(".toast").textContent(), "Diagnostics shown", "toast"),
        "toast",
      );
      await eventually(
        async () => {
          if ((await errors.count()) === 0) throw new Error("no error underlined");
        },
        "diagnostics shown",
        SERVER_WAIT_MS,
      );
      expectEqual(await errors.first().textContent(), "count", "the wrongly typed name");
      const at = await pointOf(page, 'const count: number = "three";', "count");
      await page.mouse.move(at.x, at.y);
      await page.locator(".cm-tooltip-lint").waitFor({ timeout: SERVER_WAIT_MS });
      await screenshot(page, `reader-lsp-diagnostics-${scheme}`);

      await page.mouse.move(5, 5);
      await page.keyboard.press("Control+Shift+M");
      await eventually(
        async () =>
          expectEqual(await page.locator(".toast").textContent(), "Diagnostics hidden", "toast"),
        "toast",
      );
      await eventually(async () => expectEqual(await errors.count(), 0, "hidden again"), "hidden");
    },
    TEST_MS,
  );
});

describe("definitions through the language server", () => {
  it(
    "goes to the method of the right class in another file and comes back",
    async () => {
      s = await openProject(TS_FILES);
      const { page } = s;
      await openFile(page, "src/use.ts");
      await connected(page);
      const line = "export const size = new Circle().area();";
      // Two classes have an area method: only the server knows which one this is.
      await hoverUntilShown(page, line, "area");
      await page.mouse.move(5, 5);
      const at = await pointOf(page, line, "area");
      await page.mouse.click(at.x, at.y);
      await page.keyboard.press("F12");
      await eventually(
        async () => expectEqual(await activeTab(page), "shapes.ts", "jumped"),
        "jump",
        SERVER_WAIT_MS,
      );
      await eventually(async () => expectEqual(await caretLine(page), 2, "the method"), "caret");
      expectEqual(await page.locator(".symbol-popover").count(), 0, "no list to choose from");

      await page.keyboard.press("Alt+ArrowLeft");
      await eventually(async () => expectEqual(await activeTab(page), "use.ts", "back"), "back");
      await eventually(async () => expectEqual(await caretLine(page), 3, "where it was"), "caret");
    },
    TEST_MS,
  );

  it(
    "jumps from a C++ call to its declaration in the header",
    async () => {
      s = await openProject(CPP_FILES);
      const { page } = s;
      await openFile(page, "main.cpp");
      await connected(page);
      const at = await pointOf(page, "  return add(1, 2);", "add");
      await page.mouse.click(at.x, at.y);
      await page.keyboard.press("F12");
      await eventually(
        async () => {
          const tab = await activeTab(page);
          if (tab !== "util.h" && tab !== "util.cpp") throw new Error(`on ${tab}`);
        },
        "jump",
        SERVER_WAIT_MS,
      );
    },
    TEST_MS,
  );
});

/** The process ids of the host's descendants whose command name starts with `name`. */
async function descendantsNamed(rootPid: number, name: string): Promise<number[]> {
  const parents = new Map<number, number>();
  const names = new Map<number, string>();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    const m = /^(\d+) \((.*)\) \S (\d+)/.exec(stat);
    if (!m) continue;
    parents.set(Number(m[1]), Number(m[3]));
    names.set(Number(m[1]), m[2]);
  }
  const descends = (pid: number): boolean => {
    for (let p = parents.get(pid); p && p > 1; p = parents.get(p)) if (p === rootPid) return true;
    return false;
  };
  return [...names].filter(([pid, n]) => n.startsWith(name) && descends(pid)).map(([pid]) => pid);
}

describe("a language server that ends while in use", () => {
  it(
    "is reported and comes back with the next file opened",
    async () => {
      s = await openProject(CPP_FILES);
      const { page } = s;
      await openFile(page, "main.cpp");
      await connected(page);
      const servers = await descendantsNamed(s.hostPid, "clangd");
      expectEqual(servers.length, 1, "one clangd for the project");
      process.kill(servers[0], "SIGKILL");

      const whisper = page.locator(".whisper");
      await eventually(
        async () =>
          expectEqual(
            await whisper.textContent({ timeout: 1000 }),
            "C/C++ language server stopped; it starts again with the next file opened",
            "whisper",
          ),
        "stopped",
        SERVER_WAIT_MS,
      );
      await eventually(
        async () =>
          expectEqual(
            await page.locator(".cm-editor[data-language-server]").count(),
            0,
            "detached",
          ),
        "detached",
      );
      await screenshot(page, "reader-lsp-stopped");

      await openFile(page, "util.cpp");
      await connected(page);
      await eventually(async () => {
        const text = await whisper.textContent({ timeout: 200 }).catch(() => null);
        if (text?.includes("stopped")) throw new Error(text);
      }, "the report goes with the new server");
      const tooltip = await hoverUntilShown(page, "int add(int a, int b) { return a + b; }", "add");
      if (!((await tooltip.textContent()) ?? "").includes("add"))
        throw new Error("hover from the new server");
      const fresh = await descendantsNamed(s.hostPid, "clangd");
      expectEqual(fresh.length === 1 && fresh[0] !== servers[0], true, "a new clangd");
    },
    TEST_MS,
  );
});
