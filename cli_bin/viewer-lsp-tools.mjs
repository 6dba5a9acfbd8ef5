// The three code-intelligence tools of the MCP server: references, symbol
// inspection and diagnostics, answered by the pooled language-server clients.
import fs from "node:fs";
import path from "node:path";
import { expandHome, resolveUserPath, isFile } from "./viewer-env.mjs";
import { getProjectLspClient } from "./viewer-lsp-pool.mjs";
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

const SEVERITY_NAMES = { 1: "ERROR", 2: "WARN", 3: "INFO" };

/** {root, file} of a tool call: the project root and the absolute file path. */
export function resolveToolPaths(defaultRoot, args) {
  const root = resolveUserPath(args.project_path ? args.project_path : defaultRoot);
  const expanded = expandHome(args.file ?? "");
  const file = path.isAbsolute(expanded) ? path.normalize(expanded) : path.resolve(root, expanded);
  return { root, file };
}

function requireFile(args, file) {
  if (!args.file || !isFile(file)) throw new Error(`File does not exist: ${file}`);
}

function readLinesOrNull(file) {
  try {
    return fs.readFileSync(file, "utf8").split("\n");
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
  requireFile(args, file);
  const { client, languageId } = await getProjectLspClient(root, file);
  const { uri, content } = await client.syncFile(file, languageId);
  const position = resolvePositionInContent(content, args.line, args.character, args.symbol);
  const where = `${formatDisplayPath(root, file)}:${position.line0 + 1}:${position.char0 + 1}`;
  return { root, file, client, uri, position, where };
}

const orNull = (promise) => promise.catch(() => null);

export async function runFindReferencesTool(defaultRoot, args = {}) {
  const { root, client, uri, position, where } = await prepareQuery(defaultRoot, args);
  const textDocument = { uri };
  const lspPosition = { line: position.line0, character: position.char0 };
  const [references, implementations] = await Promise.all([
    orNull(
      client.request("textDocument/references", {
        textDocument,
        position: lspPosition,
        context: { includeDeclaration: true },
      }),
    ),
    args.include_implementations !== false
      ? orNull(
          client.request("textDocument/implementation", { textDocument, position: lspPosition }),
        )
      : Promise.resolve(null),
  ]);

  const seen = new Set();
  const entries = [];
  const add = (locations, isImpl) => {
    for (const loc of locations) {
      const file = fileUriToPath(loc.uri);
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

  if (entries.length === 0) return `No references found at ${where}.`;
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
  return out.join("\n");
}

function definitionBlock(root, loc) {
  const file = fileUriToPath(loc.uri);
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
  const { root, file, client, uri, position, where } = await prepareQuery(defaultRoot, args);
  const params = {
    textDocument: { uri },
    position: { line: position.line0, character: position.char0 },
  };
  const [hover, definition, typeDefinition] = await Promise.all([
    orNull(client.request("textDocument/hover", params)),
    orNull(client.request("textDocument/definition", params)),
    orNull(client.request("textDocument/typeDefinition", params)),
  ]);

  const hoverText = extractHoverText(hover);
  let definitions = normalizeLocations(definition);
  const typeDefinitions = normalizeLocations(typeDefinition);
  const onQueriedLine = (loc) =>
    fileUriToPath(loc.uri) === file && loc.range?.start?.line === position.line0;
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
  if (sections.length === 0) return `No hover or definition info available at ${where}.`;
  return sections.join("\n\n");
}

export async function runDiagnosticsTool(defaultRoot, args = {}) {
  const { root, file } = resolveToolPaths(defaultRoot, args);
  requireFile(args, file);
  const { client, languageId } = await getProjectLspClient(root, file);
  const { diagnostics, content } = await client.getDiagnosticsForFile(file, languageId);
  const display = formatDisplayPath(root, file);
  if (!diagnostics || diagnostics.length === 0) return `No errors or warnings in ${display}.`;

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
  return out.join("\n");
}
