// The help pages on the real host: the keyboard manual and its filter, and the agent guide
// whose status follows a real companion connecting over MCP.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { afterEach, describe, it } from "vitest";
import {
  eventually,
  expectEqual,
  openProject,
  screenshot,
  type ReaderSession,
} from "./reader-support";

const FILES = { "README.md": "# Project\n", "a.ts": "export const a = 1;\n" };
const COMPANION = fileURLToPath(new URL("../../cli_bin/viewer.mjs", import.meta.url));

let s: ReaderSession | null = null;
let agent: Client | null = null;
afterEach(async () => {
  await agent?.close().catch(() => {});
  agent = null;
  const errors = s?.pageErrors.map(String) ?? [];
  await s?.stop();
  s = null;
  expectEqual(errors, [], "page errors");
});

const itemLabels = (s: ReaderSession) =>
  s.page.locator(".shortcut-label").evaluateAll((els) => els.map((el) => el.textContent ?? ""));

describe("help pages", () => {
  for (const scheme of ["light", "dark"] as const) {
    it(`opens the keyboard manual with Ctrl+/ and narrows it as one types (${scheme})`, async () => {
      s = await openProject(FILES, scheme);
      const { page } = s;
      await page.locator(".tab").first().waitFor();
      await page.keyboard.press("Control+/");
      await page.locator(".shortcuts-page").waitFor();
      const all = (await itemLabels(s)).length;
      expectEqual(all, 29, "every item of the manual");
      await screenshot(page, `help-shortcuts-${scheme}`);

      await page.keyboard.type("tab");
      await eventually(
        async () =>
          expectEqual(
            await itemLabels(s!),
            ["Close tab · close window", "Previous / next tab"],
            "filtered",
          ),
        "filter",
      );
      expectEqual(await page.locator(".help-filter").textContent(), "tab", "filter shown");
      await page.keyboard.press("Escape");
      await eventually(
        async () => expectEqual((await itemLabels(s!)).length, all, "cleared"),
        "clear",
      );
      await page.keyboard.press("Escape");
      await page.locator(".shortcuts-page").waitFor({ state: "detached" });
    });
  }

  it("copies the guide's prompt, waits for the agent and names it once it connects", async () => {
    s = await openProject(FILES);
    const { page } = s;
    await page.locator(".tab").first().waitFor();
    await page.locator(".menubar-title", { hasText: "Help" }).click();
    await page.locator('.menu-item[data-id="mcp-copy"]').click();
    await page.locator(".guide-page").waitFor();
    const status = page.locator(".guide-status");
    await eventually(
      async () => expectEqual(await status.textContent(), "Waiting for agent…", "waiting"),
      "waiting",
    );
    const prompt = (await page.locator(".guide-prompt").textContent()) ?? "";
    const cliPath = path.join(s.home, ".viewer/bin/vantle");
    if (!prompt.includes(`claude mcp add viewer -- "${cliPath}" mcp`))
      throw new Error(`the prompt does not name the companion at ${cliPath}`);
    await screenshot(page, "help-guide-waiting-light");

    agent = new Client({ name: "E2E Agent", version: "1.0.0" });
    await agent.connect(
      new StdioClientTransport({
        command: process.execPath,
        args: [COMPANION, "mcp"],
        env: { ...process.env, HOME: s.home, XDG_DATA_HOME: s.dataHome } as Record<string, string>,
        stderr: "ignore",
      }),
    );
    await eventually(
      async () => expectEqual(await status.textContent(), "Connected to E2E Agent", "connected"),
      "agent connected",
    );
    await screenshot(page, "help-guide-light");
  });

  it("shows the guide in the dark theme", async () => {
    s = await openProject(FILES, "dark");
    await s.page.locator(".tab").first().waitFor();
    await s.page.locator(".quick-link", { hasText: "Connect Agent" }).click();
    await s.page.locator(".guide-page").waitFor();
    await screenshot(s.page, "help-guide-dark");
  });
});
