// The file timeline on the real host: an outside change marks the open file, Ctrl+Y shows what
// changed, restoring a version and undoing it round-trip on disk, and a file with only its
// baseline has no history to show.
import { createHash } from "node:crypto";
import { access, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { afterEach, describe, it } from "vitest";
import {
  editorText,
  eventually,
  expectEqual,
  openProject,
  row,
  screenshot,
  waitForEditor,
  type ReaderSession,
} from "./reader-support";

const ORIGINAL = `${Array.from({ length: 40 }, (_, i) => `export const v${i + 1} = ${i + 1};`).join("\n")}\n`;
const BY_AGENT = ORIGINAL.replace(
  "export const v20 = 20;",
  "export const v20 = 'changed by an agent';",
);

const FILES = {
  "README.md": "# Project\n",
  "src/values.ts": ORIGINAL,
  "lone.ts": "export const lone = true;\n",
};

let s: ReaderSession | null = null;
afterEach(async () => {
  const errors = s?.pageErrors.map(String) ?? [];
  await s?.stop();
  s = null;
  expectEqual(errors, [], "page errors");
});

const texts = (s: ReaderSession, selector: string) =>
  s.page.locator(selector).evaluateAll((els) => els.map((el) => el.textContent ?? ""));

async function openChangedFile(colorScheme: "light" | "dark") {
  s = await openProject(FILES, colorScheme);
  const file = path.join(s.root, "src/values.ts");
  await row(s, "src").click();
  await row(s, "src/values.ts").click();
  await waitForEditor(s.page, "values.ts");
  // The viewer asks for the file's timeline when it shows the file; the baseline is recorded
  // by then or by that request. Only then does the outside change count as a change.
  const timeline = createHash("sha256").update("src/values.ts").digest("hex");
  await eventually(
    () => access(path.join(s!.root, ".viewer/timelines", `${timeline}.json`)),
    "the file's baseline",
  );
  await writeFile(file, BY_AGENT);
  return { session: s, file };
}

describe("timeline", () => {
  it("marks an outside change, shows it with Ctrl+Y, restores and undoes on disk", async () => {
    const { session, file } = await openChangedFile("light");
    const { page } = session;
    const trigger = page.locator(".timeline-trigger");
    await eventually(async () => {
      if (!(await trigger.locator(".timeline-changed-dot").isVisible()))
        throw new Error("no changed-since-viewed dot on the header trigger");
    }, "dot after an outside change");
    await screenshot(page, "timeline-trigger-light");

    await page.keyboard.press("Control+y");
    await page.locator(".timeline-view").waitFor();
    await eventually(async () => {
      expectEqual(
        await texts(session, ".timeline-diff .diff-del .diff-text"),
        ["export const v20 = 20;"],
        "removed",
      );
      expectEqual(
        await texts(session, ".timeline-diff .diff-add .diff-text"),
        ["export const v20 = 'changed by an agent';"],
        "added",
      );
    }, "diff rows");
    // Three lines either side of the change, the rest folded.
    expectEqual(await page.locator(".diff-fold").count(), 2, "fold rows");
    expectEqual(await page.locator(".timeline-entry").count(), 2, "rail entries");
    expectEqual(await page.locator(".timeline-dot.external").count(), 1, "outside change marked");
    await screenshot(page, "timeline-light");

    // The older version, restored: the file holds it again, and Undo puts the agent's back.
    await page.locator('.timeline-entry[data-index="1"]').click();
    await page.locator(".timeline-restore").click();
    await eventually(
      async () => expectEqual(await readFile(file, "utf8"), ORIGINAL, "restored on disk"),
      "restore",
    );
    await page.locator(".timeline-undo-offer").waitFor();
    expectEqual(await page.locator(".timeline-entry").count(), 3, "a restore entry on top");
    expectEqual(
      (
        await page.locator('.timeline-entry[data-index="0"] .timeline-entry-source').textContent()
      )?.startsWith("Restored from"),
      true,
      "restore entry label",
    );
    await screenshot(page, "timeline-restored-light");
    await page.locator(".timeline-undo-offer .link-button").click();
    await eventually(
      async () => expectEqual(await readFile(file, "utf8"), BY_AGENT, "undone on disk"),
      "undo",
    );
    await eventually(
      async () =>
        expectEqual(await page.locator(".timeline-entry").count(), 2, "restore entry gone"),
      "entries after undo",
    );

    await page.keyboard.press("Escape");
    await page.locator(".timeline-view").waitFor({ state: "detached" });
    if (await trigger.locator(".timeline-changed-dot").count())
      throw new Error("the dot stays after the change was viewed");
  });

  it("compares with the newest while Alt is held and steps with the arrow keys", async () => {
    const { session, file } = await openChangedFile("dark");
    const { page } = session;
    await page.locator(".timeline-trigger").waitFor();
    await page.waitForTimeout(5500); // outside changes within 5 s merge into one entry
    await writeFile(file, BY_AGENT.replace("export const v1 = 1;", "export const v1 = 'first';"));
    // The viewer re-reads the file and its timeline together after a change on disk.
    await eventually(async () => {
      if (!(await editorText(page)).includes("'first'")) throw new Error("not reloaded yet");
    }, "second outside change shown");
    await page.keyboard.press("Control+y");
    await page.locator(".timeline-view").waitFor();
    expectEqual(await page.locator(".timeline-entry").count(), 3, "three versions");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.locator(".timeline-banner").waitFor();
    expectEqual(
      await page.locator(".timeline-diff .diff-fold").count(),
      0,
      "the oldest version shown whole",
    );
    await page.keyboard.down("Alt");
    await eventually(async () => {
      expectEqual(
        await page.locator(".timeline-diff .diff-add").count(),
        2,
        "oldest against newest",
      );
    }, "compare with latest");
    await screenshot(page, "timeline-dark");
    await page.keyboard.up("Alt");
    await eventually(
      async () =>
        expectEqual(await page.locator(".timeline-diff .diff-add").count(), 0, "baseline alone"),
      "Alt released",
    );
    // The merge window of outside changes makes this one slower than the rest.
  }, 150_000);

  it("says there is no history yet for a file with only its baseline", async () => {
    s = await openProject(FILES);
    await row(s, "lone.ts").click();
    await waitForEditor(s.page, "lone.ts");
    await s.page.keyboard.press("Control+y");
    await s.page.locator(".timeline-no-history").waitFor();
    expectEqual(
      await s.page.locator(".timeline-no-history").textContent(),
      "No history yet",
      "notice",
    );
    expectEqual(await s.page.locator(".timeline-view").count(), 0, "not opened");
  });
});
