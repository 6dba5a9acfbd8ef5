import { describe, expect, it } from "vitest";
import { routeHostEvent, type HostAction } from "./host-events";

const NOW = 1234;

describe("routeHostEvent", () => {
  it.each<[string, unknown, HostAction]>([
    ["menuSave", undefined, { type: "command", id: "save" }],
    ["toggleGlobalSearch", {}, { type: "command", id: "global-search" }],
    ["closeTabOrWindow", null, { type: "command", id: "close-tab" }],
    [
      "folderOpened",
      { rootPath: "/home/u/proj", rootName: "Proj" },
      { type: "open-project", project: { rootPath: "/home/u/proj", rootName: "Proj" } },
    ],
    [
      "folderOpened",
      { rootPath: "/home/u/proj" },
      { type: "open-project", project: { rootPath: "/home/u/proj", rootName: "proj" } },
    ],
    ["folderOpened", { rootPath: "" }, { type: "ignore" }],
    ["folderOpened", "not an object", { type: "ignore" }],
    [
      "fsChanged",
      { changedFiles: ["/p/a.ts", 7, "/p/b.ts"] },
      { type: "fs-changed", paths: ["/p/a.ts", "/p/b.ts"] },
    ],
    ["fsChanged", {}, { type: "fs-changed", paths: [] }],
    ["startWalkthrough", { tour: { id: "t" } }, { type: "start-walkthrough", tour: { id: "t" } }],
    ["startWalkthrough", {}, { type: "ignore" }],
    [
      "mcpClientConnected",
      { clientName: "agent", connectedAt: 99 },
      { type: "agent-connected", agent: { clientName: "agent", connectedAt: 99 } },
    ],
    [
      "mcpClientConnected",
      { clientName: "agent" },
      { type: "agent-connected", agent: { clientName: "agent", connectedAt: NOW } },
    ],
    ["mcpClientConnected", { clientName: 5 }, { type: "ignore" }],
    ["setLanguage", { setting: "system" }, { type: "set-language", setting: "system" }],
    ["setLanguage", { setting: 3 }, { type: "ignore" }],
    ["setDiagnosticsEnabled", { enabled: true }, { type: "set-diagnostics", enabled: true }],
    ["setDiagnosticsEnabled", { enabled: "yes" }, { type: "ignore" }],
    ["zoomIn", undefined, { type: "font-size", step: 1 }],
    ["zoomOut", undefined, { type: "font-size", step: -1 }],
    ["zoomReset", undefined, { type: "font-size", step: 0 }],
    ["lspMessage", { any: 1 }, { type: "ignore" }],
  ])("%s %j", (name, payload, expected) => {
    expect(routeHostEvent(name, payload, NOW)).toEqual(expected);
  });
});
