import { describe, expect, it } from "vitest";
import { LANGUAGES } from "../i18n/languages";
import { agentPrompt, MCP_TOOL_NAMES, promptLines } from "./agent-prompt";
import { helpPageKey } from "./help-keys";
import { guideStatus, RECENT_AGENT_MS } from "./onboarding";

const PATH = "/home/u/.viewer/bin/vantle";
const key = (
  k: string,
  mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {},
) => ({
  key: k,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe("agent prompt", () => {
  it.each(LANGUAGES.map((l) => l.code))(
    "%s names the companion, its commands and the four tools",
    (code) => {
      const prompt = agentPrompt(code, PATH, "Linux");
      expect(prompt).toContain(`${PATH} mcp`);
      expect(prompt).toContain(`claude mcp add viewer -- "${PATH}" mcp`);
      expect(prompt).toContain(`"viewer": { "command": "${PATH}", "args": ["mcp"] }`);
      expect(prompt).toContain("~/.cursor/mcp.json");
      expect(prompt).toContain(
        "branches: [{ label, match, steps: [...] }, { label, match, steps: [...] }]",
      );
      expect(prompt).toContain("Linux");
      for (const tool of MCP_TOOL_NAMES) expect(prompt).toContain(tool);
      const headings = promptLines(prompt, PATH).filter((l) => l.heading);
      expect(headings.length).toBe(4);
    },
  );

  it("quotes a path with spaces and backslashes as JSON and marks both forms", () => {
    const path = "C:\\Users\\A B\\.viewer\\bin\\vantle.cmd";
    const prompt = agentPrompt("en", path, "Windows");
    expect(prompt).toContain(`"command": ${JSON.stringify(path)}`);
    const marks = promptLines(prompt, path).flatMap((l) =>
      l.pieces.filter((p) => p.mark === "path").map((p) => p.text),
    );
    expect(new Set(marks)).toEqual(new Set([path, JSON.stringify(path)]));
  });

  it("cuts lines into plain text, paths and tool names without losing a character", () => {
    const prompt = agentPrompt("ja", PATH, "Linux");
    const lines = promptLines(prompt, PATH);
    expect(lines.map((l) => l.pieces.map((p) => p.text).join("")).join("\n")).toBe(prompt);
    expect(
      lines.some((l) =>
        l.pieces.some((p) => p.mark === "tool" && p.text === "viewer_inspect_symbol"),
      ),
    ).toBe(true);
  });
});

describe("guide status", () => {
  const now = 10 * RECENT_AGENT_MS;
  it.each([
    [
      "an agent connected during this page's life",
      "Claude Code",
      true,
      { lastClientName: "Cursor", lastConnectedAt: now },
      { kind: "connected", name: "Claude Code" },
    ],
    [
      "waiting after a copy",
      null,
      true,
      { lastClientName: "Cursor", lastConnectedAt: now },
      { kind: "waiting" },
    ],
    [
      "the host's agent of the last day",
      null,
      false,
      { lastClientName: "Cursor", lastConnectedAt: now - 3_600_000 },
      { kind: "connected", name: "Cursor" },
    ],
    [
      "not one of 25 hours ago",
      null,
      false,
      { lastClientName: "Cursor", lastConnectedAt: now - 25 * 3_600_000 },
      null,
    ],
    ["nothing known", null, false, null, null],
  ] as const)("%s", (_what, connected, waiting, host, status) => {
    expect(guideStatus(connected, waiting, host, now)).toEqual(status);
  });
});

describe("help page keys", () => {
  it.each([
    ["typing adds to the filter", "shortcuts", key("t"), "", { type: "filter", filter: "t" }],
    [
      "Backspace takes the last one off",
      "shortcuts",
      key("Backspace"),
      "tab",
      { type: "filter", filter: "ta" },
    ],
    ["Escape clears a filter", "shortcuts", key("Escape"), "tab", { type: "filter", filter: "" }],
    ["a second Escape closes", "shortcuts", key("Escape"), "", { type: "close" }],
    ["slash is left to the key map", "shortcuts", key("/"), "", null],
    ["Ctrl keys are left alone", "shortcuts", key("p", { ctrlKey: true }), "", null],
    ["named keys are left alone", "shortcuts", key("ArrowDown"), "", null],
    ["Ctrl+C copies the prompt", "mcp", key("c", { ctrlKey: true }), "", { type: "copy" }],
    ["the guide ignores typing", "mcp", key("c"), "", null],
    ["Escape closes the guide", "mcp", key("Escape"), "", { type: "close" }],
  ] as const)("%s", (_what, page, input, filter, outcome) => {
    expect(helpPageKey(page, input, filter, false)).toEqual(outcome);
  });

  it("leaves Ctrl+C to a selection on the guide", () => {
    expect(helpPageKey("mcp", key("c", { ctrlKey: true }), "", true)).toBeNull();
  });
});
