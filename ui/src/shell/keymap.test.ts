import { describe, expect, it } from "vitest";
import { resolveGlobalKey, type KeyInput, type KeySlots } from "./keymap";
import { INITIAL_VIEW_STATUS, type ViewStatus } from "./view-status";

/** "Ctrl+Shift+o" → a key input; "Win" stands for the Windows (meta) key. */
function key(combo: string, code?: string): KeyInput {
  const parts = combo.split("+");
  const last = parts.pop() ?? "";
  const keyValue = last === "" ? "+" : last;
  return {
    key: keyValue,
    code,
    ctrlKey: parts.includes("Ctrl"),
    metaKey: parts.includes("Win"),
    altKey: parts.includes("Alt"),
    shiftKey: parts.includes("Shift"),
  };
}

const none: KeySlots = { historyPanel: () => false, afterZoom: () => false };
const project = { projectBound: true, status: INITIAL_VIEW_STATUS };
const noProject = { projectBound: false, status: INITIAL_VIEW_STATUS };
const withStatus = (status: Partial<ViewStatus>) => ({
  projectBound: true,
  status: { ...INITIAL_VIEW_STATUS, ...status },
});
const markdownFile = withStatus({ activeFile: { path: "/p/README.md", kind: "markdown" } });
const svgFile = withStatus({ activeFile: { path: "/p/a.svg", kind: "svg" } });
const openTab = withStatus({ hasActiveTab: true, tabCount: 1 });

describe("global keyboard map", () => {
  it.each([
    ["Ctrl+o", project, "open-folder"],
    ["Ctrl+Shift+O", project, "new-window"],
    ["Ctrl+Alt+o", project, null],
    ["Win+o", project, null],
    ["Ctrl+`", project, "cycle-window"],
    ["Ctrl+s", noProject, "save"],
    ["Ctrl+Alt+s", project, "save-all"],
    ["Ctrl+Shift+W", project, "close-window"],
    ["Ctrl+w", project, null],
    ["Ctrl+w", openTab, "close-tab"],
    ["Ctrl+Shift+{", project, "prev-tab"],
    ["Ctrl+Shift+}", project, "next-tab"],
    ["Ctrl+Tab", project, "next-tab"],
    ["Ctrl+Shift+Tab", project, "prev-tab"],
    ["Ctrl+PageUp", project, "prev-tab"],
    ["Ctrl+PageDown", project, "next-tab"],
    ["Ctrl+b", project, "toggle-sidebar"],
    ["Ctrl+p", project, "filter"],
    ["Win+p", project, "filter"],
    ["Ctrl+p", noProject, null],
    ["Ctrl+Shift+F", project, "global-search"],
    ["Ctrl+Shift+F", noProject, null],
    ["Ctrl+/", project, "shortcuts"],
    ["Ctrl+f", project, "find-in-file"],
    ["Ctrl+f", withStatus({ timelineOpen: true }), "consume"],
    ["Ctrl+f", withStatus({ routeMapOpen: true }), "consume"],
    ["Ctrl+y", project, "timeline"],
    ["Ctrl+Shift+Y", project, "tour-history"],
    ["Ctrl+Shift+E", markdownFile, "toggle-md-split"],
    ["Ctrl+e", markdownFile, "toggle-md"],
    ["Ctrl+e", svgFile, "toggle-md"],
    ["Ctrl+Shift+E", svgFile, null],
    ["Ctrl+e", project, null],
    [
      "Ctrl+e",
      withStatus({ activeFile: { path: "/p/a.md", kind: "markdown" }, timelineOpen: true }),
      null,
    ],
    ["Ctrl+\\", markdownFile, "toggle-md-split"],
    ["Ctrl+n", project, "new-file"],
    ["Ctrl+Shift+N", project, "new-folder"],
    ["Ctrl+n", noProject, null],
    ["Ctrl+Shift+M", project, "toggle-diag"],
    ["Alt+ArrowLeft", project, "nav-back"],
    ["Alt+ArrowRight", project, "nav-forward"],
    ["Ctrl+Alt+ArrowLeft", project, null],
    ["Ctrl+Shift+.", project, "toggle-hidden"],
    ["Alt+z", project, "toggle-wrap"],
    ["Ctrl+Alt+z", project, "toggle-wrap"],
    ["Alt+Shift+Z", project, null],
    ["Ctrl+=", project, "zoom-in"],
    ["Ctrl+Shift++", project, "zoom-in"],
    ["Win+-", project, "zoom-out"],
    ["Ctrl+0", noProject, "zoom-reset"],
    ["Ctrl+r", project, null],
    ["a", project, null],
  ] as const)("%s → %s", (combo, context, outcome) => {
    expect(resolveGlobalKey(key(combo), context, none)).toBe(outcome);
  });

  it("takes the period key by its code when Shift changes its value", () => {
    expect(resolveGlobalKey(key("Ctrl+Shift+>", "Period"), project, none)).toBe("toggle-hidden");
  });

  it("asks the history panel only while it is open, before the Markdown keys", () => {
    const asked: string[] = [];
    const slots: KeySlots = {
      historyPanel: (k) => (asked.push(k.key), true),
      afterZoom: () => false,
    };
    expect(resolveGlobalKey(key("ArrowDown"), project, slots)).toBeNull();
    const open = withStatus({ historyPanelOpen: true, activeFile: markdownFile.status.activeFile });
    expect(resolveGlobalKey(key("ArrowDown"), open, slots)).toBe("consume");
    expect(resolveGlobalKey(key("Ctrl+o"), open, slots)).toBe("open-folder");
    expect(asked).toEqual(["ArrowDown"]);
  });

  it("offers the remaining keys to the later views after the zoom keys", () => {
    const slots: KeySlots = { historyPanel: () => false, afterZoom: (k) => k.key === "Delete" };
    expect(resolveGlobalKey(key("Delete"), project, slots)).toBe("consume");
    expect(resolveGlobalKey(key("Ctrl+0"), project, slots)).toBe("zoom-reset");
  });
});
