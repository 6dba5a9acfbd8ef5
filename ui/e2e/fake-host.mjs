// A stand-in for the host at the web view seam, for working on the page while the real host is
// not built: serves ui_dist with Vite's preview server and answers the bridge from Node with a
// small subset of the host's actions on real folders. It is a development aid; `npm run e2e`
// never uses it.

import { readdir, readFile, stat, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { preview } from "vite";
import { launchBrowser } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

/** @param {{ projectDir?: string, colorScheme?: "light" | "dark", query?: string }} [options] */
export async function startFakeSession({ projectDir, colorScheme = "light", query = "" } = {}) {
  const temp = await mkdtemp(path.join(tmpdir(), "vantle-fake-"));
  const appDataDir = path.join(temp, "data", "Viewer");
  const server = await preview({
    root: path.resolve(here, ".."),
    logLevel: "silent",
    preview: { host: "127.0.0.1", port: 0, strictPort: false },
  });
  const address = /** @type {import("node:net").AddressInfo} */ (server.httpServer.address());
  const url = `http://127.0.0.1:${address.port}/index.html?bridge=fake`;

  const browser = await launchBrowser(temp, colorScheme);
  const page = await browser.newPage();
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error));

  let root = projectDir ? path.resolve(projectDir) : "";
  const sent = [];
  const reply = (id, ok, data) =>
    id === ""
      ? undefined
      : page
          .evaluate(([i, o, d]) => window.__nativeCallback?.(i, o, d), [id, ok, data])
          .catch(() => {});

  // The page's preferences in a file like the host's, so that the same checks hold.
  const prefsFile = path.join(appDataDir, "page_prefs.json");
  const readPrefs = () =>
    readFile(prefsFile, "utf8")
      .then((text) => JSON.parse(text))
      .catch(() => ({}));

  async function handle(envelope) {
    const { id, action, params = {} } = envelope;
    sent.push(envelope);
    const project = (p) => ({ rootPath: p, rootName: path.basename(p) });
    switch (action) {
      case "getInitialState":
        return reply(id, true, root ? project(root) : { rootPath: null, rootName: null });
      case "getPagePreferences":
        return reply(id, true, { preferences: await readPrefs() });
      case "setPagePreferences": {
        const prefs = { ...(await readPrefs()), ...params.values };
        await mkdir(appDataDir, { recursive: true });
        await writeFile(prefsFile, JSON.stringify(prefs));
        return reply(id, true, null);
      }
      case "setAppLanguage":
        await mkdir(appDataDir, { recursive: true });
        await writeFile(path.join(appDataDir, "ui_lang.txt"), String(params.setting));
        return;
      case "openPath": {
        const target = String(params.path ?? "");
        if (!target) return reply(id, false, { error: "Path cannot be empty" });
        const info = await stat(target).catch(() => null);
        if (!info) return reply(id, false, { error: "Folder not found" });
        if (!info.isDirectory()) return reply(id, false, { error: "Path is not a folder" });
        if (root && root !== target) return reply(id, true, null);
        root = target;
        return reply(id, true, project(root));
      }
      case "pickFolder":
        return reply(id, true, null);
      case "readTree": {
        const entries = await readdir(String(params.path), { withFileTypes: true });
        const nodes = entries
          .map((e) => ({
            name: e.name,
            path: path.join(String(params.path), e.name),
            kind: e.isDirectory() ? "directory" : "file",
            ...(e.isDirectory() ? { childrenLoaded: false } : {}),
          }))
          .sort((a, b) =>
            a.kind === b.kind ? a.name.localeCompare(b.name) : a.kind === "directory" ? -1 : 1,
          );
        return reply(id, true, { tree: nodes });
      }
      case "listOpenWindows":
        return reply(id, true, {
          windows: [
            {
              pid: 4242,
              title: root ? path.basename(root) : "Vantle — No Project Open",
              rootPath: root,
              isCurrent: true,
            },
          ],
        });
      default:
        return;
    }
  }

  await page.exposeBinding("__fakeHostSend", (_source, text) => {
    void handle(JSON.parse(text));
  });
  await page.addInitScript(() => {
    window.__VIEWER_PLATFORM__ = "linux";
    window.__VIEWER_RAW_BASE__ = "/__viewer_raw?path=";
    window.__viewerNativeSend = (text) => {
      window.__fakeHostSend?.(text);
    };
  });
  await page.goto(url + query);

  return {
    url,
    page,
    browser,
    temp,
    appDataDir,
    pageErrors,
    sent,
    async emit(name, payload) {
      await page.evaluate(([n, p]) => window.__onNativeEvent?.(n, p), [name, payload]);
    },
    async hostLanguageSetting() {
      try {
        return await readFile(path.join(appDataDir, "ui_lang.txt"), "utf8");
      } catch {
        return null;
      }
    },
    async stop() {
      await browser.close().catch(() => {});
      await new Promise((resolve) => server.httpServer.close(resolve));
      await rm(temp, { recursive: true, force: true });
    },
  };
}
