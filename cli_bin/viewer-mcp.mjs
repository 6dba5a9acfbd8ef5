// MCP server over standard input and output. Standard output carries only
// protocol messages; nothing else may be printed there.
import fs from "node:fs";
import {
  APP_SUPPORT_DIR,
  LAST_MCP_CLIENT_FILE,
  writeFileAtomic,
  errorMessage,
} from "./viewer-env.mjs";
import { getRunningDaemon, httpJsonRequest } from "./viewer-ipc.mjs";
import { runWalkthroughTool } from "./viewer-walkthrough.mjs";
import {
  runFindReferencesTool,
  runInspectSymbolTool,
  runDiagnosticsTool,
} from "./viewer-lsp-tools.mjs";
import { disposeAllLspClients } from "./viewer-lsp-pool.mjs";
import { JsonRpcFramer, encodeFrame } from "./viewer-framing.mjs";

export const DEFAULT_PROTOCOL_VERSION = "2024-11-05";
export const SERVER_INFO = { name: "viewer-mcp", version: "1.0.0" };
export const MCP_NOTICE_TIMEOUT_MS = 800;

const stepSchema = {
  type: "object",
  properties: {
    file: { type: "string", description: "Path relative to project_path (preferred) or absolute." },
    startLine: {
      type: "integer",
      minimum: 1,
      description: "1-based inclusive range to spotlight; the note appears below endLine.",
    },
    endLine: {
      type: "integer",
      minimum: 1,
      description: "1-based inclusive range to spotlight; the note appears below endLine.",
    },
    tone: {
      type: "string",
      enum: ["explain", "optimize", "issue"],
      description: "explain (default) | optimize | issue",
    },
    title: { type: "string", description: "Optional short heading." },
    explanation: {
      type: "string",
      description:
        "Inline note shown below endLine. Supports **bold**, `code` and [text](url) links.",
    },
    branches: {
      type: "array",
      minItems: 2,
      maxItems: 3,
      description:
        'Optional fork with 2–3 alternative routes; branches[0] is recommended. Write each route\'s steps inline; the next top-level step becomes the merge. Example: [{"label":"macOS","match":"else","steps":[…]},{"label":"Windows","match":"if (IS_WIN)","steps":[…]}]',
      items: {
        type: "object",
        properties: {
          label: { type: "string", maxLength: 24, description: "Short route name (≤24 chars)." },
          match: {
            type: "string",
            maxLength: 60,
            description:
              'Exact code snippet on the line where this route diverges, within this step\'s range (e.g. "if (IS_WIN)"). Vantle finds the line and puts a clickable marker there.',
          },
          steps: {
            type: "array",
            minItems: 1,
            items: { type: "object" },
            description:
              "This route's steps, same shape as top-level steps. Nested forks allowed (max 2 levels).",
          },
          summary: { type: "string", maxLength: 60, description: "Optional one-line hint." },
          ends: {
            type: "boolean",
            description: "true if this route ends without rejoining (e.g. an early-return path).",
          },
          line: {
            type: "integer",
            minimum: 1,
            description: "Advanced: explicit anchor line(s). Usually just use match.",
          },
          endLine: {
            type: "integer",
            minimum: 1,
            description: "Advanced: explicit anchor line(s). Usually just use match.",
          },
          targetId: {
            type: "string",
            description: "Advanced flat-graph form (step ids + pointers). Prefer inline steps.",
          },
        },
        required: ["label"],
      },
    },
    id: {
      type: "string",
      pattern: "^[A-Za-z0-9_-]{1,40}$",
      description: "Advanced flat-graph form (step ids + pointers). Prefer inline steps.",
    },
    nextId: {
      type: ["string", "null"],
      description: "Advanced flat-graph form (step ids + pointers). Prefer inline steps.",
    },
  },
  required: ["file", "startLine", "endLine", "explanation"],
};

const lspProjectPath = {
  type: "string",
  description: "Project root directory (defaults to current workspace cwd).",
};

