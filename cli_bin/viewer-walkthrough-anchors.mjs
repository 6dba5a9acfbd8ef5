// Branch anchors: each route of a fork points at the line where it diverges,
// found from the code snippet the agent gave ("match"), within the fork
// step's range or just beside it (then the range widens to include it).
import fs from "node:fs";
import {
  MSG,
  hasOwn,
  isObject,
  asText,
  finiteNumber,
  roundHalfUp,
  resolveStepFile,
  cutCodePoints,
} from "./viewer-walkthrough-values.mjs";

export const MAX_MATCH_LENGTH = 60;
export const ANCHOR_SEARCH_RADIUS = 10;

function compactWithMap(text) {
  let compact = "";
  const map = [];
  for (let i = 0; i < text.length; i++) {
    if (!/\s/.test(text[i])) {
      compact += text[i];
      map.push(i);
    }
  }
  return { compact, map };
}

/** The needle itself when the line contains it, else null. */
export function matchExactInLine(line, needle) {
  return line.includes(needle) ? needle : null;
}

/** The line's own text spanning the needle when both match with white space removed, else null. */
export function matchWhitespaceInsensitiveInLine(line, needle) {
  const compactNeedle = needle.replace(/\s/g, "");
  if (compactNeedle === "") return null;
  const { compact, map } = compactWithMap(line);
  const at = compact.indexOf(compactNeedle);
  if (at < 0) return null;
  const start = map[at];
  const end = map[at + compactNeedle.length - 1];
  return cutCodePoints(line.slice(start, end + 1), MAX_MATCH_LENGTH);
}

/** Hits {line, text} over 1-based inclusive windows [lo, hi]: exact hits first, else spacing-insensitive ones. */
export function findMatchHitsInWindows(lines, windows, needle) {
  for (const matcher of [matchExactInLine, matchWhitespaceInsensitiveInLine]) {
    const hits = [];
    for (const [lo, hi] of windows) {
      for (let line = lo; line <= hi; line++) {
        const text = matcher(lines[line - 1] ?? "", needle);
        if (text !== null) hits.push({ line, text });
      }
    }
    if (hits.length > 0) return hits;
  }
  return [];
}

function applyAnchorHit(branch, hit) {
  branch.line = hit.line;
  branch.match = hit.text;
  if (hasOwn(branch, "endLine")) {
    const end = finiteNumber(branch.endLine);
    if (end === null || end < hit.line) branch.endLine = hit.line;
  }
}

function readLinesCached(cache, file) {
  if (!cache.has(file)) {
    try {
      cache.set(file, fs.readFileSync(file, "utf8").split(/\r?\n/));
    } catch {
      cache.set(file, null);
    }
  }
  return cache.get(file);
}

/**
 * Finds the line of each branch's "match" snippet within its fork step's
 * range, or just beside it (widening the range). Mutates the branches of
 * rawSteps and the ranges of baseSteps; answers {autoFixes, warnings}.
 */
export function locateBranchAnchors(rawSteps, baseSteps, projectRoot) {
  const autoFixes = [];
  const warnings = [];
  const fileCache = new Map();
  if (!Array.isArray(rawSteps)) return { autoFixes, warnings };

  rawSteps.forEach((step, index) => {
    const n = index + 1;
    const base = baseSteps[index];
    if (!isObject(step) || !base || !Array.isArray(step.branches) || step.branches.length < 2)
      return;
    const branches = step.branches.filter(isObject);
    if (!branches.some((b) => b.match != null)) return;

    const lines = readLinesCached(
      fileCache,
      resolveStepFile(projectRoot, asText(step.file).trim()),
    );
    if (!lines) {
      warnings.push(MSG.W4(n, base.file));
      for (const b of branches) if (b.line == null) delete b.match;
      return;
    }
    const lineCount = lines.length;

    step.branches.forEach((branch, bIndex) => {
      if (!isObject(branch) || branch.match == null) return;
      const k = bIndex + 1;
      const A = base.startLine;
      const B = base.endLine;
      const matchText = asText(branch.match).trim();
      if (matchText === "") {
        delete branch.match;
        return;
      }
      const matchLines = matchText.split("\n");
      const firstLine = cutCodePoints(matchLines[0].trim(), MAX_MATCH_LENGTH);
      if (matchLines.length > 1) warnings.push(MSG.W5(n, k, firstLine));
      const needle = firstLine;
      if (needle === "") {
        delete branch.match;
        return;
      }
      const agentLineRaw = finiteNumber(branch.line);
      const agentLine = agentLineRaw === null ? null : roundHalfUp(agentLineRaw);

      if (A <= lineCount) {
        const lo = Math.max(1, Math.min(lineCount, A));
        const hi = Math.max(lo, Math.min(lineCount, B));
        const hits = findMatchHitsInWindows(lines, [[lo, hi]], needle);
        if (hits.length > 0) {
          let chosen = hits[0];
          if (agentLine !== null) {
            for (const hit of hits) {
              if (Math.abs(hit.line - agentLine) < Math.abs(chosen.line - agentLine)) chosen = hit;
            }
          }
          applyAnchorHit(branch, chosen);
          return;
        }
      }

      const windows = [];
      const upper = [Math.max(1, A - ANCHOR_SEARCH_RADIUS), Math.min(lineCount, A - 1)];
      const lower = [Math.max(1, B + 1), Math.min(lineCount, B + ANCHOR_SEARCH_RADIUS)];
      if (upper[0] <= upper[1]) windows.push(upper);
      if (lower[0] <= lower[1]) windows.push(lower);
      const nearby = findMatchHitsInWindows(lines, windows, needle);
      if (nearby.length > 0) {
        const distance = (line) => (line < A ? A - line : line - B);
        let chosen = nearby[0];
        for (const hit of nearby) if (distance(hit.line) < distance(chosen.line)) chosen = hit;
        base.startLine = Math.min(A, chosen.line);
        base.endLine = Math.max(B, chosen.line);
        applyAnchorHit(branch, chosen);
        autoFixes.push(MSG.F1(n, A, B, base.startLine, base.endLine, k, needle, chosen.line));
        return;
      }

      if (agentLine !== null && agentLine >= A && agentLine <= B) {
        branch.line = agentLine;
        delete branch.match;
        autoFixes.push(MSG.F2(n, k, needle, A, B, agentLine));
      } else {
        delete branch.line;
        delete branch.endLine;
        delete branch.match;
        warnings.push(MSG.W6(n, k, needle, A, B));
      }
    });
  });
  return { autoFixes, warnings };
}
