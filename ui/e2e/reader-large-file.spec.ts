// A large file on the real host: its start shows at once while the rest is read over the raw
// route, read-only until the whole text is in (no edit, no save, find waits); then it edits and
// saves byte for byte. When the rest cannot be streamed, the ordinary read takes over.
import { readFile } from "node:fs/promises";
import path from "node:path";
import type { Page, Route } from "playwright-core";
import { afterEach, describe, it } from "vitest";
import {
  eventually,
  expectEqual,
  openProject,
  row,
  screenshot,
  tab,
  waitForEditor,
  type ReaderSession,
} from "./reader-support";

/** About 1 MiB of code with characters of two, three and four bytes, the last line unique. */
const BIG = Array.from(
  { length: 16_000 },
  (_, i) => `export const v${i} = "é ${i} 日本 😀"; // line ${i}\n`,
).join("");
const LAST = "export const v15999";

let s: ReaderSession | null = null;
afterEach(async () => {
  const errors = s?.pageErrors.map(String) ?? [];
  await s?.stop();
  s = null;
  expectEqual(errors, [], "page errors");
});

/** Waits until the editor holds the whole of BIG, editable. */
async function waitForWholeText(page: Page): Promise<void> {
  await eventually(async () => {
    const whole = await editorState(page);
    expectEqual(whole.text?.length, BIG.length, "whole text length");
    expectEqual(whole.editable, true, "editable once whole");
  }, "whole text");
  expectEqual((await editorState(page)).text, BIG, "whole text");
}

/** Holds the raw-file reads back until released; `fail` answers them with an abort instead. */
async function holdRawReads(page: Page, fail = false): Promise<() => void> {
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  await page.route(
    (url) => url.pathname === "/__viewer_raw",
    async (route: Route) => {
      await released;
      if (fail) await route.abort();
      else await route.continue();
    },
  );
  return release;
}

/** The editor's whole document and whether it takes input. */
const editorState = (page: Page) =>
  page.locator(".code-view .cm-content").evaluate((el) => {
    const view = (el as unknown as { cmTile?: { root?: { view?: any } } }).cmTile?.root?.view;
    return {
      text: view ? (view.state.doc.toString() as string) : null,
      editable: el.getAttribute("contenteditable") === "true",
    };
  });

