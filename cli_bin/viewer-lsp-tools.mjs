// The three code-intelligence tools of the MCP server: references, symbol
// inspection and diagnostics, answered by the pooled language-server clients.
import fs from "node:fs";
import path from "node:path";
import { expandHome, resolveUserPath, isFile, isDirectory } from "./viewer-env.mjs";
import { getProjectLspClient } from "./viewer-lsp-pool.mjs";
import { LspRequestError } from "./viewer-lsp-client.mjs";
import {
  resolvePositionInContent,
  normalizeLocations,
  extractHoverText,
  formatDisplayPath,
  fileUriToPath,
} from "./viewer-lsp-positions.mjs";

export const MAX_LISTED_LOCATIONS = 80;
export const MAX_DEFINITION_BLOCKS = 3;
// The definition snippet runs from the line before the definition to this many lines after it.
export const DEFINITION_LINES_AFTER = 16;
// How long a query waits for the server to finish loading or indexing the
// project (reported as progress) before it answers from what is there.
export const INDEXING_WAIT_MS = 20_000;

const SEVERITY_NAMES = { 1: "ERROR", 2: "WARN", 3: "INFO" };

/**
 * The real path when it exists, else the path as given. Servers report
 * locations by real path; a project reached through a link must be compared
 * and shown the same way.
 * @param {string} p
 */
function realPathOr(p) {
  try {
    return fs.realpathSync(p);
  } catch {
    return p;
  }
}

/** The file a location names, as a real path: the server may name it through a link. */
function locationFile(loc) {
  return realPathOr(fileUriToPath(loc.uri));
}

/** {root, file} of a tool call: the project root and the absolute file path, both real paths. */
export function resolveToolPaths(defaultRoot, args) {
  const root = resolveUserPath(args.project_path ? args.project_path : defaultRoot);
  const expanded = expandHome(args.file ?? "");
  const file = path.isAbsolute(expanded) ? path.normalize(expanded) : path.resolve(root, expanded);
  return { root: realPathOr(root), file: realPathOr(file) };
}

// Checked before any server starts: a server started in a missing folder fails with a bare ENOENT.
function requireProjectAndFile(args, root, file) {
  if (!isDirectory(root)) throw new Error(`Project folder not found: ${root}`);
  if (!args.file || !isFile(file)) throw new Error(`File does not exist: ${file}`);
}

/** The file's lines; a final line break ends the last line rather than starting another. */
function readLinesOrNull(file) {
  try {
    const lines = fs.readFileSync(file, "utf8").split("\n");
    if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
    return lines;
  } catch {
    return null;
  }
}

/** Reads each file once per tool call. */
function lineReader() {
  const cache = new Map();
  return (file) => {
    if (!cache.has(file)) cache.set(file, readLinesOrNull(file));
    return cache.get(file);
  };
}

async function prepareQuery(defaultRoot, args) {
  const { root, file } = resolveToolPaths(defaultRoot, args);
  requireProjectAndFile(args, root, file);
  const { client, languageId } = await getProjectLspClient(root, file);
  const { uri, content } = await client.syncFile(file, languageId);
  const position = resolvePositionInContent(content, args.line, args.character, args.symbol);
  const where = `${formatDisplayPath(root, file)}:${position.line0 + 1}:${position.char0 + 1}`;
  const busy = await client.settleProgress(INDEXING_WAIT_MS);
  return { root, file, client, uri, position, where, busy };
}

/**
 * The outcome of one request: {value} or {error}. A server that exited or
 * did not answer in time fails the whole tool call with its last error output.
 * @param {import("./viewer-lsp-client.mjs").HeadlessLspClient} client
 * @param {Promise<any>} promise
 */
async function outcome(client, promise) {
  try {
    return { value: await promise, error: null };
  } catch (err) {
    if (err instanceof LspRequestError && err.kind === "server") return { value: null, error: err };
    throw client.describeFailure(err);
  }
}

/** A line that tells the agent the answer came while the server was still busy. */
function busyNote(busy) {
  if (busy.length === 0) return "";
  const what = busy.filter((t) => t !== "").join("; ");
  return `\n\nNote: the language server was still loading or indexing the project${what ? ` (${what})` : ""}; this answer may be incomplete.`;
}

export async function runFindReferencesTool(defaultRoot, args = {}) {
  const { root, client, uri, position, where, busy } = await prepareQuery(defaultRoot, args);
  const textDocument = { uri };
  const lspPosition = { line: position.line0, character: position.char0 };
  const [refs, impls] = await Promise.all([
    outcome(
      client,
      client.request("textDocument/references", {
        textDocument,
        position: lspPosition,
        context: { includeDeclaration: true },
      }),
    ),
    args.include_implementations !== false
      ? outcome(
          client,
          client.request("textDocument/implementation", { textDocument, position: lspPosition }),
        )
      : { value: null, error: null },
  ]);
  // A server may not offer implementations; references it must answer.
  if (refs.error) throw client.describeFailure(refs.error);
  const references = refs.value;
  const implementations = impls.value;

  const seen = new Set();
  const entries = [];
  const add = (locations, isImpl) => {
    for (const loc of locations) {
      const file = locationFile(loc);
      const line = (loc.range?.start?.line ?? 0) + 1;
      const column = (loc.range?.start?.character ?? 0) + 1;
      const key = `${file}\u0000${line}\u0000${column}`;
      if (seen.has(key)) continue;
      seen.add(key);
      entries.push({ file, line, column, isImpl });
    }
  };
  add(normalizeLocations(implementations), true);
  add(normalizeLocations(references), false);

  if (entries.length === 0) return `No references found at ${where}.${busyNote(busy)}`;
  const readLines = lineReader();
  const out = [`Found ${entries.length} semantic location(s) for ${where}:`];
  for (const entry of entries.slice(0, MAX_LISTED_LOCATIONS)) {
    const snippet = (readLines(entry.file)?.[entry.line - 1] ?? "").trim();
    const tag = entry.isImpl ? "[impl] " : "";
    out.push(
      `- ${tag}${formatDisplayPath(root, entry.file)}:${entry.line}:${entry.column}  ${snippet}`,
    );
  }
  if (entries.length > MAX_LISTED_LOCATIONS) {
    out.push(`... (${entries.length - MAX_LISTED_LOCATIONS} more locations omitted)`);
  }
  return out.join("\n") + busyNote(busy);
}

