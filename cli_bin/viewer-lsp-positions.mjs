// Positions, locations and texts of the language-server protocol, as the
// companion's code tools read and show them. No I/O.
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { HOME_DIR } from "./viewer-env.mjs";

/** @param {string} p */
export function pathToUri(p) {
  return pathToFileURL(p).href;
}

/** @param {unknown} uri */
export function fileUriToPath(uri) {
  const text = String(uri ?? "");
  if (!text.startsWith("file://")) return text;
  try {
    return fileURLToPath(text);
  } catch {
    const rest = text.slice("file://".length);
    try {
      return decodeURIComponent(rest);
    } catch {
      return rest;
    }
  }
}

/**
 * Path relative to root when inside it, else the path with the home folder shown as "~".
 * @param {string} root
 * @param {string} p
 */
export function formatDisplayPath(root, p) {
  const rel = path.relative(root, p);
  if (!rel.startsWith("..") && !path.isAbsolute(rel)) return rel;
  return HOME_DIR ? p.replace(HOME_DIR, "~") : p;
}

/** @param {string} text */
function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/** @param {unknown} v */
function numberOrNull(v) {
  if (typeof v === "number") return Number.isFinite(v) ? v : null;
  if (typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v))) return Number(v);
  return null;
}

/** @param {string} line */
function firstNonBlankColumn(line) {
  const m = /\S/.exec(line);
  return m ? m.index : 0;
}

/**
 * 0-based {line0, char0} of a query: the symbol hint on or nearest to the
 * wanted line when given, else the given column, else the line's first
 * non-blank column.
 * @param {unknown} content
 * @param {unknown} line 1-based
 * @param {unknown} column 1-based
 * @param {unknown} symbol
 * @returns {{ line0: number, char0: number }}
 */
export function resolvePositionInContent(content, line, column, symbol) {
  const lines = String(content ?? "").split("\n");
  const requested = numberOrNull(line);
  const lineNumber = requested !== null && Math.trunc(requested) !== 0 ? Math.trunc(requested) : 1;
  const wanted = Math.min(Math.max(lineNumber - 1, 0), lines.length - 1);

  const hint = typeof symbol === "string" ? symbol.trim() : "";
  if (hint !== "") {
    const escaped = escapeRegExp(hint);
    const pattern = /^[\p{L}\p{N}_]+$/u.test(hint)
      ? new RegExp(`(?<![\\p{L}\\p{N}_])${escaped}(?![\\p{L}\\p{N}_])`, "u")
      : new RegExp(`(?<![\\p{L}\\p{N}_$])${escaped}(?![\\p{L}\\p{N}_$])`, "u");
    /** @type {{ line0: number, char0: number } | null} */
    let best = null;
    lines.forEach((text, index) => {
      const m = pattern.exec(text);
      if (!m) return;
      if (best === null || Math.abs(index - wanted) < Math.abs(best.line0 - wanted))
        best = { line0: index, char0: m.index };
    });
    if (best) return best;
    const plain = lines.findIndex((text) => text.includes(hint));
    if (plain >= 0) return { line0: plain, char0: lines[plain].indexOf(hint) };
  }

  const text = lines[wanted];
  const col = numberOrNull(column);
  if (col !== null)
    return { line0: wanted, char0: Math.min(Math.max(Math.trunc(col) - 1, 0), text.length) };
  return { line0: wanted, char0: firstNonBlankColumn(text) };
}

/**
 * @typedef {{ line: number, character: number }} LspPosition
 * @typedef {{ start: LspPosition, end: LspPosition }} LspRange
 * @typedef {{ uri: string, range: LspRange }} LspLocation
 */

/**
 * Location and LocationLink results as a list of {uri, range}.
 * @param {any} raw
 * @returns {LspLocation[]}
 */
export function normalizeLocations(raw) {
  if (raw == null) return [];
  const items = Array.isArray(raw) ? raw : [raw];
  const out = [];
  for (const item of items) {
    if (!item || typeof item !== "object") continue;
    if (item.uri && item.range) out.push(item);
    else if (item.targetUri && (item.targetSelectionRange || item.targetRange)) {
      out.push({ uri: item.targetUri, range: item.targetSelectionRange || item.targetRange });
    }
  }
  return out;
}

/** @param {any} hover */
export function extractHoverText(hover) {
  if (!hover || hover.contents == null) return "";
  const contents = hover.contents;
  if (typeof contents === "string") return contents.trim();
  if (Array.isArray(contents)) {
    return contents
      .map((part) =>
        typeof part === "string" ? part : part && typeof part.value === "string" ? part.value : "",
      )
      .filter((part) => part.trim() !== "")
      .join("\n\n")
      .trim();
  }
  if (typeof contents === "object" && typeof contents.value === "string")
    return contents.value.trim();
  return "";
}
