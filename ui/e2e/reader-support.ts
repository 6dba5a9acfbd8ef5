// Shared steps of the reader's end-to-end specs.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Locator, Page } from "playwright-core";
import { makeProject, screenshot, startSession } from "./harness.mjs";

export interface ReaderSession {
  page: Page;
  root: string;
  temp: string;
  /** The host's HOME and XDG_DATA_HOME, for starting the companion beside it. */
  home: string;
  dataHome: string;
  /** The host's process id. */
  hostPid: number;
  pageErrors: Error[];
  stop(): Promise<void>;
}

/** A project with the given files, the host bound to it, and the page showing its tree. */
export async function openProject(
  files: Record<string, string | Buffer>,
  colorScheme: "light" | "dark" = "light",
  /** Appended to the page URL, e.g. "&lang=de". */
  query = "",
  /** False: the host finds no language server (nor an installer for one). */
  languageServers = true,
  /** Sees the page before it loads. */
  prepare?: (page: Page) => Promise<void>,
): Promise<ReaderSession> {
  const workspace = await mkdtemp(path.join(tmpdir(), "vantle-reader-e2e-"));
  const root = await makeProject(workspace, "proj", files);
  const session = await startSession({
    projectDir: root,
    colorScheme,
    query,
    languageServers,
    prepare,
  });
  const page: Page = session.page;
  await page.locator(".project-tree").waitFor();
  await eventually(async () => {
    if ((await page.locator(".tree-row").count()) === 0 && Object.keys(files).length > 0) {
      throw new Error("the tree shows no rows");
    }
  }, "tree rows");
  return {
    page,
    root,
    temp: workspace,
    home: path.join(session.temp, "home"),
    dataHome: path.join(session.temp, "data"),
    hostPid: session.hostPid,
    pageErrors: session.pageErrors,
    async stop() {
      await session.stop();
      await rm(workspace, { recursive: true, force: true });
    },
  };
}

/** Polls until the check passes; gives up after a generous bound (a wait, not a timing test). */
export async function eventually<T>(
  check: () => Promise<T> | T,
  what: string,
  limitMs = 10_000,
): Promise<T> {
  const deadline = Date.now() + limitMs;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline) throw new Error(`${what}: ${(error as Error).message}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
}

export function expectEqual<T>(actual: T, expected: T, what: string): void {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

export const row = (s: ReaderSession, rel: string): Locator =>
  s.page.locator(`.tree-row[data-path="${s.root}/${rel}"]`);

export const tab = (s: ReaderSession, rel: string): Locator =>
  s.page.locator(`.tab[data-path="${s.root}/${rel}"]`);

/** The tabs as "name" for pinned and "name*" for the preview tab, in order. */
export const tabList = (page: Page): Promise<string[]> =>
  page
    .locator(".tab")
    .evaluateAll((tabs) =>
      tabs.map(
        (t) =>
          `${t.querySelector(".tab-name")?.textContent ?? ""}${t.classList.contains("preview") ? "*" : ""}`,
      ),
    );

export const activeTab = (page: Page): Promise<string | null> =>
  page
    .locator(".tab.active .tab-name")
    .textContent({ timeout: 2000 })
    .catch(() => null);

/** The text of the code view (the documents of these specs are small enough to be drawn whole). */
export const editorText = (page: Page): Promise<string> =>
  page
    .locator(".code-view .cm-content")
    .evaluate((el) => [...el.querySelectorAll(".cm-line")].map((l) => l.textContent).join("\n"));

export async function waitForEditor(page: Page, fileName: string): Promise<void> {
  await page.locator(`.code-view[data-path$="/${fileName}"] .cm-line`).first().waitFor();
}

export { screenshot };
