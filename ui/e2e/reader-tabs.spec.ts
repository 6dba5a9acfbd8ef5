// Tabs and the file viewer on the real host: preview and pinned tabs, closing order, Close
// Others with an edited tab, saving, and reloading after a change on disk.
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { afterEach, describe, it } from "vitest";
import {
  activeTab,
  editorText,
  eventually,
  expectEqual,
  openProject,
  row,
  screenshot,
  tab,
  tabList,
  waitForEditor,
  type ReaderSession,
} from "./reader-support";

const FILES = {
  "README.md": "# Project\n\nRead me first.\n",
  "a.ts": "export const a = 1;\n",
  "b.ts": "export const b = 2;\n",
  "c.ts": "export const c = 3;\n",
  "d.ts": "export const d = 4;\n",
  "e.ts": "export const e = 5;\n",
  "src/index.ts": "export * from './a';\n",
  "lib/index.ts": "export * from './b';\n",
};

let s: ReaderSession | null = null;
afterEach(async () => {
  const errors = s?.pageErrors.map(String) ?? [];
  await s?.stop();
  s = null;
  expectEqual(errors, [], "page errors");
});

describe("tabs", () => {
  it("opens the README first, keeps one preview tab and pins on double-click and on edit", async () => {
    s = await openProject(FILES);
    const { page } = s;
    await eventually(
      async () => expectEqual(await tabList(page), ["README.md*"], "README first"),
      "readme tab",
    );

    await row(s, "a.ts").click();
    await waitForEditor(page, "a.ts");
    await row(s, "b.ts").click();
    await waitForEditor(page, "b.ts");
    expectEqual(await tabList(page), ["b.ts*"], "one preview tab, replaced in place");

    await row(s, "c.ts").dblclick();
    await eventually(
      async () => expectEqual(await tabList(page), ["c.ts"], "double-click keeps the file"),
      "pinned",
    );

    await row(s, "d.ts").click();
    await waitForEditor(page, "d.ts");
    expectEqual(await tabList(page), ["c.ts", "d.ts*"], "a new preview after the pinned tab");
    await tab(s, "d.ts").dblclick();
    expectEqual(await tabList(page), ["c.ts", "d.ts"], "double-clicking the tab keeps it");

    await row(s, "e.ts").click();
    await waitForEditor(page, "e.ts");
    await page.locator(".code-view .cm-content").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" // edited");
    await eventually(
      async () => expectEqual(await tabList(page), ["c.ts", "d.ts", "e.ts"], "editing keeps it"),
      "edit pins",
    );
    await eventually(async () => {
      if (!(await tab(s!, "e.ts").evaluate((t) => t.classList.contains("dirty"))))
        throw new Error("no dirty dot");
    }, "dirty dot");

    // Same-named tabs tell their folders apart.
    await row(s, "src").click();
    await row(s, "lib").click();
    await row(s, "src/index.ts").dblclick();
    await row(s, "lib/index.ts").dblclick();
    await eventually(async () => {
      const suffixes = await page.locator(".tab .tab-suffix").allTextContents();
      expectEqual(suffixes, ["src", "lib"], "suffixes");
    }, "suffixes");
    await screenshot(page, "reader-tabs");
  });

  it("closing the active tab returns to the most recently used one", async () => {
    s = await openProject(FILES);
    const { page } = s;
    for (const name of ["a.ts", "b.ts", "c.ts"]) {
      await row(s, name).dblclick();
      await waitForEditor(page, name);
    }
    await tab(s, "a.ts").click();
    await waitForEditor(page, "a.ts");
    await tab(s, "c.ts").click();
    await waitForEditor(page, "c.ts");
    await page.keyboard.press("Control+w");
    await eventually(
      async () => expectEqual(await activeTab(page), "a.ts", "most recently used"),
      "mru",
    );
    expectEqual(await tabList(page), ["a.ts", "b.ts"], "tabs after closing");
  });

  it("Close Others spares an edited tab and asks nothing", async () => {
    s = await openProject(FILES);
    const { page } = s;
    for (const name of ["a.ts", "b.ts", "c.ts", "d.ts", "e.ts"]) {
      await row(s, name).dblclick();
      await waitForEditor(page, name);
    }
    await tab(s, "d.ts").click();
    await waitForEditor(page, "d.ts");
    await page.locator(".code-view .cm-content").click();
    await page.keyboard.type("x");
    await tab(s, "b.ts").click({ button: "right" });
    await page.locator('.fallback-menu .menu-item[data-id="close-others"]').click();
    await eventually(
      async () => expectEqual(await tabList(page), ["b.ts", "d.ts"], "remaining tabs"),
      "close others",
    );
    expectEqual(await activeTab(page), "b.ts", "the menu's tab is shown");
  });
});

describe("saving and changes on disk", () => {
  it("saves with Ctrl+S and reloads after an outside change, keeping edits until asked", async () => {
    s = await openProject(FILES);
    const { page, root } = s;
    const file = path.join(root, "a.ts");
    await row(s, "a.ts").click();
    await waitForEditor(page, "a.ts");
    await page.locator(".code-view .cm-content").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("export const more = 2;");
    await page.keyboard.press("Control+s");
    await eventually(async () => {
      expectEqual(
        await readFile(file, "utf8"),
        "export const a = 1;\nexport const more = 2;",
        "saved text",
      );
    }, "save");
    await eventually(async () => {
      if (await tab(s!, "a.ts").evaluate((t) => t.classList.contains("dirty")))
        throw new Error("still dirty");
    }, "clean after save");

    // An outside change to a file without edits shows up by itself.
    await writeFile(file, "export const a = 'outside';\n");
    await eventually(async () => {
      expectEqual(await editorText(page), "export const a = 'outside';\n", "refreshed text");
    }, "refresh after outside change");

    // With unsaved edits, the edits stay and the header offers the reload.
    await page.locator(".code-view .cm-content").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("// mine");
    await writeFile(file, "export const a = 'theirs';\n");
    const reload = page.locator(".header-pill.warn");
    await reload.waitFor({ timeout: 15_000 });
    expectEqual(await reload.textContent(), "Changed on disk · Reload", "reload button");
    expectEqual(await editorText(page), "export const a = 'outside';\n// mine", "edits kept");
    await screenshot(page, "reader-disk-conflict");
    await reload.click();
    await eventually(async () => {
      expectEqual(await editorText(page), "export const a = 'theirs';\n", "disk text after reload");
    }, "reload");
    if (await tab(s, "a.ts").evaluate((t) => t.classList.contains("dirty")))
      throw new Error("edits not dropped");
  });
});
