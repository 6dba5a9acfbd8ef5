// End-to-end tests of the front-end shell: the real page, served by the host in browser mode,
// on real temporary projects, through the real bridge.

import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { SAMPLE_FILES, makeProject, screenshot, startSession } from "./harness.mjs";

const useFake = process.env.VANTLE_E2E_FAKE_HOST === "1";
const start = useFake ? (await import("./fake-host.mjs")).startFakeSession : startSession;

/** Polls until the check passes; gives up after a generous bound (a wait, not a timing test). */
async function eventually(check, what, limitMs = 10_000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline)
        throw new Error(`${what}: ${/** @type {Error} */ (error).message}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
}

/** The page's preferences as the host keeps them in its file; empty before the first write. */
async function hostPrefs(s) {
  try {
    return JSON.parse(await readFile(path.join(s.appDataDir, "page_prefs.json"), "utf8"));
  } catch {
    return {};
  }
}

/** Waits until the host holds the preference (the page writes it in the background). */
const expectPref = (s, key, value) =>
  eventually(async () => assert.equal((await hostPrefs(s))[key] ?? null, value), `stored ${key}`);

/** Puts preferences into the host's file, as an earlier start would have; a reload reads them. */
async function seedPrefs(s, entries) {
  const prefs = { ...(await hostPrefs(s)), ...entries };
  await mkdir(s.appDataDir, { recursive: true });
  await writeFile(path.join(s.appDataDir, "page_prefs.json"), JSON.stringify(prefs));
}

async function openMenu(page, id) {
  await page.locator(`.menubar-title[data-menu="${id}"]`).click();
  await page.locator(`[data-menu-panel="${id}"]`).waitFor();
}

async function disabledItems(page, menuId) {
  return page
    .locator(`[data-menu-panel="${menuId}"] .menu-item:disabled`)
    .evaluateAll((items) => items.map((i) => i.dataset.id));
}

let workspace;
let project;
let other;

before(async () => {
  workspace = await mkdtemp(path.join(tmpdir(), "vantle-e2e-projects-"));
  project = await makeProject(workspace, "sample-app", SAMPLE_FILES);
  other = await makeProject(workspace, "other-lib", { "index.js": "module.exports = 1;\n" });
});

after(async () => {
  await rm(workspace, { recursive: true, force: true });
});

describe("boot", () => {
  it("shows the welcome screen in the browser's language and tells the host", async () => {
    const s = await start();
    try {
      const { page } = s;
      await page.locator(".welcome-open").waitFor();
      assert.equal(await page.locator(".welcome-open").innerText(), "Open a Folder");
      assert.match(await page.locator(".welcome-hint").innerText(), /Ctrl\+O/);
      assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
      assert.equal(await page.title(), "Vantle");
      assert.equal(await page.locator(".recent-row").count(), 0);
      await eventually(
        async () => assert.equal(await s.hostLanguageSetting(), "system"),
        "host language",
      );
      assert.deepEqual(s.pageErrors, []);
    } finally {
      await s.stop();
    }
  });

  it("opens the project given on the command line and remembers it", async () => {
    const s = await start({ projectDir: project });
    try {
      const { page } = s;
      const switcher = page.locator(".project-switcher");
      await switcher.waitFor();
      assert.equal(await switcher.innerText(), "sample-app");
      assert.equal(await switcher.getAttribute("title"), project);
      await expectPref(
        s,
        "viewer.recentProjects.v1",
        JSON.stringify([{ path: project, name: "sample-app" }]),
      );
      assert.deepEqual(s.pageErrors, []);
    } finally {
      await s.stop();
    }
  });
});

describe("opening projects", () => {
  it("opens a recent project from the welcome screen and shows host errors translated", async () => {
    const s = await start();
    try {
      const { page } = s;
      const missing = path.join(workspace, "gone");
      await seedPrefs(s, {
        "viewer.recentProjects.v1": JSON.stringify([
          { path: missing, name: "gone" },
          { path: project, name: "sample-app" },
        ]),
      });
      await page.reload();
      const rows = page.locator(".recent-row");
      await rows.first().waitFor();
      assert.deepEqual(await rows.locator(".recent-name").allInnerTexts(), ["gone", "sample-app"]);

      await rows.first().click();
      const notice = page.locator(".welcome .notice-error");
      await notice.waitFor();
      assert.match(await notice.innerText(), /Folder not found/);

      await page.locator(".language-select select").selectOption("zh-TW");
      await eventually(
        async () => assert.equal(await s.hostLanguageSetting(), "zh-TW"),
        "host language",
      );
      await rows.first().click();
      await eventually(
        async () => assert.match(await notice.innerText(), /找不到此資料夾/),
        "translated error",
      );

      await rows.nth(1).click();
      await page.locator(".project-switcher").waitFor();
      assert.equal(await page.locator(".project-switcher").innerText(), "sample-app");
      await eventually(async () => {
        const recent = JSON.parse((await hostPrefs(s))["viewer.recentProjects.v1"]);
        assert.deepEqual(
          recent.map((r) => r.name),
          ["sample-app", "gone"],
        );
      }, "recent projects stored");
    } finally {
      await s.stop();
    }
  });

  it("lists at most five recent projects on the welcome screen", async () => {
    const s = await start();
    try {
      const { page } = s;
      const list = Array.from({ length: 8 }, (_, i) => ({ path: `/nowhere/p${i}`, name: `p${i}` }));
      await seedPrefs(s, { "viewer.recentProjects.v1": JSON.stringify(list) });
      await page.reload();
      await page.locator(".recent-row").first().waitFor();
      assert.deepEqual(await page.locator(".recent-name").allInnerTexts(), [
        "p0",
        "p1",
        "p2",
        "p3",
        "p4",
      ]);
    } finally {
      await s.stop();
    }
  });

  it("keeps this window's project when the switcher opens another one elsewhere", async () => {
    const s = await start({ projectDir: project });
    try {
      const { page } = s;
      // Seed the list only after the boot has stored its own.
      await page.locator(".project-switcher").waitFor();
      await expectPref(
        s,
        "viewer.recentProjects.v1",
        JSON.stringify([{ path: project, name: "sample-app" }]),
      );
      await seedPrefs(s, {
        "viewer.recentProjects.v1": JSON.stringify([
          { path: project, name: "sample-app" },
          { path: path.join(workspace, "gone"), name: "gone" },
        ]),
      });
      await page.reload();
      await page.locator(".project-switcher").click();
      const menu = page.locator(".fallback-menu");
      await menu.waitFor();
      assert.deepEqual(await menu.locator(".menu-label").allInnerTexts(), [
        "sample-app",
        "gone",
        "Open…",
      ]);
      assert.equal(await menu.locator('[data-id="recent:0"]').getAttribute("aria-checked"), "true");
      await menu.locator('[data-id="recent:1"]').click();
      const banner = page.locator(".content .notice-error");
      await banner.waitFor();
      assert.match(await banner.innerText(), /Folder not found/);
      assert.equal(await page.locator(".project-switcher").innerText(), "sample-app");
    } finally {
      await s.stop();
    }
  });
});

describe("language", () => {
  it("switches from the menu, stays after a reload, and yields to the URL parameter", async () => {
    const s = await start({ projectDir: project });
    try {
      const { page } = s;
      await page.locator(".project-switcher").waitFor();
      await openMenu(page, "view");
      await page.locator('[data-menu-panel="view"] [data-id="lang:de"]').click();
      assert.equal(await page.locator('.menubar-title[data-menu="file"]').innerText(), "Datei");
      assert.equal(await page.evaluate(() => document.documentElement.lang), "de");
      await expectPref(s, "viewer.langSetting.v1", "de");
      await eventually(
        async () => assert.equal(await s.hostLanguageSetting(), "de"),
        "host language",
      );

      await openMenu(page, "view");
      assert.equal(
        await page
          .locator('[data-menu-panel="view"] [data-id="lang:de"]')
          .getAttribute("aria-checked"),
        "true",
      );
      await page.keyboard.press("Escape");

      await page.reload();
      await page.locator(".project-switcher").waitFor();
      assert.equal(await page.locator('.menubar-title[data-menu="file"]').innerText(), "Datei");

      const withParam = new URL(page.url());
      withParam.searchParams.set("lang", "ja");
      await page.goto(withParam.toString());
      await page.locator(".project-switcher").waitFor();
      assert.equal(await page.locator('.menubar-title[data-menu="file"]').innerText(), "ファイル");
      assert.equal(await page.evaluate(() => document.documentElement.lang), "ja");
    } finally {
      await s.stop();
    }
  });

  it("receives the platform flag and the raw-file base from the host's start script", async () => {
    const s = await start({ projectDir: project });
    try {
      const { page } = s;
      await page.locator(".project-switcher").waitFor();
      const globals = await page.evaluate(() => ({
        platform: window.__VIEWER_PLATFORM__,
        rawBase: window.__VIEWER_RAW_BASE__,
        linuxClass: document.body.classList.contains("platform-linux"),
      }));
      assert.equal(globals.platform, "linux");
      assert.equal(typeof globals.rawBase, "string");
      assert.equal(globals.linuxClass, true);
    } finally {
      await s.stop();
    }
  });
});

describe("menus", () => {
  it("opens, switches on hover, closes on Escape and outside presses", async () => {
    const s = await start({ projectDir: project });
    try {
      const { page } = s;
      await page.locator(".project-switcher").waitFor();
      await openMenu(page, "file");
      await page.locator('.menubar-title[data-menu="edit"]').hover();
      await page.locator('[data-menu-panel="edit"]').waitFor();
      assert.equal(await page.locator('[data-menu-panel="file"]').count(), 0);
      await page.keyboard.press("Escape");
      assert.equal(await page.locator(".menubar-dropdown").count(), 0);

      await openMenu(page, "help");
      await page.mouse.click(700, 500);
      assert.equal(await page.locator(".menubar-dropdown").count(), 0);

      await openMenu(page, "file");
      await page.locator('.menubar-title[data-menu="file"]').click();
      assert.equal(await page.locator(".menubar-dropdown").count(), 0);
    } finally {
      await s.stop();
    }
  });

  it("disables what needs a project on the welcome screen", async () => {
    const s = await start();
    try {
      const { page } = s;
      await page.locator(".welcome-open").waitFor();
      await openMenu(page, "file");
      const disabled = await disabledItems(page, "file");
      for (const id of ["new-file", "new-folder", "save", "save-all"]) {
        assert.ok(disabled.includes(id), `${id} disabled`);
      }
      for (const id of ["open-folder", "new-window", "close-tab", "close-window"]) {
        assert.ok(!disabled.includes(id), `${id} enabled`);
      }
      await page.keyboard.press("Escape");
      await openMenu(page, "view");
      const view = await disabledItems(page, "view");
      for (const id of ["filter", "global-search", "timeline", "toggle-sidebar", "refresh"]) {
        assert.ok(view.includes(id), `${id} disabled`);
      }
      for (const id of ["zoom-in", "zoom-out", "zoom-reset", "toggle-wrap", "lang:system"]) {
        assert.ok(!view.includes(id), `${id} enabled`);
      }
    } finally {
      await s.stop();
    }
  });

  it("lists this window in the Window menu and enables project commands", async () => {
    const s = await start({ projectDir: project });
    try {
      const { page } = s;
      await page.locator(".project-switcher").waitFor();
      await openMenu(page, "view");
      const view = await disabledItems(page, "view");
      assert.ok(!view.includes("toggle-sidebar"));
      assert.ok(!view.includes("refresh"));
      await page.keyboard.press("Escape");

      await openMenu(page, "window");
      const current = page.locator(
        '[data-menu-panel="window"] [data-id^="win-pid:"][aria-checked="true"]',
      );
      await current.waitFor();
      assert.match(await current.innerText(), /sample-app/);
    } finally {
      await s.stop();
    }
  });
});

describe("layout", () => {
  it("keeps the sidebar between its limits and collapses it when dragged far left", async () => {
    const s = await start({ projectDir: project });
    try {
      const { page } = s;
      const sidebar = page.locator("aside.sidebar");
      await sidebar.waitFor();
      const width = async () => (await sidebar.boundingBox())?.width;
      assert.equal(await width(), 248);

      const drag = async (toX, steps = 4) => {
        const handle = await page.locator(".sidebar-resize-handle").boundingBox();
        assert.ok(handle, "the resize handle is drawn");
        await page.mouse.move(handle.x + handle.width / 2, 300);
        await page.mouse.down();
        await page.mouse.move(toX, 300, { steps });
        await page.mouse.up();
      };

      await drag(500);
      assert.equal(await width(), 360);
      await expectPref(s, "viewer.sidebarWidth.v1", "360");

      await drag(230);
      assert.equal(await width(), 230);
      await expectPref(s, "viewer.sidebarWidth.v1", "230");

      // Straight to x = 120: on the way, widths of 160-200 would be stored as 200.
      await drag(120, 1);
      assert.equal(await sidebar.count(), 0);
      assert.equal(await page.locator(".sidebar-resize-handle").count(), 0);
      await expectPref(s, "viewer.sidebarWidth.v1", "230");

      await page.keyboard.press("Control+b");
      await sidebar.waitFor();
      assert.equal(await width(), 230);

      await page.locator(".sidebar-resize-handle").dblclick();
      assert.equal(await width(), 248);
      await expectPref(s, "viewer.sidebarWidth.v1", "248");

      await seedPrefs(s, { "viewer.sidebarWidth.v1": "150" });
      await page.reload();
      await sidebar.waitFor();
      assert.equal(await width(), 248);
    } finally {
      await s.stop();
    }
  });

  it("zooms the text with the keyboard within its limits", async () => {
    const s = await start({ projectDir: project });
    try {
      const { page } = s;
      await page.locator(".project-switcher").waitFor();
      const sizes = () =>
        page.evaluate(() => [
          document.documentElement.style.getPropertyValue("--content-font-size"),
          document.documentElement.style.getPropertyValue("--md-font-size"),
        ]);
      assert.deepEqual(await sizes(), ["13px", "15px"]);
      await page.keyboard.press("Control+=");
      assert.deepEqual(await sizes(), ["14px", "16px"]);
      for (let i = 0; i < 10; i++) await page.keyboard.press("Control+=");
      assert.deepEqual(await sizes(), ["20px", "22px"]);
      await page.keyboard.press("Control+0");
      assert.deepEqual(await sizes(), ["13px", "15px"]);
      for (let i = 0; i < 5; i++) await page.keyboard.press("Control+-");
      assert.deepEqual(await sizes(), ["11px", "13px"]);
    } finally {
      await s.stop();
    }
  });

  it("highlights the welcome screen while a folder is dragged over the window", async () => {
    const s = await start();
    try {
      const { page } = s;
      const button = page.locator(".welcome-open");
      await button.waitFor();
      await page.evaluate(() => {
        const data = new DataTransfer();
        data.items.add(new File(["x"], "folder"));
        window.dispatchEvent(
          new DragEvent("dragenter", { dataTransfer: data, clientX: 300, clientY: 300 }),
        );
      });
      assert.equal(await button.innerText(), "Drop to Open");
      await page.evaluate(() =>
        window.dispatchEvent(new DragEvent("dragleave", { clientX: 0, clientY: 0 })),
      );
      assert.equal(await button.innerText(), "Open a Folder");
    } finally {
      await s.stop();
    }
  });

  it("marks the body while the window is not focused", async () => {
    const s = await start();
    try {
      const { page } = s;
      await page.locator(".welcome-open").waitFor();
      await page.evaluate(() => window.dispatchEvent(new Event("blur")));
      assert.equal(
        await page.evaluate(() => document.body.classList.contains("window-inactive")),
        true,
      );
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      assert.equal(
        await page.evaluate(() => document.body.classList.contains("window-inactive")),
        false,
      );
    } finally {
      await s.stop();
    }
  });
});

describe("screenshots", () => {
  for (const scheme of /** @type {const} */ (["light", "dark"])) {
    it(`saves the welcome screen and a bound project (${scheme})`, async () => {
      const welcome = await start({ colorScheme: scheme });
      try {
        await seedPrefs(welcome, {
          "viewer.recentProjects.v1": JSON.stringify([
            { path: project, name: "sample-app" },
            { path: other, name: "other-lib" },
          ]),
        });
        await welcome.page.reload();
        await welcome.page.locator(".recent-row").first().waitFor();
        await screenshot(welcome.page, `welcome-${scheme}`);
      } finally {
        await welcome.stop();
      }
      const bound = await start({ projectDir: project, colorScheme: scheme });
      try {
        await bound.page.locator(".project-switcher").waitFor();
        await screenshot(bound.page, `project-${scheme}`);
        await openMenu(bound.page, "view");
        await screenshot(bound.page, `project-view-menu-${scheme}`);
      } finally {
        await bound.stop();
      }
    });
  }
});
