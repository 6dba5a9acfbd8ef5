// The Markdown reader on the real host: the live preview, the split view's sash and checkboxes,
// a hostile file that must stay inert, and screenshots of a README in every mode and theme.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { deflateSync, crc32 } from "node:zlib";
import type { Page } from "playwright-core";
import { afterEach, describe, it } from "vitest";
import {
  eventually,
  expectEqual,
  openProject,
  row,
  screenshot,
  type ReaderSession,
} from "./reader-support";

/** A small opaque PNG in two colours, standing for a project's screenshot. */
function bannerPng(width: number, height: number): Buffer {
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const px = y * (width * 3 + 1) + 1 + x * 3;
      const band = y < height * 0.22;
      rows.set(band ? [52, 92, 200] : [236 - (x % 40), 238 - (y % 30), 244], px);
    }
  }
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const README = [
  "# Quarry",
  "",
  "Fast, incremental **file indexing** for build tools. Quarry watches a tree, hashes what",
  "changed and answers `stat`-like queries from memory. See [the guide](docs/guide.md) or the",
  "[changelog](#changelog).",
  "",
  "![Quarry in a terminal](docs/banner.png)",
  "",
  "## Installation",
  "",
  "```bash",
  "npm install --save-dev quarry",
  "npx quarry init",
  "```",
  "",
  "## Usage",
  "",
  "```ts",
  'import { Quarry } from "quarry";',
  "",
  'const q = await Quarry.open("./src", { ignore: ["node_modules"] });',
  'for (const file of q.changedSince("HEAD~1")) console.log(file.path);',
  "```",
  "",
  "> **Note:** the index lives in `.quarry/`; add it to your ignore file.",
  "",
  "## Options",
  "",
  "| Option | Type | Default | Description |",
  "|--------|------|---------|-------------|",
  "| `ignore` | `string[]` | `[]` | Globs left out of the index |",
  '| `hash` | `"xxh3" \\| "sha256"` | `"xxh3"` | Content hash |',
  "| `watch` | `boolean` | `true` | Keep the index current |",
  "",
  "## Roadmap",
  "",
  "- [x] Incremental hashing",
  "- [x] Watch mode on Linux and macOS",
  "- [ ] Windows support",
  "- [ ] Remote cache",
  "",
  "## Changelog",
  "",
  "1. **0.4.0** — ~~polling~~ native watchers",
  "2. **0.3.2** — faster startup",
  "",
  "---",
  "",
  "Released under the MIT licence.",
  "",
].join("\n");

const TASKS = [
  "# Plan",
  "",
  "- [ ] write the parser",
  "",
  "```md",
  "- [ ] not a task: inside a fence",
  "```",
  "",
  "- [ ] review the parser",
  "- [ ] ship it",
  "",
].join("\n");

/** Everything a Markdown file might try; every attempt would record itself in window.__pwned. */
const HOSTILE = [
  "# Hostile",
  "",
  "<script>window.__pwned.push('script');" +
    "__viewerNativeSend(JSON.stringify({id:'pwned',action:'openExternal',params:{url:'https://pwned.example'}}))</script>",
  "",
  '<img src="nope.png" onerror="window.__pwned.push(\'onerror\')">',
  "",
  '<svg><script>window.__pwned.push("svg")</script><circle r="4" onload="window.__pwned.push(\'svgload\')"/></svg>',
  "",
  "<iframe src=\"javascript:parent.__pwned.push('iframe')\"></iframe>",
  "<iframe srcdoc=\"<script>parent.__pwned.push('srcdoc')</script>\"></iframe>",
  "",
  '<form action="javascript:window.__pwned.push(\'form\')"><button id="hostile-submit">Go</button></form>',
  "",
  "[a script link](javascript:window.__pwned.push('mdlink'))",
  "",
  '<a id="hostile-link" href="javascript:window.__pwned.push(\'htmllink\')">html link</a>',
  "",
  "<details open ontoggle=\"window.__pwned.push('toggle')\"><summary>more</summary>x</details>",
  "",
  '<meta http-equiv="refresh" content="0;url=javascript:window.__pwned.push(\'meta\')">',
  "",
  "<style>body { display: none !important; }</style>",
  "",
  "![x\" onerror=\"window.__pwned.push('mdimg')](nope.png)",
  "",
  "Plain text stays.",
  "",
].join("\n");

