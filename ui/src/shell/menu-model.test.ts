import { describe, expect, it } from "vitest";
import { en } from "../i18n/locales/en";
import { COMMAND_IDS, type CommandId } from "./commands";
import { buildMenus, interpretMenuChoice, type MenuEntry, type MenuState } from "./menu-model";
import { INITIAL_VIEW_STATUS } from "./view-status";

const everything = new Set<CommandId>(COMMAND_IDS);

function state(overrides: Partial<MenuState> = {}): MenuState {
  return {
    t: en,
    projectBound: true,
    projectName: "app",
    status: INITIAL_VIEW_STATUS,
    globalSearchOpen: false,
    wordWrap: false,
    showHidden: true,
    diagnostics: false,
    langSetting: "system",
    windows: null,
    available: (id) => everything.has(id),
    ...overrides,
  };
}

function entries(s: MenuState, menu: string): MenuEntry[] {
  const found = buildMenus(s).find((m) => m.id === menu);
  return (found?.items ?? []).filter((i): i is MenuEntry => i.kind === "item");
}

const disabledIds = (s: MenuState, menu: string) =>
  entries(s, menu)
    .filter((i) => i.disabled)
    .map((i) => i.id);

describe("menu bar model", () => {
  it("has five menus with their items in order", () => {
    const menus = buildMenus(state());
    expect(menus.map((m) => m.title)).toEqual(["File", "Edit", "View", "Window", "Help"]);
    expect(entries(state(), "file").map((i) => `${i.id} ${i.shortcut ?? ""}`)).toEqual([
      "open-folder Ctrl+O",
      "new-window Ctrl+Shift+O",
      "new-file Ctrl+N",
      "new-folder Ctrl+Shift+N",
      "save Ctrl+S",
      "save-all Ctrl+Alt+S",
      "close-tab Ctrl+W",
      "close-window Ctrl+Shift+W",
    ]);
    expect(entries(state(), "help").map((i) => i.id)).toEqual([
      "shortcuts",
      "mcp-guide",
      "mcp-copy",
    ]);
  });

  it("disables what needs a project or a file", () => {
    const bare = state({ projectBound: false, projectName: null });
    expect(disabledIds(bare, "file")).toEqual(["new-file", "new-folder", "save", "save-all"]);
    expect(disabledIds(bare, "edit")).toEqual(["find-in-file", "global-search"]);
    expect(disabledIds(bare, "view")).toEqual([
      "filter",
      "global-search",
      "timeline",
      "tour-history",
      "toggle-md",
      "toggle-md-split",
      "toggle-sidebar",
      "prev-tab",
      "next-tab",
      "refresh",
    ]);
  });

  it("enables the Markdown commands by file kind and the tab commands from two tabs on", () => {
    const md = state({
      status: {
        ...INITIAL_VIEW_STATUS,
        activeFile: { path: "/p/a.md", kind: "markdown" },
        markdownSplit: true,
        tabCount: 2,
      },
    });
    const view = entries(md, "view");
    const byId = (id: string) => view.find((i) => i.id === id);
    expect(byId("toggle-md")?.disabled).toBe(false);
    expect(byId("toggle-md-split")).toMatchObject({ disabled: false, checked: true });
    expect(byId("next-tab")?.disabled).toBe(false);
    const svg = state({
      status: { ...INITIAL_VIEW_STATUS, activeFile: { path: "/a.svg", kind: "svg" } },
    });
    expect(disabledIds(svg, "view")).toContain("toggle-md-split");
    expect(disabledIds(svg, "view")).not.toContain("toggle-md");
  });

  it("disables commands that no view provides yet", () => {
    const shellOnly = new Set<CommandId>(["open-folder", "close-tab", "zoom-in"]);
    const s = state({ available: (id) => shellOnly.has(id) });
    expect(disabledIds(s, "file")).not.toContain("open-folder");
    expect(disabledIds(s, "file")).toContain("save");
    expect(disabledIds(s, "help")).toEqual(["shortcuts", "mcp-guide", "mcp-copy"]);
    expect(disabledIds(s, "view")).not.toContain("lang:de");
  });

  it("lists the languages after the system default and checks the setting", () => {
    const view = entries(state({ langSetting: "fr" }), "view").filter((i) =>
      i.id.startsWith("lang:"),
    );
    expect(view.map((i) => i.id)).toEqual([
      "lang:system",
      "lang:zh",
      "lang:zh-TW",
      "lang:en",
      "lang:ja",
      "lang:ko",
      "lang:fr",
      "lang:de",
      "lang:es",
    ]);
    expect(view[0].label).toBe("Language: System Default");
    expect(view.filter((i) => i.checked).map((i) => i.id)).toEqual(["lang:fr"]);
  });

  it("lists open windows, or this window alone when none are known", () => {
    const noAnswer = entries(state(), "window").map((i) => i.id);
    expect(noAnswer).toEqual(["minimize-win", "zoom-win", "cycle-window"]);
    const empty = entries(state({ windows: [], projectName: null, projectBound: false }), "window");
    expect(empty.at(-1)).toMatchObject({
      id: "win-pid:0",
      label: en.noProjectTitle,
      checked: true,
    });
    const two = entries(
      state({
        windows: [
          { pid: 10, title: "app", rootPath: "/app", isCurrent: true },
          { pid: 12, title: "lib", rootPath: "/lib", isCurrent: false },
        ],
      }),
      "window",
    );
    expect(two.slice(-2).map((i) => [i.id, i.checked])).toEqual([
      ["win-pid:10", true],
      ["win-pid:12", false],
    ]);
  });

  it.each([
    ["lang:zh-TW", { type: "language", setting: "zh-TW" }],
    ["win-pid:42", { type: "focus-window", pid: 42 }],
    ["win-pid:0", { type: "none" }],
    ["save-all", { type: "command", id: "save-all" }],
    ["bogus", { type: "none" }],
  ])("interprets %s", (id, choice) => {
    expect(interpretMenuChoice(id)).toEqual(choice);
  });
});
