// What every phase of the walkthrough compiler shares: the texts it reports
// to the agent and the helpers that read the agent's loosely typed values.
import path from "node:path";
import { expandHome } from "./viewer-env.mjs";

/** Longest step id; longer ones are cut. */
export const MAX_ID_LENGTH = 40;

// Messages the compiler reports; {name} marks an inserted value.
export const MSG = {
  E1: () => "steps must be a non-empty array",
  E2: (n) => `Step ${n} is missing 'file'`,
  E3: (status) => `Dev server rejected walkthrough (${status})`,
  W1: (p) => `${p}: forks nested deeper than 2 levels are hard to follow.`,
  W2: (p, b) => `${p} branch ${b}: both steps and targetId given; using steps.`,
  W3: (p, b) => `${p} branch ${b}: steps array is empty.`,
  W4: (n, file) => `Step ${n}: could not read "${file}" to locate branch match anchors.`,
  W5: (n, k, first) => `Step ${n} branch ${k}: multiline match truncated to first line "${first}".`,
  F1: (n, oa, ob, a, b, k, needle, line) =>
    `Step ${n}: range expanded L${oa}–${ob} → L${a}–${b} so branch ${k} match "${needle}" (L${line}) is inside.`,
  F2: (n, k, needle, a, b, line) =>
    `Step ${n} branch ${k}: match "${needle}" not found near L${a}–${b}; kept explicit line L${line}.`,
  W6: (n, k, needle, a, b) =>
    `Step ${n} branch ${k}: match "${needle}" not found near L${a}–${b}; shown in the bottom signpost only.`,
  W7: (i, raw, cleaned) => `Step ${i}: id "${raw}" sanitized to "${cleaned}".`,
  W8: (i, raw) => `Step ${i}: id "${raw}" invalid → replaced with "s${i}".`,
  W9: (i, name, id, first) =>
    `Step ${i}: duplicate id "${name}" renamed to "${id}" (references resolve to Step ${first}).`,
  W10: (i, id, t) => `Step ${i} "${id}": branch targetId "${t}" not found → branch removed.`,
  W11: (i, id, t) => `Step ${i} "${id}": branch targetId "${t}" points to itself → branch removed.`,
  W12: (i, id, t) => `Step ${i} "${id}": duplicate branch targetId "${t}" → duplicate removed.`,
  W13: (i, id, count) => `Step ${i} "${id}": ${count} branches exceed max 3 → kept first 3.`,
  W14: (i, id) => `Step ${i} "${id}": all branches invalid → falls through sequentially.`,
  W15: (i, id, v) => `Step ${i} "${id}": nextId "${v}" not found → falls through sequentially.`,
  W16: (i, id, v) =>
    `Step ${i} "${id}": nextId "${v}" points to itself → falls through sequentially.`,
  W17: (i, id, next, linked) =>
    `Step ${i} "${id}": missing merge nextId before branch "${next}" → auto-linked to "${linked}".`,
  W18: (i, id, next) =>
    `Step ${i} "${id}": missing merge nextId before branch "${next}" and no downstream merge found → marked as terminal.`,
  W19: (i, id, label, target) =>
    `Step ${i} "${id}": cycle back-edge on branch "${label}" → "${target}" removed.`,
  W20: (i, id, target) =>
    `Step ${i} "${id}": cycle back-edge to "${target}" → step marked as terminal.`,
  W21: (i, id) => `Step ${i} "${id}": unreachable from Step 1 → listed under unconnected steps.`,
  W22: (i, id, label, raw, a, b) =>
    `Step ${i} "${id}": branch "${label}" anchor line ${raw} is outside [${a}, ${b}] → anchor ignored.`,
  S1: (title, count, folder) =>
    `Walkthrough "${title}" (${count} steps) is now open in Vantle [${folder}]:`,
  S2: (title, count, forks, folder) =>
    `Walkthrough "${title}" (${count} steps${forks}) is now open in Vantle [${folder}]:`,
  S3: (file) => `Saved to ${file}.`,
  S4: () => "ℹ Auto-fixes:",
  S5: () => "⚠ Graph warnings:",
  S6: (text) => `  - ${text}`,
};

/**
 * @param {unknown} obj
 * @param {string} key
 */
export const hasOwn = (obj, key) =>
  obj != null && typeof obj === "object" && Object.prototype.hasOwnProperty.call(obj, key);
/**
 * @param {unknown} v
 * @returns {v is Record<string, any>}
 */
export const isObject = (v) => v != null && typeof v === "object" && !Array.isArray(v);
/** @param {unknown} v */
export const asText = (v) => (v == null ? "" : String(v));

/**
 * A finite number from a number or a numeric text; null otherwise.
 * @param {unknown} v
 */
export function finiteNumber(v) {
  if (typeof v === "number") return Number.isFinite(v) ? v : null;
  if (typeof v === "string" && v.trim() !== "") {
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/**
 * Rounds halves up.
 * @param {number} n
 */
export const roundHalfUp = (n) => Math.floor(n + 0.5);

/**
 * The rounded numeric value of a line field, or null when it is not a usable number.
 * @param {unknown} v
 */
export function lineValue(v) {
  const n = v === null || v === undefined || typeof v === "boolean" ? null : finiteNumber(v);
  return n === null ? null : roundHalfUp(n);
}

/**
 * The first maxLen characters of the text, counted in code points so that a
 * character outside the Basic Multilingual Plane is never split in half (a
 * lone surrogate makes the tour unreadable JSON for the window).
 * @param {string} text
 * @param {number} maxLen
 */
export function cutCodePoints(text, maxLen) {
  const points = Array.from(text);
  return points.length <= maxLen ? text : points.slice(0, maxLen).join("");
}

/**
 * The trimmed text, cut to maxLen characters with a final "…" when longer.
 * @param {unknown} raw
 * @param {number} maxLen
 */
export function truncateEllipsis(raw, maxLen) {
  const text = asText(raw).trim();
  if (Array.from(text).length <= maxLen) return text;
  return cutCodePoints(text, Math.max(1, maxLen - 1)) + "…";
}

/**
 * A step's file as an absolute path: "~" expanded, relative paths taken from the project.
 * @param {string} projectRoot
 * @param {string} file
 */
export function resolveStepFile(projectRoot, file) {
  const expanded = expandHome(file);
  return path.isAbsolute(expanded) ? path.normalize(expanded) : path.resolve(projectRoot, expanded);
}