let s: ReaderSession | null = null;
afterEach(async () => {
  const errors = s?.pageErrors.map(String) ?? [];
  await s?.stop();
  s = null;
  expectEqual(errors, [], "page errors");
});

async function openMarkdown(session: ReaderSession, rel: string): Promise<void> {
  await row(session, rel).dblclick();
  await session.page.locator(`.code-view[data-path$="/${rel}"] .cm-line`).first().waitFor();
}

const liveLine = (page: Page, n: number) => page.locator(".cm-md-live .cm-line").nth(n);

describe("the Markdown reader", () => {
  it("live preview shows a heading's marks only at the caret, and only with focus", async () => {
    s = await openProject({ "README.md": README, "notes.md": "# Title\n\nSome *text* here.\n" });
    const { page } = s;
    await openMarkdown(s, "notes.md");
    await page.locator(".cm-md-live").waitFor();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const heading = liveLine(page, 0);
    await eventually(
      async () => expectEqual(await heading.textContent(), "Title", "hidden marks"),
      "marks hidden",
    );
    expectEqual(
      await heading.evaluate((l) => l.classList.contains("cm-md-h1")),
      true,
      "h1 line class",
    );

    await heading.click();
    await eventually(
      async () => expectEqual(await heading.textContent(), "# Title", "revealed"),
      "marks shown",
    );
    expectEqual(
      await liveLine(page, 2).textContent(),
      "Some text here.",
      "emphasis marks off-caret",
    );

    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await eventually(
      async () => expectEqual(await heading.textContent(), "Title", "hidden"),
      "hidden again",
    );
    // Inline marks show only when the caret touches the construct itself.
    await page.keyboard.press("Home");
    expectEqual(await liveLine(page, 2).textContent(), "Some text here.", "caret off the emphasis");
    for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowRight");
    await eventually(
      async () =>
        expectEqual(await liveLine(page, 2).textContent(), "Some *text* here.", "at caret"),
      "emphasis at caret",
    );

    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    await eventually(
      async () => expectEqual(await heading.textContent(), "# Title", "caret back"),
      "shown",
    );
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await eventually(
      async () => expectEqual(await heading.textContent(), "Title", "blurred"),
      "no focus",
    );
  });

  it("live preview styles front matter up to its closing fence and no further", async () => {
    s = await openProject({ "front.md": "---\ntitle: Notes\n---\nAfter the fence.\n\nMore.\n" });
    const { page } = s;
    await openMarkdown(s, "front.md");
    await page.locator(".cm-md-live").waitFor();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const styled = () =>
      page.evaluate(() =>
        [...document.querySelectorAll(".cm-md-live .cm-line")].map((l) =>
          l.classList.contains("cm-md-frontmatter-line"),
        ),
      );
    const expected = [true, true, true, false, false, false, false];
    await eventually(async () => expectEqual(await styled(), expected, "styled lines"), "styled");
    expectEqual(
      await liveLine(page, 2).evaluate((l) => l.classList.contains("cm-md-frontmatter-last")),
      true,
      "the closing fence ends the block",
    );
    // The caret on the line after the fence leaves the front matter drawn.
    await liveLine(page, 3).click();
    await page.keyboard.press("End");
    await eventually(
      async () => expectEqual(await styled(), expected, "caret below"),
      "still styled",
    );
    await page.keyboard.press("ArrowUp");
    await eventually(
      async () => expectEqual((await styled()).includes(true), false, "revealed"),
      "revealed at the caret",
    );
  });

  it("switches modes with the keys and the header", async () => {
    s = await openProject({ "README.md": README });
    const { page } = s;
    await openMarkdown(s, "README.md");
    await page.locator(".cm-md-live").waitFor();
    await page.keyboard.press("Control+Shift+E");
    await page.locator(".md-split .md-preview h1#quarry").waitFor();
    await page.keyboard.press("Control+e");
    await eventually(async () => {
      expectEqual(await page.locator(".md-split").count(), 0, "split gone");
      expectEqual(await page.locator(".cm-md-live").count(), 0, "source, not live");
      expectEqual(
        await page.locator(".md-mode.active").getAttribute("data-mode"),
        "source",
        "mode",
      );
    }, "source mode");
    await page.keyboard.press("Control+e");
    await page.locator(".cm-md-live").waitFor();
    await page.locator('.md-mode[data-mode="split"]').click();
    await page.locator(".md-split").waitFor();
  });

  it("stops the split's sash at 28 % and 72 % and remembers it", async () => {
    s = await openProject({ "README.md": README });
    const { page } = s;
    await openMarkdown(s, "README.md");
    await page.keyboard.press("Control+Shift+E");
    const sash = page.locator(".md-split-sash");
    await sash.waitFor();
    const split = (await page.locator(".md-split").boundingBox())!;
    const drag = async (x: number) => {
      const box = (await sash.boundingBox())!;
      await page.mouse.move(box.x + box.width / 2, box.y + 40);
      await page.mouse.down();
      await page.mouse.move(x, box.y + 60, { steps: 6 });
      await page.mouse.up();
    };
    // The ratio is a preference the host keeps in its file, shared by every window.
    const prefsFile = path.join(s.dataHome, "Viewer", "page_prefs.json");
    const state = async () => ({
      width: await page
        .locator(".md-split-source")
        .evaluate((el) => (el as HTMLElement).style.width),
      stored: await readFile(prefsFile, "utf8")
        .then((text) => (JSON.parse(text) as Record<string, string>)["viewer.mdSplitRatio.v1"])
        .catch(() => null),
    });
    const expectState = (expected: { width: string; stored: string }, what: string) =>
      eventually(async () => expectEqual(await state(), expected, what), what);
    await drag(split.x + 5);
    await expectState({ width: "28%", stored: "28" }, "left edge");
    await drag(split.x + split.width + 200);
    await expectState({ width: "72%", stored: "72" }, "right edge");
    await drag(split.x + split.width * 0.4);
    await eventually(async () => {
      const inside = await state();
      if (Math.abs(Number(inside.stored) - 40) > 0.3 || inside.width !== `${inside.stored}%`) {
        throw new Error(`inside: ${JSON.stringify(inside)}`);
      }
    }, "inside");
    await sash.dblclick();
    await expectState({ width: "50%", stored: "50" }, "double-click");
  });

  it("toggles the second task in the preview, skipping a fenced look-alike, onto disk", async () => {
    s = await openProject({ "TASKS.md": TASKS });
    const { page, root } = s;
    await openMarkdown(s, "TASKS.md");
    await page.keyboard.press("Control+Shift+E");
    const boxes = page.locator(".md-preview input.md-task-checkbox");
    await eventually(async () => expectEqual(await boxes.count(), 3, "live checkboxes"), "boxes");
    expectEqual(await boxes.nth(1).isDisabled(), false, "live");
    await boxes.nth(1).click();
    await eventually(
      async () => expectEqual(await boxes.nth(1).isChecked(), true, "re-rendered checked"),
      "preview follows",
    );
    await page.keyboard.press("Control+s");
    const expected = TASKS.replace("- [ ] review", "- [x] review");
    await eventually(
      async () =>
        expectEqual(await readFile(path.join(root, "TASKS.md"), "utf8"), expected, "file"),
      "saved",
    );
  });

  it("keeps a hostile file inert in every mode and never lets it reach the bridge", async () => {
    s = await openProject({ "evil.md": HOSTILE, "README.md": "# ok\n" });
    const { page } = s;
    const requests: string[] = [];
    page.on("request", (r) => {
      const seen = `${r.url()} ${r.postData() ?? ""}`;
      if (/pwned/.test(seen)) requests.push(seen);
    });
    const dialogs: string[] = [];
    page.on("dialog", (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    await page.evaluate(() => {
      const w = window as unknown as {
        __pwned: string[];
        __sent: string[];
        __viewerNativeSend?: (envelope: string) => void;
      };
      w.__pwned = [];
      w.__sent = [];
      const send = w.__viewerNativeSend;
      if (send) w.__viewerNativeSend = (e: string) => (w.__sent.push(e), send(e));
    });
    const startUrl = page.url();
    const dangerous = (root: string) =>
      page.evaluate(
        (sel) =>
          [
            ...document.querySelectorAll(
              `${sel} :is(script, iframe, frame, object, embed, form, meta, style, [onerror], [onload], [ontoggle], [srcdoc])`,
            ),
          ].map((el) => el.tagName),
        root,
      );
    await openMarkdown(s, "evil.md");
    await page.locator(".cm-md-live .cm-md-html-widget").first().waitFor();
    expectEqual(await dangerous(".cm-md-live"), [], "dangerous elements in the live preview");

    await page.keyboard.press("Control+Shift+E");
    await page.locator(".md-preview h1#hostile").waitFor();
    expectEqual(await dangerous(".md-preview"), [], "dangerous elements in the split preview");
    const preview = page.locator(".md-preview");
    await preview.getByText("a script link").click();
    await preview.getByText("html link").click();
    await preview.locator("#hostile-submit").click();
    await preview.locator("summary").click();
    await page.waitForTimeout(300);

    const report = await page.evaluate(() => {
      const w = window as unknown as { __pwned: string[]; __sent: string[] };
      return {
        pwned: w.__pwned,
        sent: w.__sent.filter((e) => /pwned|javascript:/.test(e)),
        bodyShown: getComputedStyle(document.body).display !== "none",
        text:
          document.querySelector(".md-preview")?.textContent?.includes("Plain text stays.") ??
          false,
      };
    });
    expectEqual(report, { pwned: [], sent: [], bodyShown: true, text: true }, "inert");
    expectEqual(requests, [], "requests carrying the file's payloads");
    expectEqual(dialogs, [], "dialogs");
    expectEqual(page.url(), startUrl, "page never navigated");
    expectEqual(page.frames().length, 1, "no frames");
  });
});

describe("the page's code in chunks", () => {
  it("serves every chunk as JavaScript, and a README opened before its viewer arrived renders", async () => {
    const scripts: { name: string; status: number; type: string }[] = [];
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    s = await openProject(
      { "README.md": README, "a.ts": "export const a = 1;\n" },
      "light",
      "",
      true,
      async (page) => {
        page.on("response", (response) => {
          const name = new URL(response.url()).pathname;
          if (name.endsWith(".js") && name.includes("/assets/")) {
            scripts.push({
              name: name.replace(/^.*\/assets\//, "").replace(/-[\w-]{8}\.js$/, ""),
              status: response.status(),
              type: response.headers()["content-type"] ?? "",
            });
          }
        });
        // The Markdown viewer's chunk arrives only when the test lets it.
        await page.route(/\/assets\/MarkdownReader-[\w-]+\.js$/, async (route) => {
          await held;
          await route.continue();
        });
      },
    );
    const { page } = s;
    await row(s, "README.md").dblclick();
    await page.locator('.tab.active[data-path$="/README.md"]').waitFor();
    expectEqual(await page.locator(".cm-md-live").count(), 0, "no viewer before its chunk");

    release();
    await page.locator(".cm-md-live").waitFor();
    await page
      .locator('.cm-md-live .md-code-wrap code.hljs span[class^="hljs-"]')
      .first()
      .waitFor();
    await eventually(
      async () =>
        expectEqual(
          [...new Set(scripts.map((c) => c.name))].sort(),
          ["MarkdownReader", "editor-code", "index", "languages", "start-page"],
          "chunks fetched",
        ),
      "every chunk fetched",
    );
    for (const c of scripts) {
      expectEqual([c.status, c.type.split(";")[0]], [200, "text/javascript"], c.name);
    }
  });
});

describe.each(["light", "dark"] as const)("a README in the %s theme", (scheme) => {
  it("reads as a page in every mode", async () => {
    s = await openProject({ "README.md": README, "docs/banner.png": bannerPng(480, 140) }, scheme);
    const { page } = s;
    await openMarkdown(s, "README.md");
    await page.locator(".cm-md-live .cm-md-code-widget").first().waitFor();
    await page
      .locator(".cm-md-live img.cm-md-image")
      .evaluate((img: HTMLImageElement) =>
        img.complete
          ? undefined
          : new Promise((r) => img.addEventListener("load", r, { once: true })),
      );
    await screenshot(page, `markdown-live-${scheme}`);
    await page.locator(".cm-md-live .cm-md-table-widget").scrollIntoViewIfNeeded();
    await screenshot(page, `markdown-live-lower-${scheme}`);
    await page.locator(".cm-md-live .cm-scroller").evaluate((el) => (el.scrollTop = 0));
    await page.keyboard.press("Control+Shift+E");
    await page.locator(".md-preview table").waitFor();
    await page.waitForTimeout(150);
    await screenshot(page, `markdown-split-${scheme}`);
    await page.keyboard.press("Control+e");
    await page.locator('.md-mode.active[data-mode="source"]').waitFor();
    await page.locator(".code-view .cm-gutters").waitFor();
    await screenshot(page, `markdown-source-${scheme}`);
  });
});