function definitionBlock(root, loc) {
  const file = locationFile(loc);
  const line = (loc.range?.start?.line ?? 0) + 1;
  const column = (loc.range?.start?.character ?? 0) + 1;
  const heading = `**${formatDisplayPath(root, file)}:${line}:${column}**`;
  const lines = readLinesOrNull(file);
  if (!lines) return heading;
  const first = Math.max(1, line - 1);
  const last = Math.min(lines.length, line + DEFINITION_LINES_AFTER);
  const snippet = [];
  for (let n = first; n <= last; n++)
    snippet.push(`${String(n).padStart(4)} | ${lines[n - 1].replace(/\r$/, "")}`);
  return `${heading}\n\`\`\`\n${snippet.join("\n")}\n\`\`\``;
}

export async function runInspectSymbolTool(defaultRoot, args = {}) {
  const { root, file, client, uri, position, where, busy } = await prepareQuery(defaultRoot, args);
  const params = {
    textDocument: { uri },
    position: { line: position.line0, character: position.char0 },
  };
  const [hoverOutcome, definitionOutcome, typeDefinitionOutcome] = await Promise.all([
    outcome(client, client.request("textDocument/hover", params)),
    outcome(client, client.request("textDocument/definition", params)),
    outcome(client, client.request("textDocument/typeDefinition", params)),
  ]);
  // Type definitions are optional; without hover and definition there is no answer.
  if (hoverOutcome.error && definitionOutcome.error)
    throw client.describeFailure(definitionOutcome.error);
  const hover = hoverOutcome.value;
  const definition = definitionOutcome.value;
  const typeDefinition = typeDefinitionOutcome.value;

  const hoverText = extractHoverText(hover);
  let definitions = normalizeLocations(definition);
  const typeDefinitions = normalizeLocations(typeDefinition);
  const onQueriedLine = (loc) =>
    locationFile(loc) === file && loc.range?.start?.line === position.line0;
  if (
    typeDefinitions.length > 0 &&
    (definitions.length === 0 || definitions.every(onQueriedLine))
  ) {
    definitions = typeDefinitions;
  }

  const sections = [];
  if (hoverText !== "") sections.push(`### Type & Documentation\n${hoverText}`);
  if (definitions.length > 0) {
    const blocks = definitions
      .slice(0, MAX_DEFINITION_BLOCKS)
      .map((loc) => definitionBlock(root, loc));
    sections.push(`### Definition\n${blocks.join("\n\n")}`);
  }
  if (sections.length === 0)
    return `No hover or definition info available at ${where}.${busyNote(busy)}`;
  return sections.join("\n\n") + busyNote(busy);
}

export async function runDiagnosticsTool(defaultRoot, args = {}) {
  const { root, file } = resolveToolPaths(defaultRoot, args);
  requireProjectAndFile(args, root, file);
  const { client, languageId } = await getProjectLspClient(root, file);
  const { diagnostics, content, pending } = await client.getDiagnosticsForFile(file, languageId);
  const display = formatDisplayPath(root, file);
  if (diagnostics === null) {
    // Never "clean" on a guess: the server has not analysed this version yet.
    const what = pending.filter((t) => t !== "").join("; ");
    throw new Error(
      `Analysis of ${display} has not finished: the language server reported no diagnostics for its current content in time${what ? ` (still busy: ${what})` : ""}. Ask again shortly.`,
    );
  }
  if (diagnostics.length === 0) return `No errors or warnings in ${display}.${busyNote(pending)}`;

  const lines = content.split("\n");
  const out = [`Found ${diagnostics.length} diagnostic(s) in ${display}:`];
  for (const d of diagnostics) {
    const severity = SEVERITY_NAMES[d.severity] ?? "HINT";
    const line0 = d.range?.start?.line ?? 0;
    const col0 = d.range?.start?.character ?? 0;
    const code = d.code !== undefined && d.code !== null && d.code !== "" ? ` [${d.code}]` : "";
    let entry = `- [${severity}] ${display}:${line0 + 1}:${col0 + 1}${code}: ${d.message}`;
    const source = lines[line0];
    if (source !== undefined && source.trim() !== "") entry += `\n    > ${source.trim()}`;
    out.push(entry);
  }
  return out.join("\n") + busyNote(pending);
}
