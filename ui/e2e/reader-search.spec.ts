// Search on the real host: the content search pane with a regular expression and a jump,
// and the quick filter.
import { afterEach, describe, it } from "vitest";
import {
  activeTab,
  eventually,
  expectEqual,
  openProject,
  row,
  screenshot,
  tabList,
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

const lines = (n: number, f: (i: number) => string) =>
  Array.from({ length: n }, (_, i) => f(i)).join("\n") + "\n";

describe("content search", () => {
  it("finds a regular expression, groups by file, and jumps to a hit with its marks", async () => {
    s = await openProject({
      "src/one.ts": lines(40, (i) =>
        i === 29 ? "const x = foooBar + fooBar;" : `const line${i} = ${i};`,
      ),
      "src/two.ts": lines(12, (i) => `fooBar(${i});`),
      "notes.txt": "nothing here\n",
    });
    const { page } = s;
    await page.keyboard.press("Control+Shift+f");
    const field = page.locator(".search-field-input");
    await field.waitFor();
    await field.fill("/fo+Bar/");
    await eventually(async () => {
      expectEqual(
        await page.locator(".search-summary").textContent(),
        "13 matches · 2 files",
        "summary",
      );
    }, "search result");
    // The file with twelve hits lists five and offers the rest.
    expectEqual(await page.locator(".search-more").textContent(), "7 more", "more button");
    await screenshot(page, "reader-search");

    const hit = page.locator(".search-row", { hasText: "foooBar" });
    await hit.click();
    await waitForEditor(page, "one.ts");
    expectEqual(await tabList(page), ["one.ts*"], "hit opens as preview");
    await eventually(async () => {
      const target = await page.locator(".cm-gs-target-line").textContent();
      expectEqual(target, "const x = foooBar + fooBar;", "target line");
    }, "target line");
    expectEqual(
      await page.locator(".cm-gs-term-match-active").count(),
      2,
      "matches on the target line",
    );

    // Double-click pins; Escape clears the query, a second Escape closes the pane.
    await hit.dblclick();
    await eventually(async () => expectEqual(await tabList(page), ["one.ts"], "pinned"), "pinned");
    await field.press("Escape");
    expectEqual(await field.inputValue(), "", "query cleared");
    await field.press("Escape");
    await eventually(
      async () => expectEqual(await page.locator(".search-pane").count(), 0, "pane closed"),
      "closed",
    );
  });

  it("marks only the target line for a pattern that does not compile", async () => {
    s = await openProject({ "a.txt": "foo(\nfoo(\n" });
    const { page } = s;
    await page.keyboard.press("Control+Shift+f");
    await page.locator(".search-field-input").fill("foo(");
    await page.locator(".search-row").first().waitFor();
    await page.locator(".search-field-input").fill("/foo(/");
    await eventually(async () => {
      expectEqual(
        await page.locator(".search-summary").textContent(),
        "No results for “/foo(/”",
        "no results",
      );
    }, "empty result");
  });
});

describe("quick filter", () => {
  it("narrows the tree by fuzzy name and opens with Enter", async () => {
    s = await openProject({
      "src/MarkDownConverter.ts": "export {};\n",
      "docs/cm.md": "# cm\n",
      "other.txt": "x\n",
    });
    const { page, root } = s;
    await page.keyboard.press("Control+p");
    const input = page.locator(".quick-filter-input");
    await input.waitFor();
    await input.fill("mdc");
    await eventually(async () => {
      const paths = await page
        .locator(".tree-row")
        .evaluateAll((rows) => rows.map((r) => r.getAttribute("data-path")));
      expectEqual(paths, [`${root}/src`, `${root}/src/MarkDownConverter.ts`], "visible rows");
    }, "filtered");
    const marks = await row(s, "src/MarkDownConverter.ts").locator(".tree-mark").allTextContents();
    expectEqual(marks, ["M", "D", "C"], "highlighted characters");
    await screenshot(page, "reader-quick-filter");
    await input.press("Enter");
    await waitForEditor(page, "MarkDownConverter.ts");
    expectEqual(await activeTab(page), "MarkDownConverter.ts", "opened");

    await input.fill("zzz");
    await page.locator(".tree-hint").waitFor();
    expectEqual(await page.locator(".tree-hint").textContent(), "No matching files", "no hits");
    await input.press("Escape");
    expectEqual(await page.locator(".quick-filter-input").count(), 0, "box closed");
    await row(s, "other.txt").waitFor();
  });

  it("opens pre-filled with a character typed in the tree", async () => {
    s = await openProject({ "alpha.ts": "a\n", "beta.ts": "b\n" });
    const { page } = s;
    await row(s, "alpha.ts").click();
    await page.locator(".project-tree").press("b");
    const input = page.locator(".quick-filter-input");
    await input.waitFor();
    await page.keyboard.type("et");
    expectEqual(await input.inputValue(), "bet", "pre-filled and typing on");
    // Only beta.ts among the files (folders holding a match stay too, such as .viewer/objects).
    await eventually(async () => {
      const files = await page
        .locator(".tree-row.file")
        .evaluateAll((rows) => rows.map((r) => r.getAttribute("data-path")));
      expectEqual(files, [`${s!.root}/beta.ts`], "files left");
    }, "filtered");
  });
});
