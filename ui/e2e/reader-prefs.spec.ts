// The page's preferences and dialogs on the real host: language, recent projects and layout
// outlive a restart (a new port, a new browser profile), and in browser mode the folder prompt
// and the save question are drawn by the page, keyboard-complete, in every language and theme.
import { readFile } from "node:fs/promises";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterEach, describe, it } from "vitest";
import {
  launchBrowser,
  makePrivateFolders,
  makeProject,
  SAMPLE_FILES,
  screenshot,
  startHost,
  startSession,
} from "./harness.mjs";
import { eventually, expectEqual, waitForEditor } from "./reader-support";

const cleanups: (() => Promise<unknown>)[] = [];
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup().catch(() => {});
});

/** One start of the program in browser mode with the given private folders. */
async function start(env: NodeJS.ProcessEnv, parent: string, colorScheme: "light" | "dark") {
  const host = await startHost({ args: ["--browser"], env });
  const browser = await launchBrowser(parent, colorScheme);
  const page = await browser.newPage();
  const errors: Error[] = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(host.url);
  const stop = async () => {
    await browser.close().catch(() => {});
    await host.stop();
    expectEqual(errors.map(String), [], "page errors");
  };
  cleanups.push(stop);
  return { page, port: host.port, stop };
}

const focusClass = (page: Page) =>
  page.evaluate(() => (document.activeElement as HTMLElement | null)?.className ?? "");

/** Opens a folder through the page's folder prompt. */
async function openThroughPrompt(page: Page, folder: string) {
  await page.locator(".welcome-open").click();
  await page.locator(".dialog-folder .dialog-field").fill(folder);
  await page.keyboard.press("Enter");
  await page.locator(".project-tree .tree-row").first().waitFor();
}

describe("preferences", () => {
  it(
    "keeps the language, recent projects and layout across a restart",
    { timeout: 150_000 },
    async () => {
      const folders = await makePrivateFolders();
      cleanups.push(() =>
        import("node:fs/promises").then((fs) =>
          fs.rm(folders.temp, { recursive: true, force: true }),
        ),
      );
      const project = await makeProject(folders.temp, "alpha", SAMPLE_FILES);

      const first = await start(folders.env, folders.temp, "light");
      await first.page.locator(".language-select select").selectOption("de");
      await eventually(
        async () =>
          expectEqual(await first.page.evaluate(() => document.documentElement.lang), "de", "lang"),
        "German",
      );
      await openThroughPrompt(first.page, project);
      const handle = first.page.locator(".sidebar-resize-handle");
      const box = (await handle.boundingBox())!;
      await first.page.mouse.move(box.x + box.width / 2, box.y + 200);
      await first.page.mouse.down();
      await first.page.mouse.move(250, box.y + 200);
      await first.page.mouse.move(300, box.y + 200);
      await first.page.mouse.up();
      // The host has the values once its file says so.
      const prefsFile = path.join(folders.appDataDir, "page_prefs.json");
      await eventually(async () => {
        const prefs = JSON.parse(await readFile(prefsFile, "utf8"));
        expectEqual(prefs["viewer.sidebarWidth.v1"], "300", "stored width");
        expectEqual(
          JSON.parse(prefs["viewer.recentProjects.v1"])[0].path,
          project,
          "stored recent",
        );
      }, "preferences stored");
      await first.stop();

      // A new start: a new port, and a browser profile that never saw the page.
      const second = await start(folders.env, folders.temp, "light");
      expectEqual(second.port === first.port, false, "a new port");
      const { page } = second;
      // Started without a folder, the host reopens the last project; the welcome screen (with the
      // recent list) shows only where it cannot.
      const recent = page.locator(".welcome-recent .recent-row");
      const tree = page.locator(".project-tree .tree-row").first();
      await Promise.race([recent.first().waitFor(), tree.waitFor()]);
      expectEqual(await page.evaluate(() => document.documentElement.lang), "de", "language kept");
      if ((await tree.count()) === 0) {
        expectEqual(
          await recent.locator(".recent-path").allTextContents(),
          [project],
          "recent kept",
        );
        await recent.first().click();
        await tree.waitFor();
      } else {
        // The project switcher lists the recent projects.
        await page.locator(".project-switcher").click();
        expectEqual(
          await page.locator(".menu-list .menu-item .menu-label").allTextContents(),
          ["alpha", "Öffnen…"],
          "recent kept",
        );
        await page.keyboard.press("Escape");
      }
      expectEqual(await page.locator(".project-switcher-name").textContent(), "alpha", "project");
      expectEqual((await page.locator(".sidebar").boundingBox())?.width, 300, "sidebar width kept");
    },
  );
});

