// The project explorer on the real host: inline create of a nested path, rename with the
// name preselected, and deletion to the trash with undo.
import { access, mkdir, readFile, rename, rm, symlink, writeFile } from "node:fs/promises";
import path from "node:path";
import { afterEach, describe, it } from "vitest";
import {
  eventually,
  editorText,
  expectEqual,
  openProject,
  row,
  screenshot,
  tabList,
  waitForEditor,
  type ReaderSession,
} from "./reader-support";
import type { TreeNode } from "../src/bridge/types";

const exists = (p: string) =>
  access(p).then(
    () => true,
    () => false,
  );

let s: ReaderSession | null = null;
afterEach(async () => {
  const errors = s?.pageErrors.map(String) ?? [];
  await s?.stop();
  s = null;
  expectEqual(errors, [], "page errors");
});

describe("explorer", () => {
  it("creates a nested file at the root, expands its folders and opens it pinned and focused", async () => {
    s = await openProject({ "main.go": "package main\n", "src/app.ts": "export {};\n" });
    const { page, root } = s;
    await page.keyboard.press("Control+n");
    const input = page.locator(".tree-editor-input");
    await input.waitFor();
    await input.fill("src/util/new.ts");
    await screenshot(page, "reader-create");
    await input.press("Enter");
    await eventually(async () => {
      if (!(await exists(path.join(root, "src/util/new.ts")))) throw new Error("no file on disk");
    }, "created");
    await row(s, "src/util/new.ts").waitFor();
    expectEqual(await row(s, "src").getAttribute("aria-expanded"), "true", "src expanded");
    expectEqual(
      await row(s, "src/util").getAttribute("aria-expanded"),
      "true",
      "src/util expanded",
    );
    await eventually(async () => expectEqual(await tabList(page), ["new.ts"], "pinned tab"), "tab");
    await waitForEditor(page, "new.ts");
    await eventually(async () => {
      const focused = await page.evaluate(() => !!document.activeElement?.closest(".cm-editor"));
      if (!focused) throw new Error("editor not focused");
    }, "focus");
  });

  it("shows a failed create under the field and keeps it open", async () => {
    s = await openProject({ "taken.txt": "x\n" });
    const { page } = s;
    await page.keyboard.press("Control+n");
    const input = page.locator(".tree-editor-input");
    await input.fill("taken.txt");
    await input.press("Enter");
    await page.locator(".tree-editor-error").waitFor();
    expectEqual(
      await page.locator(".tree-editor-error").textContent(),
      "An item with this name already exists",
      "error",
    );
    await input.press("Escape");
    expectEqual(await page.locator(".tree-editor-input").count(), 0, "editor closed");
  });

  it("preselects the name before the extension on rename, and renames on Enter", async () => {
    s = await openProject({ "readme.md": "# hi\n", ".gitignore": "node_modules\n" });
    const { page, root } = s;
    const selectionOnRename = async (rel: string) => {
      await row(s!, rel).click();
      await page.locator(".project-tree").press("Enter");
      const input = page.locator(".tree-editor-input");
      await input.waitFor();
      return input.evaluate((el: HTMLInputElement) =>
        el.value.slice(el.selectionStart ?? 0, el.selectionEnd ?? 0),
      );
    };
    expectEqual(await selectionOnRename("readme.md"), "readme", "readme.md");
    await screenshot(page, "reader-rename");
    await page.locator(".tree-editor-input").press("Escape");
    expectEqual(await selectionOnRename(".gitignore"), ".gitignore", ".gitignore");
    await page.locator(".tree-editor-input").press("Escape");

    await row(s, "readme.md").dblclick();
    await waitForEditor(page, "readme.md");
    await row(s, "readme.md").click();
    await page.locator(".project-tree").press("Enter");
    await page.locator(".tree-editor-input").fill("notes.md");
    await page.locator(".tree-editor-input").press("Enter");
    await row(s, "notes.md").waitFor();
    expectEqual(await readFile(path.join(root, "notes.md"), "utf8"), "# hi\n", "renamed on disk");
    await eventually(
      async () => expectEqual(await tabList(page), ["notes.md"], "tab follows"),
      "tab re-keyed",
    );
  });

  it("moves a folder to the trash, closes its tabs, and Ctrl+Z brings it back", async () => {
    s = await openProject({ "keep.ts": "k\n", "src/x.ts": "x\n", "src/y.ts": "y\n" });
    const { page, root } = s;
    await row(s, "src").click();
    await row(s, "src/x.ts").dblclick();
    await waitForEditor(page, "x.ts");
    await row(s, "src/y.ts").dblclick();
    await waitForEditor(page, "y.ts");
    await row(s, "keep.ts").dblclick();
    await waitForEditor(page, "keep.ts");
    await row(s, "src").click();
    await page.locator(".project-tree").press("Delete");
    await page.locator(".undo-bar").waitFor();
    await eventually(async () => {
      if (await exists(path.join(root, "src"))) throw new Error("folder still there");
    }, "deleted");
    expectEqual(await tabList(page), ["keep.ts"], "tabs below the folder closed");
    await screenshot(page, "reader-undo-bar");
    await page.keyboard.press("Control+z");
    await eventually(async () => {
      if (!(await exists(path.join(root, "src/x.ts")))) throw new Error("not restored");
    }, "restored");
    await eventually(async () => {
      const selected = await page.locator(".tree-row.selected").getAttribute("data-path");
      expectEqual(selected, `${root}/src`, "restored folder selected");
    }, "selection");
    expectEqual(await page.locator(".undo-bar").count(), 0, "undo bar gone");
  });

  it("shows a file added on disk in a folder not opened yet once it is opened, and filters it", async () => {
    s = await openProject({ "deep/inner/a.txt": "a\n", "deep/b.txt": "b\n", "top.txt": "t\n" });
    const { page, root } = s;
    await writeFile(path.join(root, "deep/inner/added-quiz.txt"), "new\n");
    // A row added at the top after it shows that the tree was read again since.
    await writeFile(path.join(root, "marker.txt"), "m\n");
    await row(s, "marker.txt").waitFor();
    expectEqual(await row(s, "deep/inner").count(), 0, "deep still closed");
    await row(s, "deep").click();
    await row(s, "deep/inner").click();
    await eventually(async () => {
      const paths = await page
        .locator(".tree-row")
        .evaluateAll((rows) => rows.map((r) => r.getAttribute("data-path")));
      expectEqual(
        paths.filter((p) => p?.startsWith(`${root}/deep`)),
        [
          `${root}/deep`,
          `${root}/deep/inner`,
          `${root}/deep/inner/a.txt`,
          `${root}/deep/inner/added-quiz.txt`,
          `${root}/deep/b.txt`,
        ],
        "rows of deep",
      );
    }, "opened");
    await row(s, "deep").click();
    await page.keyboard.press("Control+p");
    await page.locator(".quick-filter-input").fill("quiz");
    await eventually(async () => {
      const files = await page
        .locator(".tree-row.file")
        .evaluateAll((rows) => rows.map((r) => r.getAttribute("data-path")));
      expectEqual(files, [`${root}/deep/inner/added-quiz.txt`], "filtered files");
    }, "filtered");
  });

  it("shows exactly the host's full tree after changes on disk reach it as changes", async () => {
    s = await openProject({
      "src/a.ts": "",
      "src/deep/x.ts": "",
      "lib/l.ts": "",
      "target1/t1.txt": "",
      "target2/t2.txt": "",
      "top.txt": "",
    });
    const { page, root } = s;
    await symlink("target1", path.join(root, "link"));
    await row(s, "link").waitFor();
    for (const folder of ["src", "src/deep", "link"]) await row(s, folder).click();
    await row(s, "link/t1.txt").waitFor();
    const expanded = new Set(["src", "src/deep", "link"].map((p) => `${root}/${p}`));

    await writeFile(path.join(root, "src/deep/y.ts"), "");
    await rm(path.join(root, "src/a.ts"));
    await rename(path.join(root, "lib"), path.join(root, "lib2"));
    await rm(path.join(root, "link"));
    await symlink("target2", path.join(root, "link"));
    await mkdir(path.join(root, "src/new"));
    await writeFile(path.join(root, "zz.txt"), "");
    await row(s, "zz.txt").waitFor();

    await eventually(async () => {
      const shown = await page
        .locator(".tree-row")
        .evaluateAll((rows) => rows.map((r) => r.getAttribute("data-path") ?? ""));
      const full = await page.evaluate(
        (path) =>
          new Promise<TreeNode[]>((resolve) => {
            const w = window as unknown as {
              __nativeCallback(id: string, ok: boolean, data: unknown): void;
              __viewerNativeSend(text: string): void;
            };
            const callback = w.__nativeCallback;
            const id = `e2e_full_${Date.now()}`;
            w.__nativeCallback = (answer, ok, data) => {
              if (answer !== id) return callback(answer, ok, data);
              w.__nativeCallback = callback;
              resolve((data as { tree: TreeNode[] }).tree);
            };
            w.__viewerNativeSend(JSON.stringify({ id, action: "readTree", params: { path } }));
          }),
        root,
      );
      const rows: string[] = [];
      const walk = (nodes: TreeNode[]) => {
        for (const node of nodes) {
          if (node.name.startsWith(".")) continue;
          rows.push(node.path);
          if (expanded.has(node.path)) walk(node.children ?? []);
        }
      };
      walk(full);
      expectEqual(
        shown.filter((p) => !p.slice(root.length).includes("/.")),
        rows,
        "rows shown and the full tree",
      );
      expectEqual(rows.includes(`${root}/link/t2.txt`), true, "the link's new target");
    }, "tree after the changes");
  });

  it("lists a tree and opens a file too large for one message of the event stream", async () => {
    const files: Record<string, string> = { "small.txt": "s\n" };
    const many = (i: number) => `many/${"n".repeat(80)}-${i}.txt`;
    for (let i = 0; i < 4000; i++) files[many(i)] = "";
    const lines = Array.from({ length: 10_000 }, (_, i) => `line ${i} ${"x".repeat(60)}`);
    files["big.txt"] = `${lines.join("\n")}\n`;
    s = await openProject(files);
    const { page } = s;
    await row(s, "many").click();
    await row(s, many(0)).waitFor();
    // The tree draws the rows near its view; scrolled, it draws the ones it comes to.
    const scrollTreeTo = (y: number) =>
      page.locator(".sidebar-tree").evaluate((el, top) => el.scrollTo(0, top), y);
    await scrollTreeTo(2000 * 24);
    await row(s, many(2000)).waitFor();
    await scrollTreeTo(1e9);
    await row(s, many(3999)).waitFor();
    await row(s, "big.txt").dblclick();
    await waitForEditor(page, "big.txt");
    await page.locator(".code-view .cm-content").click();
    await page.keyboard.press("Control+End");
    await eventually(async () => {
      const text = await editorText(page);
      if (!text.includes(lines[9999])) throw new Error("the last line is not shown");
    }, "end of big.txt");
    // The page's boot read the tree (4,000 long names) before any listener here could see it;
    // the resource timings still hold that fetch.
    const held = await page.evaluate(() =>
      performance
        .getEntriesByType("resource")
        .some((entry) => entry.name.includes("/__viewer_bridge/held")),
    );
    expectEqual(held, true, "the large reply fetched on its own");
    // A key moves the selection to a row far from the view, which is drawn and brought in sight.
    await scrollTreeTo(0);
    await page.locator(".project-tree").press("ArrowUp");
    await eventually(async () => {
      const selected = page.locator(".tree-row.selected");
      expectEqual(await selected.getAttribute("data-path"), `${s!.root}/${many(3999)}`, "selected");
      const rowBox = (await selected.boundingBox())!;
      const view = (await page.locator(".sidebar-tree").boundingBox())!;
      expectEqual(
        rowBox.y >= view.y && rowBox.y + rowBox.height <= view.y + view.height,
        true,
        "selected row in sight",
      );
    }, "selection moved up from big.txt");
    // The name editor keeps what was typed while the tree scrolls far from it and back.
    await page.locator(".project-tree").press("Enter");
    const field = page.locator(".tree-editor-input");
    await field.fill("kept.txt");
    await scrollTreeTo(0);
    await row(s, many(0)).waitFor();
    await scrollTreeTo(1e9);
    expectEqual(await field.inputValue(), "kept.txt", "the editor's text after scrolling");
    await field.press("Escape");
    await row(s, many(3999)).waitFor();
    // Replies after the large ones still arrive, in order.
    await row(s, "small.txt").dblclick();
    await waitForEditor(page, "small.txt");
    expectEqual(await editorText(page), "s\n", "small.txt as read");
  });
});
