// Definition navigation on the real host without a language server: the text lookup through the
// content search, F12 to another file and back, Ctrl+click, the link under Ctrl, and the popover.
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

const FILES = {
  "src/config.ts": [
    "// Reads the settings file.",
    "export function parseConfig(text: string) {",
    "  return JSON.parse(text);",
    "}",
    "",
  ].join("\n"),
  "src/main.ts": [
    'import { parseConfig } from "./config";',
    "",
    'const settings = parseConfig("{}");',
    "console.log(settings);",
    "",
  ].join("\n"),
  "src/reload.ts":
    'import { parseConfig } from "./config";\nexport const reload = () => parseConfig("");\n',
  "docs/notes.md": "parseConfig reads the file.\n",
};

/** The caret's line (1-based) and column in the shown editor. */
const caret = (page: Page) =>
  page.locator(".code-view .cm-content").evaluate(() => {
    const sel = window.getSelection();
    const line = sel?.anchorNode?.parentElement?.closest(".cm-line");
    const lines = [...document.querySelectorAll(".code-view .cm-line")];
    return lines.indexOf(line as Element) + 1;
  });

/** The screen point in the middle of a word's first occurrence on a line of the editor. */
async function pointOf(
  page: Page,
  lineText: string,
  word: string,
): Promise<{ x: number; y: number }> {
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

/** The text of the caret's line, when that line is on screen in the editor; else null. */
const caretLineOnScreen = (page: Page) =>
  page.locator(".code-view .cm-scroller").evaluate((scroller) => {
    const node = window.getSelection()?.anchorNode;
    const line = (node instanceof Element ? node : node?.parentElement)?.closest(".cm-line");
    if (!line) return null;
    const box = line.getBoundingClientRect();
    const view = scroller.getBoundingClientRect();
    return box.top >= view.top && box.bottom <= view.bottom ? line.textContent : null;
  });

async function openFile(page: Page, rel: string) {
  await row(s!, rel).dblclick();
  await waitForEditor(page, rel.split("/").pop()!);
}

describe("definition navigation without a language server", () => {
  it("jumps with F12 to the declaration in another file and comes back with Alt+Left", async () => {
    s = await openProject(FILES, "light", "", false);
    const { page } = s;
    await row(s, "src").click();
    await openFile(page, "src/main.ts");
    const at = await pointOf(page, 'const settings = parseConfig("{}");', "parseConfig");
    await page.mouse.click(at.x, at.y);
    await page.keyboard.press("F12");
    await eventually(async () => expectEqual(await activeTab(page), "config.ts", "jumped"), "jump");
    await eventually(
      async () => expectEqual(await caret(page), 2, "caret on the declaration"),
      "caret",
    );

    await page.keyboard.press("Alt+ArrowLeft");
    await eventually(async () => expectEqual(await activeTab(page), "main.ts", "back"), "back");
    await eventually(async () => expectEqual(await caret(page), 3, "caret where it was"), "caret");
    await page.keyboard.press("Alt+ArrowRight");
    await eventually(async () => expectEqual(await activeTab(page), "config.ts", "forward"), "fwd");
  });

  it("shows the places it jumps between when they lie far down their files", async () => {
    const filler = (n: number) => Array.from({ length: n }, (_, i) => `// filler ${i}`);
    s = await openProject(
      {
        "src/far.ts": [...filler(400), "export function farAway() {}", ""].join("\n"),
        "src/caller.ts": [
          'import { farAway } from "./far";',
          ...filler(300),
          "farAway();",
          "",
        ].join("\n"),
      },
      "light",
      "",
      false,
    );
    const { page } = s;
    await row(s, "src").click();
    await openFile(page, "src/caller.ts");
    // The find bar brings the call into view.
    await page.locator(".code-view .cm-content").click();
    await page.keyboard.press("Control+f");
    await page.keyboard.type("farAway();");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Escape");
    const at = await pointOf(page, "farAway();", "farAway");
    await page.mouse.click(at.x, at.y);
    await page.keyboard.press("F12");
    await eventually(async () => expectEqual(await activeTab(page), "far.ts", "jumped"), "jump");
    await eventually(
      async () =>
        expectEqual(await caretLineOnScreen(page), "export function farAway() {}", "shown"),
      "declaration on screen",
    );
    await page.keyboard.press("Alt+ArrowLeft");
    await eventually(async () => expectEqual(await activeTab(page), "caller.ts", "back"), "back");
    await eventually(
      async () => expectEqual(await caretLineOnScreen(page), "farAway();", "shown"),
      "call on screen",
    );
  });

  it("underlines the word under Ctrl and jumps on Ctrl+click", async () => {
    s = await openProject(FILES, "light", "", false);
    const { page } = s;
    await row(s, "src").click();
    await openFile(page, "src/reload.ts");
    const at = await pointOf(page, 'export const reload = () => parseConfig("");', "parseConfig");
    await page.mouse.move(at.x, at.y);
    await page.keyboard.down("Control");
    await page.mouse.move(at.x + 1, at.y);
    await eventually(
      async () =>
        expectEqual(await page.locator(".cm-goto-link").textContent(), "parseConfig", "link"),
      "link",
    );
    await page.keyboard.up("Control");
    await eventually(
      async () => expectEqual(await page.locator(".cm-goto-link").count(), 0, "link gone"),
      "no link",
    );
    await page.keyboard.down("Control");
    await page.mouse.click(at.x, at.y);
    await page.keyboard.up("Control");
    await eventually(async () => expectEqual(await activeTab(page), "config.ts", "jumped"), "jump");
  });
});

describe.each(["light", "dark"] as const)("the symbol popover in the %s theme", (scheme) => {
  it("lists the references of a declaration and jumps to the chosen one", async () => {
    s = await openProject(FILES, scheme, "", false);
    const { page } = s;
    await row(s, "src").click();
    await openFile(page, "src/config.ts");
    const at = await pointOf(page, "export function parseConfig(text: string) {", "parseConfig");
    await page.mouse.click(at.x, at.y);
    await page.keyboard.press("F12");
    const popover = page.locator(".symbol-popover");
    await popover.waitFor();
    expectEqual(await popover.locator(".sp-header").textContent(), "References · 5", "header");
    expectEqual(
      await popover.locator(".sp-place").allTextContents(),
      ["notes.md:1", "main.ts:1", "main.ts:3", "reload.ts:1", "reload.ts:2"],
      "rows",
    );
    expectEqual(await popover.locator(".sp-symbol").first().textContent(), "parseConfig", "mark");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    expectEqual(
      await popover.locator(".sp-row.selected .sp-place").textContent(),
      "main.ts:3",
      "sel",
    );
    await screenshot(page, `reader-symbol-popover-${scheme}`);
    await page.keyboard.press("Enter");
    await eventually(async () => expectEqual(await activeTab(page), "main.ts", "chosen"), "jump");
    await eventually(async () => expectEqual(await caret(page), 3, "caret"), "caret");
    expectEqual(await popover.count(), 0, "popover closed");
  });
});
