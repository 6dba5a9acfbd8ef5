// Focus and layout on the real host: the editor takes the focus only when asked, closing the find
// bar or cancelling the save question gives it back, Close Tabs to the Right shows the menu's
// tab, the tab strip follows the window after it was empty, shutting the sidebar by drag keeps
// its width, and context menus fit their longest label.
import { afterEach, describe, it } from "vitest";
import type { Page } from "playwright-core";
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
  "a.ts": "export const a = 1;\n",
  "b.ts": "export const b = 2;\n",
  "c.ts": "export const c = 3;\n",
  "d.ts": "export const d = 4;\n",
  "src/index.ts": "export * from '../a';\n",
  "lib/index.ts": "export * from '../b';\n",
  "test/index.ts": "export * from '../c';\n",
};

let s: ReaderSession | null = null;
afterEach(async () => {
  const errors = s?.pageErrors.map(String) ?? [];
  await s?.stop();
  s = null;
  expectEqual(errors, [], "page errors");
});

/** Where the keyboard focus is: "editor", "find", "tree", "dialog" or the focused tag. */
const focusIn = (page: Page): Promise<string> =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "nothing";
    if (el.closest(".cm-editor")) return "editor";
    if (el.closest(".find-bar")) return "find";
    if (el.closest(".project-tree")) return "tree";
    if (el.closest(".dialog")) return "dialog";
    return el.tagName.toLowerCase();
  });

describe("focus", () => {
  it("moves into the editor only when the user's action asked for it", async () => {
    s = await openProject(FILES);
    const { page } = s;
    // A double click in the tree opens and asks for the editor.
    await row(s, "a.ts").dblclick();
    await waitForEditor(page, "a.ts");
    await eventually(async () => expectEqual(await focusIn(page), "editor", "focus"), "a.ts");

    // Later single clicks open files that are not read yet; the keys stay with the tree.
    for (const name of ["b.ts", "c.ts"]) {
      await row(s, name).click();
      await waitForEditor(page, name);
      await page.waitForTimeout(200);
      expectEqual(await focusIn(page), "tree", `focus after opening ${name}`);
    }
    // Enter starts a rename in the tree; in an editor it would type a line break.
    await page.keyboard.press("Enter");
    await page.keyboard.press("Escape");
    expectEqual(await editorText(page), "export const c = 3;\n", "c.ts as read");
    expectEqual(await page.locator(".tab.dirty").count(), 0, "no tab holds unsaved text");
  });

  it("returns to the editor after Esc in the find bar and after Cancel in the save question", async () => {
    s = await openProject(FILES);
    const { page } = s;
    await row(s, "a.ts").dblclick();
    await waitForEditor(page, "a.ts");
    await page.locator(".code-view .cm-content").click();

    await page.keyboard.press("Control+f");
    await eventually(async () => expectEqual(await focusIn(page), "find", "find field"), "find");
    await page.keyboard.type("const");
    await page.keyboard.press("Escape");
    await eventually(async () => expectEqual(await focusIn(page), "editor", "after Esc"), "esc");

    await page.keyboard.type("x");
    await page.keyboard.press("Control+w");
    const dialog = page.locator(".dialog-save");
    await dialog.waitFor();
    expectEqual(await focusIn(page), "dialog", "the question has the focus");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await eventually(async () => expectEqual(await focusIn(page), "editor", "after Cancel"), "x");
    expectEqual(await tabList(page), ["a.ts"], "the edited tab stays open");
    await page.keyboard.type("y");
    expectEqual((await editorText(page)).includes("xy"), true, "typing goes on in the file");
  });
});

