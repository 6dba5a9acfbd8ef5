// Compilation and summary: the agent's steps become the steps of a tour
// document (flattened, anchored, a valid graph), and the tool's answer tells
// the agent, in plain text, what was shown and what had to be repaired.
import path from "node:path";
import {
  MSG,
  hasOwn,
  isObject,
  asText,
  lineValue,
  resolveStepFile,
} from "./viewer-walkthrough-values.mjs";
import { expandInlineBranches } from "./viewer-walkthrough-inline.mjs";
import { locateBranchAnchors } from "./viewer-walkthrough-anchors.mjs";
import { normalizeTourStepsGraph, MAX_BRANCHES } from "./viewer-walkthrough-graph.mjs";

// ---------------------------------------------------------------------------
// Base steps and compilation

export function normalizeStepToneValue(raw) {
  const tone = asText(raw).trim().toLowerCase();
  if (["issue", "bug", "error", "problem", "red"].includes(tone)) return "issue";
  if (["optimize", "warn", "warning", "perf", "yellow"].includes(tone)) return "optimize";
  return "explain";
}

function storedFilePath(projectRoot, absFile) {
  const rel = path.relative(projectRoot, absFile);
  if (rel.startsWith("..") || path.isAbsolute(rel)) return absFile;
  return rel.split(path.sep).join("/");
}

function buildBaseStep(projectRoot, rawStep, n) {
  const step = isObject(rawStep) ? rawStep : {};
  const file = asText(step.file).trim();
  if (file === "") throw new Error(MSG.E2(n));
  const startValue = lineValue(step.startLine);
  const startLine = Math.max(1, startValue === null || startValue === 0 ? 1 : startValue);
  const endValue = lineValue(step.endLine);
  const endLine = Math.max(startLine, endValue === null || endValue === 0 ? startLine : endValue);
  return {
    file: storedFilePath(projectRoot, resolveStepFile(projectRoot, file)),
    startLine,
    endLine,
    tone: normalizeStepToneValue(step.tone),
    ...(step.title ? { title: String(step.title).trim() } : {}),
    explanation: asText(step.explanation).trim(),
  };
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
    for (let head = 0; head < queue.length; head++) {
      for (const t of succ[queue[head]]) {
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
    const i = /** @type {number} */ (ready.shift());
    order.push(i);
    for (const t of new Set(succ[i])) {
      remaining[t]--;
      if (remaining[t] === 0) ready.push(t);
    }
  }

  // A step at or after a fork's merge (its nearest post-dominator) is reached
  // by every route, so the search for a fork's route steps stops there: each
  // fork looks only at its own routes, not at the rest of the tour.
  const merge = nearestPostDominators(order, succ, n);
  let forkCount = 0;
  const routeOf = new Array(n).fill(null);
  for (const f of order) {
    const branches = steps[f].branches;
    if (!Array.isArray(branches) || branches.length < 2) continue;
    forkCount++;
    const stop = merge[f];
    const collectedBy = new Map();
    branches.forEach((branch, bIndex) => {
      const start = idIndex.get(branch.targetId);
      if (start === undefined || start === f || start === stop) return;
      const seen = new Set([start]);
      const queue = [start];
      for (let head = 0; head < queue.length; head++) {
        for (const t of succ[queue[head]]) {
          if (t !== f && t !== stop && !seen.has(t)) {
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

/**
 * The nearest post-dominator of each step in topological order: the first
 * step every path from it to an end passes through; -1 when that is only the
 * end itself (or the step is not in the order). Answers per step index.
 * @param {number[]} order reachable steps in topological order
 * @param {number[][]} succ successors of each step
 * @param {number} n
 */
function nearestPostDominators(order, succ, n) {
  const EXIT = -1;
  const rank = new Array(n).fill(-1);
  order.forEach((i, r) => (rank[i] = r));
  const pdom = new Array(n).fill(EXIT);
  // Walks up the post-dominator tree from both steps until they meet; later
  // steps in the order sit higher in that tree.
  const meet = (a, b) => {
    while (a !== b) {
      if (a === EXIT || b === EXIT) return EXIT;
      if (rank[a] < rank[b]) a = pdom[a];
      else b = pdom[b];
    }
    return a;
  };
  for (let r = order.length - 1; r >= 0; r--) {
    const i = order[r];
    const next = [...new Set(succ[i])];
    if (next.length === 0 || next.some((t) => rank[t] < 0)) continue;
    let p = next[0];
    for (let k = 1; k < next.length && p !== EXIT; k++) p = meet(p, next[k]);
    pdom[i] = p;
  }
  return pdom;
}

// ---------------------------------------------------------------------------
// Summary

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