/** The tool table, returned unchanged by "tools/list". */
export const MCP_TOOLS = [
  {
    name: "viewer_walkthrough",
    description:
      'Show the user a guided code walkthrough or code review in Vantle. Each step spotlights file:startLine-endLine with an inline note; tone marks meaning: "explain" (default), "optimize" (improvement), "issue" (bug/root cause).\n' +
      'Keep it linear by default. Only when the code truly diverges (if/else, per-platform implementations, or several review angles) make that step a fork: 2–3 branches, each with its own inline `steps`. The next top-level step automatically becomes the merge point — no ids needed. Give each branch a `match`: the exact code snippet where it diverges (e.g. "if (IS_WIN)", "else"), so the reader can pick the branch right on that line.',
    inputSchema: {
      type: "object",
      properties: {
        project_path: {
          type: "string",
          description:
            "Absolute path to the project root directory. Optional if MCP was launched inside the target project workspace.",
        },
        title: {
          type: "string",
          description:
            'Concise title of the code walkthrough or review (e.g., "加印价格从配置到收款" or "订单支付模块代码审查").',
        },
        focus: {
          type: "boolean",
          description:
            "Whether to bring the Vantle window immediately to foreground focus (default false so Vantle enters walkthrough state quietly without stealing keyboard focus).",
        },
        steps: {
          type: "array",
          minItems: 1,
          description: "Ordered steps. Top-level steps are the main route.",
          items: stepSchema,
        },
      },
      required: ["title", "steps"],
    },
  },
  {
    name: "viewer_find_references",
    description:
      "Compiler-accurate semantic reference & interface implementation search via LSP (Go gopls, TypeScript/JS/React, Vue Volar, PHP intelephense, Java jdtls, C/C++ clangd, Lua lua-language-server, Godot GDScript, SQL, Python Astral ty, Rust rust-analyzer, C# csharp-ls, Swift sourcekit-lsp). Unlike text grep, accurately distinguishes overloaded/same-named fields across types and discovers interface/protocol implementations.",
    inputSchema: {
      type: "object",
      properties: {
        project_path: lspProjectPath,
        file: {
          type: "string",
          description: "File path containing the symbol (relative to project_path or absolute).",
        },
        line: {
          type: "integer",
          minimum: 1,
          description: "1-based line number where the symbol appears.",
        },
        symbol: {
          type: "string",
          description:
            "Exact identifier name on that line (recommended — automatically resolves the exact column offset).",
        },
        character: {
          type: "integer",
          minimum: 1,
          description: "1-based column number (used if symbol is not provided).",
        },
        include_implementations: {
          type: "boolean",
          description: "Also include interface/type implementations (default true).",
        },
      },
      required: ["file", "line"],
    },
  },
  {
    name: "viewer_inspect_symbol",
    description:
      "Inspect a symbol’s compiler-inferred type signature, hover documentation, and definition source snippet (including definitions inside third-party packages like node_modules, Go module cache, Python site-packages, or system SDK headers where workspace grep cannot reach).",
    inputSchema: {
      type: "object",
      properties: {
        project_path: lspProjectPath,
        file: {
          type: "string",
          description:
            "File path where the symbol is referenced (relative to project_path or absolute).",
        },
        line: { type: "integer", minimum: 1, description: "1-based line number." },
        symbol: {
          type: "string",
          description: "Identifier name on that line (recommended — auto-locates exact column).",
        },
        character: {
          type: "integer",
          minimum: 1,
          description: "1-based column number (fallback if symbol is omitted).",
        },
      },
      required: ["file", "line"],
    },
  },
  {
    name: "viewer_get_diagnostics",
    description:
      "Run fast, incremental compiler/type-checker diagnostics on a file via LSP without invoking a full project build. Ideal right after editing a file to verify zero syntax or type errors.",
    inputSchema: {
      type: "object",
      properties: {
        project_path: lspProjectPath,
        file: {
          type: "string",
          description: "File path to check (relative to project_path or absolute).",
        },
      },
      required: ["file"],
    },
  },
];

const TOOL_RUNNERS = {
  viewer_walkthrough: runWalkthroughTool,
  viewer_find_references: runFindReferencesTool,
  viewer_inspect_symbol: runInspectSymbolTool,
  viewer_get_diagnostics: runDiagnosticsTool,
};

/** Runs one tool; answers the MCP tool result, with failures as isError results. */
export async function callTool(defaultRoot, name, args) {
  try {
    const runner = Object.hasOwn(TOOL_RUNNERS, name) ? TOOL_RUNNERS[name] : null;
    if (!runner) throw new Error(`Unknown tool: ${name}`);
    const text = await runner(defaultRoot, args);
    return { content: [{ type: "text", text }] };
  } catch (err) {
    return { isError: true, content: [{ type: "text", text: `Error: ${errorMessage(err)}` }] };
  }
}