describe("tabs", () => {
  it("Close Tabs to the Right shows the tab whose menu was used", async () => {
    s = await openProject(FILES);
    const { page } = s;
    for (const name of ["a.ts", "b.ts", "c.ts", "d.ts"]) {
      await row(s, name).dblclick();
      await waitForEditor(page, name);
    }
    // Most recently used before d.ts: a.ts, which stays open.
    await tab(s, "a.ts").click();
    await waitForEditor(page, "a.ts");
    await tab(s, "d.ts").click();
    await waitForEditor(page, "d.ts");
    await tab(s, "b.ts").click({ button: "right" });
    await page.locator('.fallback-menu .menu-item[data-id="close-right"]').click();
    await eventually(
      async () => expectEqual(await tabList(page), ["a.ts", "b.ts"], "remaining tabs"),
      "close right",
    );
    expectEqual(await activeTab(page), "b.ts", "the menu's tab is shown");
  });

  it("follows the window after the strip was empty and tells same-named tabs apart", async () => {
    s = await openProject(FILES);
    const { page } = s;
    await row(s, "a.ts").click();
    await waitForEditor(page, "a.ts");
    await page.keyboard.press("Control+w");
    await page.locator(".tab").first().waitFor({ state: "detached" });

    await page.locator('.tree-row[data-path$="/src"]').click();
    await page.locator('.tree-row[data-path$="/lib"]').click();
    await page.locator('.tree-row[data-path$="/test"]').click();
    for (const rel of ["src/index.ts", "lib/index.ts", "test/index.ts", "a.ts"]) {
      await row(s, rel).dblclick();
      await waitForEditor(page, rel.split("/").pop()!);
    }
    expectEqual(await page.locator(".tab-overflow").count(), 0, "all tabs fit at first");
    await page.setViewportSize({ width: 640, height: 780 });
    const overflow = page.locator(".tab-overflow");
    await overflow.waitFor();
    await overflow.click();
    const labels = await page.locator(".fallback-menu .menu-label").allTextContents();
    const indexLabels = labels.filter((l) => l.startsWith("index.ts"));
    expectEqual(indexLabels.length, 3, "three index.ts");
    expectEqual(new Set(indexLabels).size, 3, "each index.ts names its folder");
    await screenshot(page, "focus-tab-overflow-menu");
  });
});

describe("layout", () => {
  it("dragging the sidebar shut keeps the width it had", async () => {
    s = await openProject(FILES);
    const { page } = s;
    const sidebar = page.locator(".sidebar");
    const handle = page.locator(".sidebar-resize-handle");
    const drag = async (toX: number) => {
      const box = (await handle.boundingBox())!;
      await page.mouse.move(box.x + box.width / 2, box.y + 200);
      await page.mouse.down();
      for (const x of [box.x - 20, (box.x + toX) / 2, toX]) await page.mouse.move(x, box.y + 200);
      await page.mouse.up();
    };
    await drag(320);
    await eventually(async () => expectEqual((await sidebar.boundingBox())?.width, 320, "w"), "w");
    await drag(60);
    await sidebar.waitFor({ state: "detached" });
    await page.keyboard.press("Control+b");
    await sidebar.waitFor();
    expectEqual((await sidebar.boundingBox())?.width, 320, "width after opening again");
  });

  it("menus in German show their labels whole", async () => {
    s = await openProject(FILES, "light", "&lang=de");
    const { page } = s;
    await row(s, "a.ts").dblclick();
    await waitForEditor(page, "a.ts");
    const cutLabels = () =>
      page
        .locator(".fallback-menu .menu-label, .menubar-dropdown .menu-label")
        .evaluateAll((labels) =>
          labels.filter((l) => l.scrollWidth > l.clientWidth).map((l) => l.textContent),
        );
    const insideWindow = () =>
      page.locator(".fallback-menu, .menubar-dropdown").evaluateAll((menus) =>
        menus.every((m) => {
          const r = m.getBoundingClientRect();
          return r.left >= 0 && r.right <= window.innerWidth && r.top >= 0;
        }),
      );

    await row(s, "a.ts").click({ button: "right" });
    await page.locator(".fallback-menu").waitFor();
    expectEqual(
      await page
        .locator('.fallback-menu .menu-label:text("In der Dateiverwaltung anzeigen")')
        .count(),
      1,
      "the reveal item",
    );
    expectEqual(await cutLabels(), [], "tree menu labels cut");
    expectEqual(await insideWindow(), true, "tree menu inside the window");
    await screenshot(page, "menus-de-tree");
    await page.keyboard.press("Escape");

    await tab(s, "a.ts").click({ button: "right", position: { x: 10, y: 10 } });
    await page.locator(".fallback-menu").waitFor();
    expectEqual(await cutLabels(), [], "tab menu labels cut");
    await screenshot(page, "menus-de-tab");
    await page.keyboard.press("Escape");

    const titles = page.locator(".menubar-title");
    for (let i = 0; i < (await titles.count()); i += 1) {
      await titles.nth(i).click();
      await page.locator(".menubar-dropdown").waitFor();
      expectEqual(await cutLabels(), [], `menu ${i} labels cut`);
      await screenshot(page, `menus-de-menubar-${i}`);
      await page.keyboard.press("Escape");
    }
  });
});
