// Guided tours end to end: an agent sends a forked walkthrough through the companion's MCP
// server (driven by the official MCP client), and the page plays it in the real host.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterEach, describe, it } from "vitest";
import { makeProject, REPO_ROOT, screenshot, startSession } from "./harness.mjs";
import { eventually, expectEqual } from "./reader-support";

const APP_TS = [
  "import { runMac } from './mac';", // 1
  "import { runWin } from './win';",
  "",
  "export function start(isMac: boolean) {", // 4
  "  const config = loadConfig();",
  "  if (isMac) {", // 6
  "    runMac(config);",
  "  } else {", // 8
  "    runWin(config);",
  "  }",
  "  return config;", // 11
  "}",
  "",
  "function loadConfig() {", // 14
  "  return { retries: 3 };",
  "}",
].join("\n");

const FILES = {
  "src/app.ts": `${APP_TS}\n`,
  "src/mac.ts": "export function runMac(config: object) {\n  console.log('mac', config);\n}\n",
  "src/win.ts":
    "export function runWin(config: object) {\n  prepare();\n  console.log('win', config);\n}\n\nfunction prepare() {}\n",
};

const WALKTHROUGH = {
  title: "How start picks a platform",
  steps: [
    {
      file: "src/app.ts",
      startLine: 4,
      endLine: 5,
      title: "Entry point",
      explanation: "`start` reads the **configuration** first, see `loadConfig`.",
    },
    {
      file: "src/app.ts",
      startLine: 6,
      endLine: 10,
      title: "One branch per platform",
      explanation: "The flag decides which runner gets the configuration.",
      branches: [
        {
          label: "macOS",
          summary: "A single call",
          match: "if (isMac)",
          steps: [
            { file: "src/mac.ts", startLine: 1, endLine: 3, explanation: "Logs and returns." },
          ],
        },
        {
          label: "Windows",
          summary: "Prepares first",
          match: "} else {",
          steps: [
            { file: "src/win.ts", startLine: 1, endLine: 4, explanation: "Calls `prepare` first." },
            {
              file: "src/win.ts",
              startLine: 6,
              endLine: 6,
              tone: "perf",
              explanation: "Empty for now.",
            },
          ],
        },
      ],
    },
    { file: "src/app.ts", startLine: 11, endLine: 11, explanation: "Both routes end here." },
  ],
};

const DESIGN_MD = [
  "# Start-up",
  "",
  "The entry point reads the configuration once,",
  "then hands it to the runner of the platform.",
  "",
  "## Runners",
  "",
  "- [ ] one runner per platform",
  "- [x] a shared configuration",
  "",
  "| Runner | File |",
  "|--------|------|",
  "| mac | `src/mac.ts` |",
  "| win | `src/win.ts` |",
  "",
].join("\n");

/** A tour that starts in a design note and continues in the code. */
const MARKDOWN_WALKTHROUGH = {
  title: "From the design note to the code",
  steps: [
    {
      file: "docs/design.md",
      startLine: 3,
      endLine: 4,
      title: "The plan",
      explanation: "The note says what `start` does.",
    },
    { file: "src/app.ts", startLine: 4, endLine: 5, explanation: "And here it is." },
  ],
};

interface TourSession {
  page: Page;
  root: string;
  pageErrors: Error[];
  sendWalkthrough(walkthrough?: object): Promise<string>;
  stop(): Promise<void>;
}

/** The host on a fresh project, and an agent's MCP client on the companion beside it. */
async function openTourProject(
  colorScheme: "light" | "dark",
  files: Record<string, string> = FILES,
): Promise<TourSession> {
  const workspace = await mkdtemp(path.join(tmpdir(), "vantle-tour-e2e-"));
  const root = await makeProject(workspace, "proj", files);
  const session = await startSession({ projectDir: root, colorScheme });
  const page: Page = session.page;
  await page.locator(".tree-row").first().waitFor();
  const transport = new StdioClientTransport({
    command: process.execPath,
    args: [path.join(REPO_ROOT, "cli_bin/viewer.mjs"), "mcp", "--project", root],
    env: {
      ...(process.env as Record<string, string>),
      XDG_DATA_HOME: path.join(session.temp, "data"),
      HOME: path.join(session.temp, "home"),
    },
    stderr: "pipe",
  });
  const client = new Client({ name: "Tour E2E Agent", version: "1.0.0" });
  await client.connect(transport);
  return {
    page,
    root,
    pageErrors: session.pageErrors,
    async sendWalkthrough(walkthrough = WALKTHROUGH) {
      const result = (await client.callTool({
        name: "viewer_walkthrough",
        arguments: walkthrough as Record<string, unknown>,
      })) as {
        content: { text: string }[];
        isError?: boolean;
      };
      if (result.isError) throw new Error(result.content[0]?.text);
      return result.content[0].text;
    },
    async stop() {
      await client.close().catch(() => {});
      await session.stop();
      await rm(workspace, { recursive: true, force: true });
    },
  };
}

