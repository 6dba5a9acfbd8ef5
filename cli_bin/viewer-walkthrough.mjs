// Walkthrough compiler: turns an agent's loosely written steps into a clean
// tour document (flattened routes, anchored branches, a valid step graph) and
// reports in plain text what it repaired and what it had to drop.
import fs from "node:fs";
import path from "node:path";
import crypto from "node:crypto";
import { expandHome, resolveUserPath, errorMessage } from "./viewer-env.mjs";
import { deliverWalkthroughToViewer } from "./viewer-ipc.mjs";

export const DEFAULT_TOUR_TITLE = "代码导读";
export const MAX_LABEL_LENGTH = 24;
export const MAX_SUMMARY_LENGTH = 60;
export const MAX_MATCH_LENGTH = 60;
export const MAX_ID_LENGTH = 40;
export const MAX_BRANCHES = 3;
export const MAX_INLINE_DEPTH = 2;
export const ANCHOR_SEARCH_RADIUS = 10;
const TOUR_ID_RANDOM_CHARS = 5;
const TOUR_ID_ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";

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

// ---------------------------------------------------------------------------
// Small value helpers

const hasOwn = (obj, key) =>
  obj != null && typeof obj === "object" && Object.prototype.hasOwnProperty.call(obj, key);
const isObject = (v) => v != null && typeof v === "object" && !Array.isArray(v);
const asText = (v) => (v == null ? "" : String(v));