/**
 * Records the connecting agent for the onboarding page and tells the running
 * windows. Every failure is ignored: the notice never affects the session.
 */
export async function announceMcpClient(clientName) {
  try {
    fs.mkdirSync(APP_SUPPORT_DIR, { recursive: true });
    writeFileAtomic(
      LAST_MCP_CLIENT_FILE,
      JSON.stringify({ clientName, connectedAt: Date.now() }, null, 2),
    );
  } catch {
    // The record is informational.
  }
  try {
    const window = await getRunningDaemon();
    if (window) {
      await httpJsonRequest(
        window.port,
        "POST",
        "/mcp-connected",
        { clientName },
        MCP_NOTICE_TIMEOUT_MS,
        window.controlToken,
      );
    }
  } catch {
    // No window, or it did not answer in time.
  }
}

// ---------------------------------------------------------------------------
// Server

/** Work started beside a reply (the client notice); finished before the process exits at end of input. */
const backgroundTasks = new Set();

function runInBackground(promise) {
  backgroundTasks.add(promise);
  promise.finally(() => backgroundTasks.delete(promise));
}

/** Answers one request message; null for messages that get no reply. */
export async function handleMcpMessage(message, defaultRoot) {
  if (!message || typeof message !== "object" || Array.isArray(message)) return null;
  if (message.id === undefined || message.id === null) return null;
  if (typeof message.method !== "string") {
    // A request that names no method still gets an answer, or the client waits forever.
    return {
      jsonrpc: "2.0",
      id: message.id,
      error: { code: -32600, message: "Invalid Request: method must be a string" },
    };
  }
  const params = message.params && typeof message.params === "object" ? message.params : {};
  const reply = (result) => ({ jsonrpc: "2.0", id: message.id, result });

  switch (message.method) {
    case "initialize": {
      const clientName = params.clientInfo?.name ? String(params.clientInfo.name) : "AI Agent";
      runInBackground(announceMcpClient(clientName));
      return reply({
        protocolVersion: params.protocolVersion ?? DEFAULT_PROTOCOL_VERSION,
        capabilities: { tools: {} },
        serverInfo: SERVER_INFO,
      });
    }
    case "ping":
      return reply({});
    case "tools/list":
      return reply({ tools: MCP_TOOLS });
    case "resources/list":
      return reply({ resources: [] });
    case "prompts/list":
      return reply({ prompts: [] });
    case "tools/call": {
      const args = params.arguments && typeof params.arguments === "object" ? params.arguments : {};
      return reply(await callTool(defaultRoot, params.name, args));
    }
    default:
      return {
        jsonrpc: "2.0",
        id: message.id,
        error: { code: -32601, message: `Method not found: ${message.method}` },
      };
  }
}

/**
 * Serves MCP on the given streams until input ends or the process is asked
 * to stop; then stops every language server and exits with code 0.
 */
export function startMcpServer(
  defaultRoot,
  { input = process.stdin, output = process.stdout } = {},
) {
  const inFlight = new Set();
  let stopping = false;

  const stop = () => {
    if (stopping) return;
    stopping = true;
    disposeAllLspClients();
    process.exit(0);
  };

  // Replies use the framing the client chose; before it has chosen, lines.
  const write = (message) => output.write(encodeFrame(message, framer.framing ?? "newline"));

  const onMessage = (message) => {
    const task = handleMcpMessage(message, defaultRoot)
      .then((response) => {
        if (response) write(response);
      })
      .catch(() => {
        // A handler that fails outside a tool has nothing to report; the client times out.
      })
      .finally(() => inFlight.delete(task));
    inFlight.add(task);
  };
  // Dropped input gets no reply; standard error says why, since standard output is the protocol's.
  const onError = (error) => process.stderr.write(`vantle mcp: ${error.message}\n`);
  const framer = new JsonRpcFramer({ framing: "auto", onMessage, onError });

  output.on("error", stop);
  input.on("data", (chunk) => framer.push(chunk));
  // Requests already read still get their answers before the process ends.
  input.on("end", async () => {
    framer.end();
    while (inFlight.size > 0 || backgroundTasks.size > 0) {
      await Promise.allSettled([...inFlight, ...backgroundTasks]);
    }
    stop();
  });
  input.on("error", stop);
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
  input.resume();
}
