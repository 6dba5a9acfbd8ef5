import type { OpenWindow } from "../bridge/types";
import { LANGUAGES, type LangSetting } from "../i18n/languages";
import type { Messages } from "../i18n/messages";
import { isCommandId, type CommandId } from "./commands";
import type { ViewStatus } from "./view-status";

export interface MenuEntry {
  kind: "item";
  id: string;
  label: string;
  shortcut?: string;
  checked?: boolean;
  disabled?: boolean;
  danger?: boolean;
}
export interface MenuSeparator {
  kind: "separator";
}
export type MenuLine = MenuEntry | MenuSeparator;

export interface Menu {
  id: "file" | "edit" | "view" | "window" | "help";
  title: string;
  items: MenuLine[];
}

export interface MenuState {
  t: Messages;
  projectBound: boolean;
  projectName: string | null;
  status: ViewStatus;
  globalSearchOpen: boolean;
  wordWrap: boolean;
  showHidden: boolean;
  diagnostics: boolean;
  langSetting: LangSetting;
  /** The answer of listOpenWindows while the Window menu is open, else null. */
  windows: readonly OpenWindow[] | null;
  /** Whether someone provides the command (views that have not arrived yet do not). */
  available: (id: CommandId) => boolean;
}

const SEP: MenuSeparator = { kind: "separator" };

export function buildMenus(s: MenuState): Menu[] {
  const { t, projectBound: project, status } = s;
  const file = status.activeFile !== null;
  const kind = status.activeFile?.kind;
  const item = (
    id: CommandId,
    label: string,
    shortcut?: string,
    extra: { disabled?: boolean; checked?: boolean } = {},
  ): MenuEntry => ({
    kind: "item",
    id,
    label,
    shortcut,
    checked: extra.checked,
    disabled: !!extra.disabled || !s.available(id),
  });

  const fileMenu: MenuLine[] = [
    item("open-folder", t.openProjectFolder, "Ctrl+O"),
    item("new-window", t.newProjectWindow, "Ctrl+Shift+O"),
    SEP,
    item("new-file", t.newFile, "Ctrl+N", { disabled: !project }),
    item("new-folder", t.newFolder, "Ctrl+Shift+N", { disabled: !project }),
    SEP,
    item("save", t.save, "Ctrl+S", { disabled: !file }),
    item("save-all", t.saveAll, "Ctrl+Alt+S", { disabled: !project }),
    SEP,
    item("close-tab", t.closeTab, "Ctrl+W"),
    item("close-window", t.closeWindow, "Ctrl+Shift+W"),
  ];

  const editMenu: MenuLine[] = [
    item("find-in-file", t.findInFile, "Ctrl+F", { disabled: !file }),
    item("global-search", t.searchInProject, "Ctrl+Shift+F", { disabled: !project }),
  ];

  const viewMenu: MenuLine[] = [
    item("filter", t.quickOpenFile, "Ctrl+P", { disabled: !project }),
    item("global-search", t.globalSearch, "Ctrl+Shift+F", {
      disabled: !project,
      checked: s.globalSearchOpen,
    }),
    item("timeline", t.fileTimeline, "Ctrl+Y", { disabled: !file }),
    item("tour-history", t.walkthroughHistoryMenu, "Ctrl+Shift+Y", { disabled: !project }),
    item("toggle-md", t.toggleReaderSource, "Ctrl+E", {
      disabled: kind !== "markdown" && kind !== "svg",
    }),
    item("toggle-md-split", t.markdownSplitView, "Ctrl+Shift+E", {
      disabled: kind !== "markdown",
      checked: status.markdownSplit,
    }),
    item("toggle-sidebar", t.toggleSidebar, "Ctrl+B", { disabled: !project }),
    SEP,
    item("toggle-wrap", t.wordWrap, "Alt+Z", { checked: s.wordWrap }),
    item("toggle-hidden", t.showHiddenFiles, "Ctrl+Shift+.", { checked: s.showHidden }),
    item("toggle-diag", t.showDiagnostics, "Ctrl+Shift+M", { checked: s.diagnostics }),
    SEP,
    item("prev-tab", t.previousTab, "Ctrl+Shift+[", { disabled: status.tabCount < 2 }),
    item("next-tab", t.nextTab, "Ctrl+Shift+]", { disabled: status.tabCount < 2 }),
    SEP,
    item("nav-back", t.navigateBack, "Alt+←"),
    item("nav-forward", t.navigateForward, "Alt+→"),
    SEP,
    item("zoom-in", t.zoomIn, "Ctrl++"),
    item("zoom-out", t.zoomOut, "Ctrl+-"),
    item("zoom-reset", t.actualSize, "Ctrl+0"),
    SEP,
    item("refresh", t.refreshFolder, "Ctrl+R", { disabled: !project }),
    SEP,
    {
      kind: "item",
      id: "lang:system",
      label: `${t.menuLanguage}: ${t.langSystemDefault}`,
      checked: s.langSetting === "system",
    },
    ...LANGUAGES.map((lang): MenuEntry => ({
      kind: "item",
      id: `lang:${lang.code}`,
      label: lang.name,
      checked: s.langSetting === lang.code,
    })),
  ];

  const windowMenu: MenuLine[] = [
    item("minimize-win", t.minimizeWin),
    item("zoom-win", t.maximizeRestoreWin),
    SEP,
    item("cycle-window", t.cycleProjectWindows, "Ctrl+`"),
  ];
  if (s.windows) {
    const windows: readonly OpenWindow[] =
      s.windows.length > 0
        ? s.windows
        : [{ pid: 0, title: s.projectName ?? t.noProjectTitle, rootPath: "", isCurrent: true }];
    windowMenu.push(
      SEP,
      ...windows.map((w): MenuEntry => ({
        kind: "item",
        id: `win-pid:${w.pid}`,
        label: w.title,
        checked: w.isCurrent,
      })),
    );
  }

  const helpMenu: MenuLine[] = [
    item("shortcuts", t.shortcutsTitle, "Ctrl+/"),
    item("mcp-guide", t.connectAgentMenu),
    SEP,
    item("mcp-copy", t.copyMcpPromptMenu),
  ];

  return [
    { id: "file", title: t.menuFile, items: fileMenu },
    { id: "edit", title: t.menuEdit, items: editMenu },
    { id: "view", title: t.menuView, items: viewMenu },
    { id: "window", title: t.menuWindow, items: windowMenu },
    { id: "help", title: t.menuHelp, items: helpMenu },
  ];
}

/** What choosing a menu item means. */
export type MenuChoice =
  | { type: "language"; setting: string }
  | { type: "focus-window"; pid: number }
  | { type: "command"; id: CommandId }
  | { type: "none" };

export function interpretMenuChoice(id: string): MenuChoice {
  if (id.startsWith("lang:")) return { type: "language", setting: id.slice(5) };
  if (id.startsWith("win-pid:")) {
    const pid = Number(id.slice(8));
    return Number.isFinite(pid) && pid > 0 ? { type: "focus-window", pid } : { type: "none" };
  }
  return isCommandId(id) ? { type: "command", id } : { type: "none" };
}