/** A finite number from a number or a numeric text; null otherwise. */
function finiteNumber(v) {
  if (typeof v === "number") return Number.isFinite(v) ? v : null;
  if (typeof v === "string" && v.trim() !== "") {
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/** Rounds halves up. */
const roundHalfUp = (n) => Math.floor(n + 0.5);

/** The rounded numeric value of a line field, or null when it is not a usable number. */
function lineValue(v) {
  const n = v === null || v === undefined || typeof v === "boolean" ? null : finiteNumber(v);
  return n === null ? null : roundHalfUp(n);
}

export function truncateEllipsis(raw, maxLen) {
  const text = asText(raw).trim();
  if (text.length <= maxLen) return text;
  return text.slice(0, Math.max(1, maxLen - 1)) + "…";
}

export function normalizeStepToneValue(raw) {
  const tone = asText(raw).trim().toLowerCase();
  if (["issue", "bug", "error", "problem", "red"].includes(tone)) return "issue";
  if (["optimize", "warn", "warning", "perf", "yellow"].includes(tone)) return "optimize";
  return "explain";
}

function resolveStepFile(projectRoot, file) {
  const expanded = expandHome(file);
  return path.isAbsolute(expanded) ? path.normalize(expanded) : path.resolve(projectRoot, expanded);
}

function storedFilePath(projectRoot, absFile) {
  const rel = path.relative(projectRoot, absFile);
  if (rel.startsWith("..") || path.isAbsolute(rel)) return absFile;
  return rel.split(path.sep).join("/");
}

// ---------------------------------------------------------------------------
// Inline routes

function inlineStepId(step, stepPath) {
  const own = isObject(step) ? asText(step.id).trim() : "";
  return own !== "" ? own : `_${stepPath}`;
}

function hasInlineRoutes(step) {
  return (
    isObject(step) &&
    Array.isArray(step.branches) &&
    step.branches.some((b) => isObject(b) && Array.isArray(b.steps))
  );
}

/**
 * Flattens routes written inline under branches into one list of steps with
 * ids and links: each fork is followed by the steps of its routes, route by
 * route, and a route's last step links to the step after the fork.
 */
export function expandInlineBranches(rawSteps) {
  if (!Array.isArray(rawSteps) || rawSteps.length === 0 || !rawSteps.some(hasInlineRoutes)) {
    return { steps: rawSteps, warnings: [] };
  }
  const out = [];
  const warnings = [];

  // inheritedMerge: undefined = the list has none; null = explicit end; text = step id.
  const walk = (list, prefix, inheritedMerge, depth) => {
    list.forEach((rawStep, index) => {
      const step = isObject(rawStep) ? rawStep : {};
      const k = index + 1;
      const stepPath = `${prefix}s${k}`;
      const id = inlineStepId(step, stepPath);
      const isLast = k === list.length;
      const mergeTarget = isLast ? inheritedMerge : inlineStepId(list[k], `${prefix}s${k + 1}`);

      if (hasInlineRoutes(step)) {
        if (
          depth >= MAX_INLINE_DEPTH &&
          step.branches.some((b) => isObject(b) && Array.isArray(b.steps) && b.steps.length > 0)
        ) {
          warnings.push(MSG.W1(stepPath));
        }
        const routes = [];
        const branches = step.branches.map((rawBranch, bIndex) => {
          if (!isObject(rawBranch)) return rawBranch;
          const b = bIndex + 1;
          const { steps: routeSteps, ends, ...branch } = rawBranch;
          if (Array.isArray(routeSteps) && routeSteps.length > 0) {
            if (hasOwn(rawBranch, "targetId")) warnings.push(MSG.W2(stepPath, b));
            const routePrefix = `${stepPath}_b${b}_`;
            branch.targetId = inlineStepId(routeSteps[0], `${routePrefix}s1`);
            routes.push({
              steps: routeSteps,
              prefix: routePrefix,
              merge: ends === true ? null : (mergeTarget ?? null),
            });
          } else if (Array.isArray(routeSteps)) {
            warnings.push(MSG.W3(stepPath, b));
          }
          return branch;
        });
        const { branches: _dropped, ...rest } = step;
        out.push({ ...rest, id, branches });
        for (const route of routes) walk(route.steps, route.prefix, route.merge, depth + 1);
        return;
      }

      const emitted = { ...step, id };
      const hasBranches = Array.isArray(step.branches) && step.branches.length > 0;
      if (isLast && inheritedMerge !== undefined && !hasOwn(step, "nextId") && !hasBranches) {
        emitted.nextId = inheritedMerge;
      }
      out.push(emitted);
    });
  };
  walk(rawSteps, "", undefined, 0);
  return { steps: out, warnings };
}

// ---------------------------------------------------------------------------
// Branch anchors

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
  return line.slice(start, end + 1).slice(0, MAX_MATCH_LENGTH);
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
      const firstLine = matchLines[0].trim().slice(0, MAX_MATCH_LENGTH);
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

// ---------------------------------------------------------------------------
// Step graph

/**
 * Gives every step a unique id, drops broken or duplicate links, repairs
 * routes that would fall into another route, and cuts cycles. Answers
 * {steps, warnings}; in linear form the base steps come back unchanged.
 */
export function normalizeTourStepsGraph(rawSteps, baseSteps) {
  const raw = Array.isArray(rawSteps) ? rawSteps.map((s) => (isObject(s) ? s : {})) : [];
  const n = raw.length;
  const warnings = [];
  const isGraphInput = raw.some(
    (s) =>
      hasOwn(s, "id") ||
      (Array.isArray(s.branches) && s.branches.length > 0) ||
      hasOwn(s, "nextId"),
  );
  if (!isGraphInput) return { steps: baseSteps, warnings };

  // Ids.
  const ids = new Array(n);
  const explicit = new Array(n).fill(false);
  const byName = new Map();
  for (let i = 0; i < n; i++) {
    const pos = i + 1;
    const rawId = raw[i].id;
    let name;
    if (rawId === undefined || rawId === null || rawId === "") {
      name = `s${pos}`;
    } else {
      explicit[i] = true;
      const rawText = String(rawId);
      const cleaned = rawText.replace(/[^A-Za-z0-9_-]/g, "").slice(0, MAX_ID_LENGTH);
      if (cleaned === rawText) name = cleaned;
      else if (cleaned === "") {
        warnings.push(MSG.W8(pos, rawText));
        name = `s${pos}`;
      } else {
        warnings.push(MSG.W7(pos, rawText, cleaned));
        name = cleaned;
      }
    }
    let id = name;
    if (byName.has(name)) {
      id = `${name}-${pos}`;
      for (let c = 2; byName.has(id); c++) id = `${name}-${pos}-${c}`;
      if (explicit[i]) warnings.push(MSG.W9(pos, name, id, byName.get(name) + 1));
    }
    byName.set(id, i);
    ids[i] = id;
  }
  const resolve = (value) => {
    const key = asText(value).trim();
    return byName.has(key) ? byName.get(key) : -1;
  };

  // Branches and links.
  const branchesOf = new Array(n);
  const ends = new Array(n).fill(false);
  const nextOf = new Array(n).fill(-1);
  const forkTargets = new Set();
  for (let i = 0; i < n; i++) {
    const pos = i + 1;
    const step = raw[i];
    const kept = [];
    if (Array.isArray(step.branches) && step.branches.length > 0) {
      for (const rawBranch of step.branches) {
        const branch = isObject(rawBranch) ? rawBranch : {};
        const targetText = asText(branch.targetId).trim();
        const target = resolve(targetText);
        if (target < 0) warnings.push(MSG.W10(pos, ids[i], targetText));
        else if (target === i) warnings.push(MSG.W11(pos, ids[i], targetText));
        else if (kept.some((b) => b.target === target))
          warnings.push(MSG.W12(pos, ids[i], targetText));
        else {
          const labelText = asText(branch.label).trim();
          const summaryText = asText(branch.summary).trim();
          kept.push({
            target,
            label: truncateEllipsis(labelText !== "" ? labelText : ids[target], MAX_LABEL_LENGTH),
            summary:
              summaryText !== "" ? truncateEllipsis(summaryText, MAX_SUMMARY_LENGTH) : undefined,
            rawLine: branch.line,
            rawEndLine: branch.endLine,
            rawMatch: branch.match,
          });
        }
      }
      if (kept.length > MAX_BRANCHES) {
        warnings.push(MSG.W13(pos, ids[i], kept.length));
        kept.length = MAX_BRANCHES;
      }
      if (kept.length === 0) warnings.push(MSG.W14(pos, ids[i]));
      if (kept.length >= 2) for (const b of kept) forkTargets.add(b.target);
    }
    branchesOf[i] = kept;

    if (hasOwn(step, "nextId")) {
      if (step.nextId === null) ends[i] = true;
      else {
        const valueText = asText(step.nextId).trim();
        const target = resolve(valueText);
        if (target < 0) warnings.push(MSG.W15(pos, ids[i], valueText));
        else if (target === i) warnings.push(MSG.W16(pos, ids[i], valueText));
        else nextOf[i] = target;
      }
    }
  }

  // Successors. link: -1 none, else a step index; linkKind: 'implicit', 'linked' or 'end'.
  const link = new Array(n).fill(-1);
  const linkKind = new Array(n).fill("end");
  const terminal = new Array(n).fill(false);
  for (let i = 0; i < n; i++) {
    if (branchesOf[i].length > 0) continue;
    if (ends[i]) continue;
    if (nextOf[i] >= 0) {
      link[i] = nextOf[i];
      linkKind[i] = "linked";
      continue;
    }
    if (i + 1 >= n) continue;
    if (forkTargets.has(i + 1)) {
      let merge = -1;
      for (let j = i + 1; j < n; j++) {
        if (nextOf[j] > i) {
          merge = nextOf[j];
          break;
        }
      }
      if (merge >= 0) {
        link[i] = merge;
        linkKind[i] = "linked";
        warnings.push(MSG.W17(i + 1, ids[i], ids[i + 1], ids[merge]));
      } else {
        terminal[i] = true;
        warnings.push(MSG.W18(i + 1, ids[i], ids[i + 1]));
      }
      continue;
    }
    link[i] = i + 1;
    linkKind[i] = "implicit";
  }

  // Cycles: depth-first from step 1, branches in order.
  const visited = new Array(n).fill(false);
  const onPath = new Array(n).fill(false);
  const cut = new Array(n).fill(false);
  const lostBranches = new Array(n).fill(false);
  if (n > 0) {
    const successorsOf = (i) =>
      branchesOf[i].length > 0 ? branchesOf[i].map((b) => b.target) : link[i] >= 0 ? [link[i]] : [];
    const stack = [{ node: 0, next: 0 }];
    visited[0] = true;
    onPath[0] = true;
    while (stack.length > 0) {
      const frame = stack[stack.length - 1];
      const i = frame.node;
      if (branchesOf[i].length > 0) {
        if (frame.next >= branchesOf[i].length) {
          onPath[i] = false;
          stack.pop();
          continue;
        }
        const branch = branchesOf[i][frame.next];
        if (onPath[branch.target]) {
          warnings.push(MSG.W19(i + 1, ids[i], branch.label, ids[branch.target]));
          branchesOf[i].splice(frame.next, 1);
          if (branchesOf[i].length === 0) lostBranches[i] = true;
          continue;
        }
        frame.next++;
        if (!visited[branch.target]) {
          visited[branch.target] = true;
          onPath[branch.target] = true;
          stack.push({ node: branch.target, next: 0 });
        }
        continue;
      }
      const succ = successorsOf(i);
      if (frame.next >= succ.length) {
        onPath[i] = false;
        stack.pop();
        continue;
      }
      frame.next++;
      const target = succ[0];
      if (onPath[target]) {
        warnings.push(MSG.W20(i + 1, ids[i], ids[target]));
        cut[i] = true;
        link[i] = -1;
        continue;
      }
      if (!visited[target]) {
        visited[target] = true;
        onPath[target] = true;
        stack.push({ node: target, next: 0 });
      }
    }
    for (let i = 0; i < n; i++) if (!visited[i]) warnings.push(MSG.W21(i + 1, ids[i]));
  }

  // Output.
  const linkedTo = new Array(n).fill(false);
  for (let i = 0; i < n; i++) {
    for (const b of branchesOf[i]) linkedTo[b.target] = true;
    if (branchesOf[i].length === 0 && !cut[i] && linkKind[i] === "linked" && link[i] >= 0)
      linkedTo[link[i]] = true;
  }
  const steps = [];
  for (let i = 0; i < n; i++) {
    const base = baseSteps[i];
    const out = {};
    if (explicit[i] || linkedTo[i]) out.id = ids[i];
    Object.assign(out, base);
    const kept = branchesOf[i];
    if (kept.length > 0) {
      const isFork = kept.length >= 2;
      out.branches = kept.map((b) => {
        const branch = { label: b.label, targetId: ids[b.target] };
        if (b.summary !== undefined) branch.summary = b.summary;
        if (isFork && b.rawLine !== undefined && b.rawLine !== null) {
          const anchor = lineValue(b.rawLine);
          if (anchor === null || anchor < base.startLine || anchor > base.endLine) {
            warnings.push(
              MSG.W22(i + 1, ids[i], b.label, asText(b.rawLine), base.startLine, base.endLine),
            );
          } else {
            branch.line = anchor;
            if (b.rawEndLine !== undefined && b.rawEndLine !== null) {
              const end = lineValue(b.rawEndLine) ?? anchor;
              branch.endLine = Math.min(base.endLine, Math.max(anchor, end));
            }
            if (typeof b.rawMatch === "string" && b.rawMatch !== "")
              branch.match = b.rawMatch.slice(0, MAX_MATCH_LENGTH);
          }
        }
        return branch;
      });
    } else if (ends[i] || terminal[i] || cut[i] || lostBranches[i]) {
      // A step whose every branch closed a cycle ends too: falling through to
      // the next listed step could reopen one.
      out.nextId = null;
    } else if (linkKind[i] === "linked") {
      out.nextId = ids[link[i]];
    }
    steps.push(out);
  }
  return { steps, warnings };
}

// ---------------------------------------------------------------------------
// Summary metadata

function successorsOfTourStep(steps, index, idIndex) {
  const step = steps[index];
  if (Array.isArray(step.branches) && step.branches.length > 0) {
    return step.branches.map((b) => idIndex.get(b.targetId)).filter((t) => t !== undefined);
  }
  if (hasOwn(step, "nextId")) {
    if (step.nextId === null) return [];
    const t = idIndex.get(step.nextId);
    return t === undefined ? [] : [t];
  }
  return index + 1 < steps.length ? [index + 1] : [];
}

/**
 * In-degrees, fork count and route membership of the steps reachable from the
 * first one, by the successor rule of the tour document.
 */
export function computeTourGraphMeta(steps) {
  const n = steps.length;
  const idIndex = new Map();
  steps.forEach((s, i) => {
    if (typeof s.id === "string" && !idIndex.has(s.id)) idIndex.set(s.id, i);
  });
  const succ = steps.map((_, i) => successorsOfTourStep(steps, i, idIndex));
  const reachable = new Array(n).fill(false);
  if (n > 0) {
    const queue = [0];
    reachable[0] = true;
    while (queue.length > 0) {
      const i = queue.shift();
      for (const t of succ[i]) {
        if (!reachable[t]) {
          reachable[t] = true;
          queue.push(t);
        }
      }
    }
  }
  const inDegree = new Array(n).fill(0);
  for (let i = 0; i < n; i++) {
    if (!reachable[i]) continue;
    for (const t of new Set(succ[i])) inDegree[t]++;
  }

  // Topological order, smallest-numbered ready step first.
  const remaining = inDegree.slice();
  const order = [];
  const ready = [];
  for (let i = 0; i < n; i++) if (reachable[i] && remaining[i] === 0) ready.push(i);
  while (ready.length > 0) {
    ready.sort((a, b) => a - b);
    const i = ready.shift();
    order.push(i);
    for (const t of new Set(succ[i])) {
      remaining[t]--;
      if (remaining[t] === 0) ready.push(t);
    }
  }

  let forkCount = 0;
  const routeOf = new Array(n).fill(null);
  for (const f of order) {
    const branches = steps[f].branches;
    if (!Array.isArray(branches) || branches.length < 2) continue;
    forkCount++;
    const collectedBy = new Map();
    branches.forEach((branch, bIndex) => {
      const start = idIndex.get(branch.targetId);
      if (start === undefined || start === f) return;
      const seen = new Set([start]);
      const queue = [start];
      while (queue.length > 0) {
        const i = queue.shift();
        for (const t of succ[i]) {
          if (t !== f && !seen.has(t)) {
            seen.add(t);
            queue.push(t);
          }
        }
      }
      for (const i of seen) {
        if (!collectedBy.has(i)) collectedBy.set(i, []);
        collectedBy.get(i).push(bIndex);
      }
    });
    for (const [i, byBranches] of collectedBy) {
      if (byBranches.length !== 1) continue;
      const b = byBranches[0];
      routeOf[i] = { fork: f, route: Math.min(b + 1, MAX_BRANCHES), label: branches[b].label };
    }
  }
  return { inDegree, forkCount, routeOf, reachable };
}

// ---------------------------------------------------------------------------
// Compilation and summary

function buildBaseStep(projectRoot, rawStep, n) {
  const step = isObject(rawStep) ? rawStep : {};
  const file = asText(step.file).trim();
  if (file === "") throw new Error(MSG.E2(n));
  const startValue = lineValue(step.startLine);
  const startLine = Math.max(1, startValue === null || startValue === 0 ? 1 : startValue);
  const endValue = lineValue(step.endLine);
  const endLine = Math.max(startLine, endValue === null || endValue === 0 ? startLine : endValue);
  const base = {
    file: storedFilePath(projectRoot, resolveStepFile(projectRoot, file)),
    startLine,
    endLine,
    tone: normalizeStepToneValue(step.tone),
  };
  if (step.title) base.title = String(step.title).trim();
  base.explanation = asText(step.explanation).trim();
  return base;
}

/**
 * Compiles the tool's steps into tour steps. Throws E2 for a step without a
 * file; everything else is repaired and reported in autoFixes and warnings.
 */
export function compileWalkthroughSteps(projectRoot, rawInputSteps) {
  const input = Array.isArray(rawInputSteps) ? structuredClone(rawInputSteps) : [];
  const expanded = expandInlineBranches(input);
  const flat = Array.isArray(expanded.steps) ? expanded.steps : [];
  const baseSteps = flat.map((s, i) => buildBaseStep(projectRoot, s, i + 1));
  const anchors = locateBranchAnchors(flat, baseSteps, projectRoot);
  const graph = normalizeTourStepsGraph(flat, baseSteps);
  const isGraph = flat.some(
    (s) =>
      isObject(s) && ((Array.isArray(s.branches) && s.branches.length > 0) || hasOwn(s, "nextId")),
  );
  const meta = computeTourGraphMeta(graph.steps);
  return {
    steps: graph.steps,
    autoFixes: anchors.autoFixes,
    warnings: [...expanded.warnings, ...anchors.warnings, ...graph.warnings],
    isGraph,
    forkCount: meta.forkCount,
    inDegree: meta.inDegree,
    routeOf: meta.routeOf,
  };
}

function stepLocation(step) {
  return `[${step.tone}] ${step.file}:${step.startLine}-${step.endLine}`;
}

/** The plain-text answer of the walkthrough tool. */
export function formatWalkthroughSummary(
  title,
  deliveredRoot,
  tour,
  meta,
  autoFixes = [],
  warnings = [],
) {
  const steps = tour.steps;
  const lines = [];
  const savedTo = path.join(deliveredRoot, ".viewer", "tours", `${tour.id}.json`);
  const fixBlock = autoFixes.length > 0 ? [MSG.S4(), ...autoFixes.map(MSG.S6)] : [];
  const warnBlock = warnings.length > 0 ? [MSG.S5(), ...warnings.map(MSG.S6)] : [];

  if (!meta.isGraph) {
    lines.push(MSG.S1(title, steps.length, deliveredRoot));
    steps.forEach((step, i) => {
      lines.push(`  ${i + 1}. ${stepLocation(step)}${step.title ? ` (${step.title})` : ""}`);
    });
    lines.push(MSG.S3(savedTo));
    if (fixBlock.length > 0) lines.push("", ...fixBlock);
    lines.push(...warnBlock);
    return lines.join("\n");
  }

  const forks =
    meta.forkCount > 0 ? ` · ${meta.forkCount} ${meta.forkCount === 1 ? "fork" : "forks"}` : "";
  lines.push(MSG.S2(title, steps.length, forks, deliveredRoot));
  steps.forEach((step, i) => {
    const isFork = Array.isArray(step.branches) && step.branches.length >= 2;
    const route = meta.routeOf?.[i];
    let line = ` ${String(i + 1).padStart(2)}.`;
    line += !isFork && route ? `   (${route.route}) ` : " ";
    line += stepLocation(step);
    if (isFork) {
      const parts = step.branches.map(
        (b, bIndex) => `${bIndex + 1} "${b.label}"${b.line !== undefined ? ` @L${b.line}` : ""}`,
      );
      line += `  ⑂ ${parts.join(" | ")}`;
    } else {
      if ((meta.inDegree?.[i] ?? 0) >= 2) line += "  ⇢ merge";
      if (step.title) line += `  ${step.title}`;
    }
    lines.push(line);
  });
  lines.push(MSG.S3(savedTo));
  if (fixBlock.length > 0 || warnBlock.length > 0) lines.push("", ...fixBlock, ...warnBlock);
  return lines.join("\n");
}

/**
 * Posts the tour to the development web server named by VANTLE_DEV_URL.
 * Answers the absolute project folder, or null when the variable is unset.
 */
export async function deliverToDevServerIfConfigured(projectRoot, tour) {
  const base = (process.env.VANTLE_DEV_URL || "").trim().replace(/\/+$/, "");
  if (base === "") return null;
  const absRoot = path.resolve(projectRoot);
  let response;
  try {
    response = await fetch(`${base}/api/mcp/walkthrough`, {
      method: "POST",
      headers: { "Content-Type": "application/json; charset=utf-8" },
      body: JSON.stringify({ projectPath: absRoot, tour }),
    });
  } catch (err) {
    throw new Error(`Dev server unreachable at ${base}: ${errorMessage(err.cause ?? err)}`);
  }
  let json = {};
  try {
    const parsed = JSON.parse(await response.text());
    if (isObject(parsed)) json = parsed;
  } catch {
    // An unparsable answer counts as an empty object.
  }
  if (!response.ok || json.ok !== true) throw new Error(json.error || MSG.E3(response.status));
  return absRoot;
}

export function makeTourId(now = Date.now()) {
  let suffix = "";
  for (let i = 0; i < TOUR_ID_RANDOM_CHARS; i++)
    suffix += TOUR_ID_ALPHABET[crypto.randomInt(TOUR_ID_ALPHABET.length)];
  return `tour_${now}_${suffix}`;
}

/** The "viewer_walkthrough" tool: compile, deliver, summarise. */
export async function runWalkthroughTool(defaultRoot, args = {}) {
  const projectRoot = resolveUserPath(args.project_path ? args.project_path : defaultRoot);
  const title = String(args.title ? args.title : DEFAULT_TOUR_TITLE).trim();
  const rawSteps = Array.isArray(args.steps) ? args.steps : [];
  if (rawSteps.length === 0) throw new Error(MSG.E1());

  const compiled = compileWalkthroughSteps(projectRoot, rawSteps);
  for (const step of compiled.steps) step.explanation = asText(step.explanation).trim();

  const now = Date.now();
  const tour = { id: makeTourId(now), title, createdAt: now, steps: compiled.steps };

  const devRoot = await deliverToDevServerIfConfigured(projectRoot, tour);
  const deliveredRoot =
    devRoot ?? (await deliverWalkthroughToViewer(projectRoot, tour, args.focus === true));
  return formatWalkthroughSummary(
    title,
    deliveredRoot,
    tour,
    compiled,
    compiled.autoFixes,
    compiled.warnings,
  );
}