describe("a large file", () => {
  it("shows its start read-only while the rest is read, then saves the whole byte for byte", async () => {
    s = await openProject({ "big.ts": BIG, "small.ts": "export {};\n" }, "light", "", false);
    const { page, root } = s;
    const file = path.join(root, "big.ts");
    const release = await holdRawReads(page);
    await row(s, "big.ts").click();
    await waitForEditor(page, "big.ts");

    const start = await editorState(page);
    if (start.text === null || !BIG.startsWith(start.text) || start.text.length >= BIG.length)
      throw new Error(`not the file's start: ${start.text?.length} characters`);
    expectEqual(start.editable, false, "editable while partial");

    // Typing, saving and finding while the rest is still being read.
    await page.locator(".code-view .cm-content").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("cut here");
    await page.keyboard.press("Control+s");
    await page.keyboard.press("Control+f");
    await page.keyboard.type(LAST);
    await eventually(async () => {
      expectEqual(await page.locator(".find-bar-count").textContent(), "Reading…", "find count");
    }, "find waits");
    await screenshot(page, "reader-large-file-reading");
    expectEqual((await editorState(page)).text, start.text, "text while partial");
    if (await tab(s, "big.ts").evaluate((t) => t.classList.contains("dirty")))
      throw new Error("a partial text counts as edited");
    expectEqual(await readFile(file, "utf8"), BIG, "file on disk while partial");

    release();
    await waitForWholeText(page);
    await eventually(async () => {
      expectEqual(await page.locator(".find-bar-count").textContent(), "1/1", "find count");
    }, "find counts the whole text");
    await page.keyboard.press("Escape");

    await page.locator(".code-view .cm-content").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("// end");
    await page.keyboard.press("Control+s");
    await eventually(async () => {
      const saved = await readFile(file);
      expectEqual(saved.equals(Buffer.from(`${BIG}// end`)), true, "saved bytes");
    }, "save");
    // Undo takes back the typing only, not the text read in.
    await page.keyboard.press("Control+z");
    await eventually(async () => {
      expectEqual((await editorState(page)).text, BIG, "text after undo");
    }, "undo");
  });

  it("colours the end of a file of megabytes soon after a jump there", async () => {
    // Far more than the editor's parser reads from the start in the time allowed here.
    const huge = Array.from(
      { length: 48_000 },
      (_, i) =>
        `export function handler${i}(input: Record<string, number>): number { return input["k${i}"] ?? ${i}; }\n`,
    ).join("");
    s = await openProject({ "huge.ts": huge, "small.ts": "export {};\n" }, "light", "", false);
    const { page } = s;
    await row(s, "huge.ts").click();
    await waitForEditor(page, "huge.ts");
    await eventually(
      async () => {
        expectEqual((await editorState(page)).editable, true, "editable once whole");
      },
      "whole text",
      30_000,
    );
    await page.locator(".code-view .cm-content").click();
    await page.keyboard.press("Control+End");
    const last = page.locator(".code-view .cm-line", { hasText: "handler47999(" });
    await last.waitFor();
    await eventually(
      async () => {
        const classes = await last
          .locator("span")
          .evaluateAll((spans) => spans.map((e) => `${e.className}:${e.textContent}`));
        expectEqual(classes.includes("tok-keyword:export"), true, `keyword coloured (${classes})`);
        expectEqual(classes.includes('tok-string:"k47999"'), true, "string coloured");
      },
      "the last line coloured",
      5_000,
    );
    await screenshot(page, "reader-large-file-end-coloured");
  });

  it("draws the lines scrolled into view of a file just opened with their colours", async () => {
    s = await openProject({ "big.ts": BIG, "small.ts": "export {};\n" }, "light", "", false);
    const { page } = s;
    await row(s, "big.ts").click();
    await waitForEditor(page, "big.ts");
    // Every line the editor draws from here on, as it is first drawn.
    await page.locator(".code-view .cm-content").evaluate((content) => {
      const drawn: string[] = [];
      (window as unknown as { __drawnPlain: string[] }).__drawnPlain = drawn;
      new MutationObserver((records) => {
        for (const r of records)
          for (const node of r.addedNodes)
            if (
              node instanceof HTMLElement &&
              node.classList.contains("cm-line") &&
              node.textContent &&
              !node.querySelector("[class^='tok-']")
            )
              drawn.push(node.textContent);
      }).observe(content, { childList: true });
    });
    const box = (await page.locator(".code-view .cm-scroller").boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 40; i++) {
      await page.mouse.wheel(0, 240);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    }
    const top = await page.locator(".code-view .cm-scroller").evaluate((e) => e.scrollTop);
    if (top < 40 * 200) throw new Error(`scrolled only ${top}px`);
    const plain = await page.evaluate(
      () => (window as unknown as { __drawnPlain: string[] }).__drawnPlain,
    );
    expectEqual(plain.slice(0, 3), [], "lines first drawn without colours");
    await screenshot(page, "reader-large-file-scrolled");
  });

  it("reads the whole text the ordinary way when the raw read fails", async () => {
    s = await openProject({ "big.ts": BIG, "small.ts": "export {};\n" }, "light", "", false);
    const { page } = s;
    const release = await holdRawReads(page, true);
    await row(s, "big.ts").click();
    await waitForEditor(page, "big.ts");
    expectEqual((await editorState(page)).editable, false, "editable while partial");
    release();
    await waitForWholeText(page);
  });

  it("carries a message of megabytes to the host byte for byte", async () => {
    s = await openProject({ "small.ts": "export {};\n" }, "light", "", false);
    const { page, root } = s;
    const file = path.join(root, "small.ts");
    // Five characters a unit, one a pair of surrogates: slices of the body fall between halves.
    const content = "ab😀é".repeat(200_000);
    await page.evaluate(
      ([target, text]) =>
        window.__viewerNativeSend!(
          JSON.stringify({
            id: "large-write",
            action: "writeFile",
            params: { path: target, content: text },
          }),
        ),
      [file, content],
    );
    await eventually(async () => {
      const written = await readFile(file);
      expectEqual(written.equals(Buffer.from(content)), true, "written bytes");
    }, "large write");
  });

  it("shows text that is not UTF-8 as the host reads it", async () => {
    const bytes = Buffer.concat([Buffer.from(BIG), Buffer.from([0xff, 0x0a])]);
    s = await openProject({ "odd.ts": bytes, "small.ts": "export {};\n" }, "light", "", false);
    const { page } = s;
    await row(s, "odd.ts").click();
    await waitForEditor(page, "odd.ts");
    await eventually(async () => {
      const whole = await editorState(page);
      expectEqual(whole.text, `${BIG}\uFFFD\n`, "whole text");
      expectEqual(whole.editable, true, "editable once whole");
    }, "whole text");
  });
});
