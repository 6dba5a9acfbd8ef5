#!/usr/bin/env node
// Vantle companion: opens projects in a viewer window from a shell, and runs
// as an MCP server ("vantle mcp") for coding agents. Node built-ins only.
import fs from "node:fs";
import { fileURLToPath } from "node:url";
import { resolveUserPath, errorMessage } from "./viewer-env.mjs";
import { openProjectInViewer, browserPageShowing, browserPageNotice } from "./viewer-ipc.mjs";
import { startMcpServer } from "./viewer-mcp.mjs";

export {
  IS_WIN,
  HOME_DIR,
  REPO_ROOT,
  APP_SUPPORT_DIR,
  DAEMON_FILE,
  INSTANCES_DIR,
  LSP_CACHE_DIR,
  expandHome,
} from "./viewer-env.mjs";
export {
  httpJsonRequest,
  getRunningDaemon,
  getRunningDaemonPort,
  resolveViewerAppBundle,
  ensureViewerRunning,
  openProjectInViewer,
  deliverWalkthroughToViewer,
} from "./viewer-ipc.mjs";
export { MCP_TOOLS } from "./viewer-mcp.mjs";
export { expandInlineBranches } from "./viewer-walkthrough-inline.mjs";
export { locateBranchAnchors } from "./viewer-walkthrough-anchors.mjs";
export { normalizeTourStepsGraph } from "./viewer-walkthrough-graph.mjs";
export {
  compileWalkthroughSteps,
  formatWalkthroughSummary,
} from "./viewer-walkthrough-compile.mjs";

export const HELP_TEXT = [
  "Sorwick (Vantle) CLI — Lightweight Code Reader & Agent MCP Bridge",
  "",
  "Usage:",
  "  vantle [dir]                  Open or focus a project window in Sorwick / Vantle (default: .)",
  "  vantle mcp [--project <dir>]  Start the Model Context Protocol (MCP) server over stdio",
  "  vantle --help                 Show this help message",
  "  (Aliases 'sorwick' and 'viewer' are also supported for backward compatibility.)",
  "",
  "MCP Configuration (Claude Code / Antigravity / Cursor):",
  "  {",
  '    "mcpServers": {',
  '      "viewer": {',
  '        "command": "vantle",',
  '        "args": ["mcp"]',
  "      }",
  "    }",
  "  }",
  "",
].join("\n");

/** Default project root of "mcp": the "--project" value, else the second argument, else the current folder. */
export function mcpDefaultRoot(args) {
  const at = args.indexOf("--project");
  if (at >= 0 && at + 1 < args.length) return resolveUserPath(args[at + 1]);
  if (args.length > 1 && !args[1].startsWith("-")) return resolveUserPath(args[1]);
  return process.cwd();
}

export async function runCommandLine(args) {
  if (args.some((a) => a === "-h" || a === "--help")) {
    process.stdout.write(`${HELP_TEXT}\n`);
    return;
  }
  if (args[0] === "mcp") {
    startMcpServer(mcpDefaultRoot(args));
    return;
  }
  const target = args.find((a) => !a.startsWith("-")) ?? ".";
  const focus = !args.includes("--background");
  const opened = await openProjectInViewer(target, focus);
  process.stdout.write(`Vantle opened: ${opened}\n`);
  const page = await browserPageShowing(opened);
  if (page) process.stdout.write(`${browserPageNotice(page)}\n`);
  process.exit(0);
}

function isMainModule() {
  try {
    return fs.realpathSync(process.argv[1]) === fs.realpathSync(fileURLToPath(import.meta.url));
  } catch {
    return true;
  }
}

if (isMainModule()) {
  runCommandLine(process.argv.slice(2)).catch((err) => {
    process.stderr.write(`vantle: ${errorMessage(err)}\n`);
    process.exit(1);
  });
}