const activeFile = (page: Page) => page.locator(".code-view").getAttribute("data-path");
const stepBadge = (page: Page) => page.locator(".wt-note .wt-step-badge").textContent();

async function expectStep(page: Page, file: string, badge: string) {
  await eventually(async () => {
    expectEqual((await activeFile(page))?.endsWith(file), true, "active file");
    expectEqual(await stepBadge(page), badge, "step badge");
  }, `step ${badge} in ${file}`);
}

/** Keys go to the page, not to an editor or a field. */
async function press(page: Page, key: string) {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press(key);
}

let current: TourSession | null = null;
afterEach(async () => {
  await current?.stop();
  current = null;
});

describe("guided tours", () => {
  it("plays a forked walkthrough from an agent, maps its routes and replays it from the history", async () => {
    const s = (current = await openTourProject("light"));
    const { page } = s;
    const summary = await s.sendWalkthrough();
    const sentAt = Date.now();
    expectEqual(/1 fork/.test(summary), true, "the compiler saw the fork");

    await page.locator(".wt-header").waitFor();
    await expectStep(page, "src/app.ts", "Step 1");
    expectEqual(
      await page.locator(".wt-title-text").textContent(),
      WALKTHROUGH.title,
      "tour title",
    );
    expectEqual(await page.locator(".cm-line.cm-wt-spotlight").count(), 2, "spotlight lines");
    expectEqual(await page.locator(".wt-note code.cm-wt-sym").count(), 2, "symbol links");

    await press(page, "ArrowRight");
    await expectStep(page, "src/app.ts", "Step 2");
    await page.locator(".cm-wt-marker").nth(1).waitFor();
    const markers = await page.locator(".cm-wt-marker").evaluateAll((els) =>
      els.map((el) => {
        const line = el.closest(".cm-line");
        const code = [...(line?.childNodes ?? [])].filter(
          (n) => !(n instanceof Element && n.matches(".cm-wt-marker")),
        );
        return [
          el.getAttribute("data-branch-key"),
          code
            .map((n) => n.textContent)
            .join("")
            .trim(),
        ];
      }),
    );
    expectEqual(
      markers,
      [
        ["1", "if (isMac) {"],
        ["2", "} else {"],
      ],
      "route markers on their anchor lines",
    );
    expectEqual(await page.locator(".wt-route").count(), 2, "route options");
    await screenshot(page, "tour-fork-light");

    // The marker on the "else" line takes the Windows route.
    await page.locator('.cm-wt-marker[data-branch-key="2"]').click();
    await expectStep(page, "src/win.ts", "Step 3");
    expectEqual(
      await page.locator(".wt-note .wt-branch-tag").textContent(),
      "2Windows",
      "branch tag",
    );

    // M opens the route map; a row jumps there.
    await press(page, "m");
    await page.locator(".wt-routemap").waitFor();
    expectEqual(await page.locator(".wt-map-row").count(), 6, "route map rows");
    await screenshot(page, "tour-route-map-light");
    await page.locator('.wt-map-row:has-text("Logs and returns.")').click();
    await page.locator(".wt-routemap").waitFor({ state: "detached" });
    // A stop off the walked route extends it.
    await expectStep(page, "src/mac.ts", "Step 4");
    await press(page, "ArrowRight");
    await expectStep(page, "src/app.ts", "Step 5");
    expectEqual(
      await page.locator(".wt-note .wt-next.is-finish").count(),
      1,
      "finish on the last step",
    );

    await press(page, "Escape");
    await page.locator(".wt-header").waitFor({ state: "detached" });
    await page.locator(".tab").first().waitFor();

    // The code moves on after the tour was written (past the timeline's grace for edits made
    // while the agent sent it): two lines above the first step.
    await page.waitForTimeout(Math.max(0, sentAt + 6000 - Date.now()));
    await writeFile(path.join(s.root, "src/app.ts"), `// added later\n// and more\n${APP_TS}\n`);

    // The history lists the stored tour and replays it where its code now is.
    await page.keyboard.press("Control+Shift+Y");
    await page.locator(".wt-history-row").first().waitFor();
    expectEqual(await page.locator(".wt-history-row").count(), 1, "stored tours");
    expectEqual(
      await page.locator(".wt-history-row-title").textContent(),
      WALKTHROUGH.title,
      "history title",
    );
    await page.keyboard.press("Enter");
    await page.locator(".wt-history").waitFor({ state: "detached" });
    await expectStep(page, "src/app.ts", "Step 1");
    await page.locator(".wt-note-relocated").waitFor();
    expectEqual(
      await page.locator(".wt-note-relocated").textContent(),
      "This file changed since the walkthrough was written; the step moved from L4–5 to L6–7.",
      "relocation note",
    );
    expectEqual(await page.locator(".wt-note .wt-note-range").textContent(), "L6–7", "shown range");
    const spotlit = await page
      .locator(".cm-line.cm-wt-spotlight")
      .evaluateAll((lines) => lines.map((l) => l.textContent?.trim()));
    expectEqual(
      spotlit,
      ["export function start(isMac: boolean) {", "const config = loadConfig();"],
      "spotlight",
    );
    expectEqual(s.pageErrors.map(String), [], "page errors");
  });

  it("looks right in the dark", async () => {
    const s = (current = await openTourProject("dark"));
    const { page } = s;
    await s.sendWalkthrough();
    await expectStep(page, "src/app.ts", "Step 1");
    await press(page, "ArrowRight");
    await expectStep(page, "src/app.ts", "Step 2");
    await page.locator(".cm-wt-marker").nth(1).waitFor();
    await screenshot(page, "tour-fork-dark");
    await press(page, "m");
    await page.locator(".wt-routemap").waitFor();
    await screenshot(page, "tour-route-map-dark");
    expectEqual(s.pageErrors.map(String), [], "page errors");
  });

  it("presents a step in a Markdown file in the code view, and in the split view's left pane", async () => {
    const s = (current = await openTourProject("light", {
      ...FILES,
      "docs/design.md": DESIGN_MD,
    }));
    const { page } = s;
    await s.sendWalkthrough(MARKDOWN_WALKTHROUGH);
    await expectStep(page, "docs/design.md", "Step 1");
    // The live preview would hide the step's marks: the code view shows the file instead.
    expectEqual(await page.locator(".cm-md-live").count(), 0, "no live preview during the step");
    expectEqual(await page.locator(".cm-line.cm-wt-spotlight").count(), 2, "spotlight lines");

    // The split view keeps the step in its left pane, next to the rendered page.
    await press(page, "Control+Shift+E");
    await page.locator(".md-split .md-preview h2#runners").waitFor();
    const pane = page.locator(".md-split-source");
    await pane.locator(".wt-note").waitFor();
    const spotlit = await pane
      .locator(".cm-line.cm-wt-spotlight")
      .evaluateAll((lines) => lines.map((l) => l.textContent));
    expectEqual(
      spotlit,
      [
        "The entry point reads the configuration once,",
        "then hands it to the runner of the platform.",
      ],
      "spotlight in the left pane",
    );
    expectEqual(await stepBadge(page), "Step 1", "step note in the left pane");
    await screenshot(page, "tour-markdown-split-light");

    // The note's own Next button moves the tour on, into the code and back.
    await pane.locator(".wt-next").click();
    await expectStep(page, "src/app.ts", "Step 2");
    await press(page, "ArrowLeft");
    await expectStep(page, "docs/design.md", "Step 1");
    await page.locator(".md-split-source .wt-note").waitFor();

    // Back to the live preview mode: the code view again while the step is here, the live
    // preview once the tour ends.
    await press(page, "Control+Shift+E");
    await page.locator(".md-split").waitFor({ state: "detached" });
    await page.locator(".code-view .cm-wt-spotlight").first().waitFor();
    expectEqual(await page.locator(".cm-md-live").count(), 0, "still the code view");
    await press(page, "Escape");
    await page.locator(".wt-header").waitFor({ state: "detached" });
    await page.locator(".cm-md-live").waitFor();
    expectEqual(await page.locator(".cm-wt-spotlight").count(), 0, "no step after the tour");
    expectEqual(s.pageErrors.map(String), [], "page errors");
  });
});