// The host's Cancel in each interface language.
const CANCEL: Record<string, string> = {
  en: "Cancel",
  de: "Abbrechen",
  es: "Cancelar",
  fr: "Annuler",
  ja: "キャンセル",
  ko: "취소",
  zh: "取消",
  "zh-TW": "取消",
};

describe("browser-mode dialogs", () => {
  for (const colorScheme of ["light", "dark"] as const) {
    it(`are the page's own, keyboard-complete, in the ${colorScheme} theme`, async () => {
      const session = await startSession({ colorScheme });
      cleanups.push(() => session.stop());
      const { page } = session;
      const project = await makeProject(session.temp, "proj", {
        "a.ts": "export const a = 1;\n",
      });
      await page.locator(".welcome").waitFor();
      const opener = page.locator(".welcome-open");

      // The folder prompt: the field has the focus, Tab goes round, Esc cancels and gives the
      // focus back.
      await opener.click();
      const prompt = page.locator(".dialog-folder");
      await prompt.waitFor();
      expectEqual(await focusClass(page), "dialog-field", "the field first");
      const tabs: string[] = [];
      for (let i = 0; i < 3; i += 1) {
        await page.keyboard.press("Tab");
        tabs.push(await focusClass(page));
      }
      expectEqual(tabs, ["dialog-button primary", "dialog-button", "dialog-field"], "Tab order");
      await page.keyboard.press("Shift+Tab");
      expectEqual(await focusClass(page), "dialog-button", "Shift+Tab wraps back");
      await page.keyboard.type("~/nowhere");
      await screenshot(page, `dialog-folder-${colorScheme}`);
      await page.keyboard.press("Escape");
      await prompt.waitFor({ state: "detached" });
      expectEqual(await focusClass(page), "welcome-open", "focus back on the button");

      await openThroughPrompt(page, project);
      await page.locator('.tree-row[data-path$="/a.ts"]').dblclick();
      await waitForEditor(page, "a.ts");
      await page.locator(".code-view .cm-content").click();
      await page.keyboard.type("x");
      await page.keyboard.press("Control+w");
      const question = page.locator(".dialog-save");
      await question.waitFor();
      expectEqual(
        await question.locator(".dialog-button").allTextContents(),
        ["Yes", "No", "Cancel"],
        "answers",
      );
      expectEqual(await focusClass(page), "dialog-button primary", "Yes first");
      await screenshot(page, `dialog-save-${colorScheme}`);
      for (let i = 0; i < 3; i += 1) await page.keyboard.press("Tab");
      expectEqual(await focusClass(page), "dialog-button primary", "Tab goes round");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Enter");
      await question.waitFor({ state: "detached" });
      await page.locator(".tab").first().waitFor({ state: "detached" });
      const onDisk = await readFile(path.join(project, "a.ts"), "utf8");
      expectEqual(onDisk, "export const a = 1;\n", "No discards the edit");
    });
  }

  it("speaks every interface language and fits its texts", async () => {
    const session = await startSession({});
    cleanups.push(() => session.stop());
    const { page } = session;
    await page.locator(".welcome").waitFor();
    const titles = new Set<string>();
    for (const [lang, cancel] of Object.entries(CANCEL)) {
      await page.locator(".language-select select").selectOption(lang);
      await eventually(
        async () => expectEqual(await session.hostLanguageSetting(), lang, "host language"),
        lang,
      );
      await page.locator(".welcome-open").click();
      const prompt = page.locator(".dialog-folder");
      await prompt.waitFor();
      titles.add((await prompt.locator(".dialog-title").textContent()) ?? "");
      expectEqual(await prompt.locator(".dialog-button").nth(1).textContent(), cancel, lang);
      const cut = await prompt
        .locator(".dialog-button, .dialog-title")
        .evaluateAll((els) => els.filter((e) => e.scrollWidth > e.clientWidth).length);
      expectEqual(cut, 0, `${lang}: texts cut`);
      if (lang === "ja") await screenshot(page, "dialog-folder-ja");
      await page.keyboard.press("Escape");
      await prompt.waitFor({ state: "detached" });
    }
    expectEqual(titles.size, 8, "a title of its own in each language");
  });
});
