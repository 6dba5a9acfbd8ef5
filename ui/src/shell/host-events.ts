import { payloadField as field } from "../bridge/native-event-bus";
import type { Project } from "../bridge/types";
import { parseLangSetting, type LangSetting } from "../i18n/languages";
import type { CommandId } from "./commands";
import type { AgentConnection } from "./shell-context";

/** Host events that drive the same commands as the in-page menu. */
const EVENT_COMMANDS: Readonly<Record<string, CommandId>> = {
  openTourHistory: "tour-history",
  toggleGlobalSearch: "global-search",
  openShortcuts: "shortcuts",
  openMcpGuide: "mcp-guide",
  copyMcpPrompt: "mcp-copy",
  menuSave: "save",
  menuSaveAll: "save-all",
  closeTabOrWindow: "close-tab",
  prevTab: "prev-tab",
  nextTab: "next-tab",
  focusFilter: "filter",
  toggleTimeline: "timeline",
  toggleMarkdownMode: "toggle-md",
  toggleMarkdownSplit: "toggle-md-split",
  toggleSidebar: "toggle-sidebar",
  toggleHiddenFiles: "toggle-hidden",
  toggleWordWrap: "toggle-wrap",
  navigateBack: "nav-back",
  navigateForward: "nav-forward",
  newFile: "new-file",
  newFolder: "new-folder",
};

/** What the shell does for one host event. */
export type HostAction =
  | { type: "command"; id: CommandId }
  | { type: "open-project"; project: Project }
  | { type: "fs-changed"; paths: string[] }
  | { type: "start-walkthrough"; tour: unknown }
  | { type: "agent-connected"; agent: AgentConnection }
  | { type: "set-language"; setting: LangSetting }
  | { type: "set-diagnostics"; enabled: boolean }
  | { type: "font-size"; step: 1 | -1 | 0 }
  | { type: "ignore" };

const IGNORE: HostAction = { type: "ignore" };

/** An event's project: rootPath is required, rootName defaults to the last path element. */
function projectOfEvent(payload: unknown): Project | null {
  const rootPath = field(payload, "rootPath");
  const rootName = field(payload, "rootName");
  if (typeof rootPath !== "string" || rootPath === "") return null;
  const name = typeof rootName === "string" ? rootName : (rootPath.split("/").pop() ?? rootPath);
  return { rootPath, rootName: name };
}

/**
 * What a host event asks of the shell; malformed payloads are ignored. `now` stamps an agent
 * connection that came without its time.
 */
export function routeHostEvent(name: string, payload: unknown, now: number): HostAction {
  const command = EVENT_COMMANDS[name];
  if (command) return { type: "command", id: command };
  switch (name) {
    case "folderOpened": {
      const project = projectOfEvent(payload);
      return project ? { type: "open-project", project } : IGNORE;
    }
    case "fsChanged": {
      const changed = field(payload, "changedFiles");
      const paths = Array.isArray(changed)
        ? changed.filter((p): p is string => typeof p === "string")
        : [];
      return { type: "fs-changed", paths };
    }
    case "startWalkthrough": {
      const tour = field(payload, "tour");
      return tour ? { type: "start-walkthrough", tour } : IGNORE;
    }
    case "mcpClientConnected": {
      const clientName = field(payload, "clientName");
      const connectedAt = field(payload, "connectedAt");
      if (typeof clientName !== "string") return IGNORE;
      const at = typeof connectedAt === "number" ? connectedAt : now;
      return { type: "agent-connected", agent: { clientName, connectedAt: at } };
    }
    case "setLanguage": {
      const value = field(payload, "setting");
      const setting = typeof value === "string" ? parseLangSetting(value) : null;
      return setting ? { type: "set-language", setting } : IGNORE;
    }
    case "setDiagnosticsEnabled": {
      const enabled = field(payload, "enabled");
      return typeof enabled === "boolean" ? { type: "set-diagnostics", enabled } : IGNORE;
    }
    case "zoomIn":
      return { type: "font-size", step: 1 };
    case "zoomOut":
      return { type: "font-size", step: -1 };
    case "zoomReset":
      return { type: "font-size", step: 0 };
    default:
      // lspMessage, lspStatus and lspSessionClosed belong to the language-server adapter,
      // which subscribes to the bus itself.
      return IGNORE;
  }
}
