// Step graph: gives every step a unique id, drops broken or duplicate links,
// repairs routes that would fall into another route, and cuts cycles, in five
// phases that each add what the next one reads.
import {
  MSG,
  hasOwn,
  isObject,
  asText,
  lineValue,
  truncateEllipsis,
  cutCodePoints,
  MAX_ID_LENGTH,
} from "./viewer-walkthrough-values.mjs";

import { MAX_MATCH_LENGTH } from "./viewer-walkthrough-anchors.mjs";

export const MAX_LABEL_LENGTH = 24;
export const MAX_SUMMARY_LENGTH = 60;
export const MAX_BRANCHES = 3;

/**
 * @typedef {Record<string, any>} RawStep a step as the agent wrote it, after flattening
 * @typedef {{ file: string, startLine: number, endLine: number, tone: string, title?: string, explanation: string }} BaseStep
 * @typedef {{ label: string, targetId: string, summary?: string, line?: number, endLine?: number, match?: string }} TourBranch
 * @typedef {BaseStep & { id?: string, branches?: TourBranch[], nextId?: string | null }} TourStep
 *
 * @typedef {object} StepNames
 * @property {string[]} ids the unique id of each step
 * @property {boolean[]} explicit whether the agent gave the step an id
 * @property {(value: unknown) => number} resolve the step a name refers to, or -1
 *
 * @typedef {object} GraphBranch
 * @property {number} target
 * @property {string} label
 * @property {string | undefined} summary
 * @property {unknown} rawLine
 * @property {unknown} rawEndLine
 * @property {unknown} rawMatch
 *
 * @typedef {object} StepLinks
 * @property {GraphBranch[][]} branchesOf the branches kept for each step
 * @property {boolean[]} ends whether the step's route ends ("nextId" null)
 * @property {number[]} nextOf the step "nextId" names, or -1
 * @property {Set<number>} forkTargets steps that start a route of some fork
 *
 * @typedef {object} Successors
 * @property {number[]} link the step that follows, or -1
 * @property {("implicit" | "linked" | "end")[]} linkKind
 * @property {boolean[]} terminal steps made to end because they would fall into a route
 *
 * @typedef {object} CycleCuts
 * @property {boolean[]} cut steps whose link closed a cycle and was cut
 * @property {boolean[]} lostBranches steps whose every branch closed a cycle
 */

/**
 * Answers {steps, warnings}; in linear form (no ids, branches or links at
 * all) the base steps come back unchanged.
 * @param {unknown} rawSteps
 * @param {BaseStep[]} baseSteps
 * @returns {{ steps: TourStep[], warnings: string[] }}
 */
export function normalizeTourStepsGraph(rawSteps, baseSteps) {
  /** @type {RawStep[]} */
  const raw = Array.isArray(rawSteps) ? rawSteps.map((s) => (isObject(s) ? s : {})) : [];
  /** @type {string[]} */
  const warnings = [];
  const isGraphInput = raw.some(
    (s) =>
      hasOwn(s, "id") ||
      (Array.isArray(s.branches) && s.branches.length > 0) ||
      hasOwn(s, "nextId"),
  );
  if (!isGraphInput) return { steps: baseSteps, warnings };

  const names = assignStepIds(raw, warnings);
  const links = readBranchesAndNext(raw, names, warnings);
  const successors = chooseSuccessors(names.ids, links, warnings);
  const cuts = cutCycles(names.ids, links, successors, warnings);
  const steps = emitTourSteps(baseSteps, names, links, successors, cuts, warnings);
  return { steps, warnings };
}

/**
 * Phase 1: a unique id per step. A missing id becomes "s" + position; an
 * explicit one is cleaned to the id alphabet and length; a taken name gets
 * "-" + position (and a counter) appended. A name refers to the first step
 * that took it.
 * @param {RawStep[]} raw
 * @param {string[]} warnings
 * @returns {StepNames}
 */
function assignStepIds(raw, warnings) {
  const n = raw.length;
  /** @type {string[]} */
  const ids = new Array(n);
  const explicit = new Array(n).fill(false);
  /** @type {Map<string, number>} */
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
      if (explicit[i]) warnings.push(MSG.W9(pos, name, id, (byName.get(name) ?? 0) + 1));
    }
    byName.set(id, i);
    ids[i] = id;
  }
  /** @param {unknown} value */
  const resolve = (value) => byName.get(asText(value).trim()) ?? -1;
  return { ids, explicit, resolve };
}

/**
 * Phase 2: the branches and "nextId" of each step, resolved to step
 * positions. Branches to nowhere, to the step itself or to a target already
 * taken are dropped, and at most three are kept.
 * @param {RawStep[]} raw
 * @param {StepNames} names
 * @param {string[]} warnings
 * @returns {StepLinks}
 */
function readBranchesAndNext(raw, { ids, resolve }, warnings) {
  const n = raw.length;
  /** @type {GraphBranch[][]} */
  const branchesOf = new Array(n);
  const ends = new Array(n).fill(false);
  const nextOf = new Array(n).fill(-1);
  /** @type {Set<number>} */
  const forkTargets = new Set();
  for (let i = 0; i < n; i++) {
    const pos = i + 1;
    const step = raw[i];
    /** @type {GraphBranch[]} */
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
  return { branchesOf, ends, nextOf, forkTargets };
}

/**
 * Phase 3: the step that follows each step without branches. A step that
 * would fall into the start of another fork's route links to the merge of a
 * later step instead, or ends when there is none.
 * @param {string[]} ids
 * @param {StepLinks} links
 * @param {string[]} warnings
 * @returns {Successors}
 */
function chooseSuccessors(ids, { branchesOf, ends, nextOf, forkTargets }, warnings) {
  const n = ids.length;
  const link = new Array(n).fill(-1);
  /** @type {("implicit" | "linked" | "end")[]} */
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
  return { link, linkKind, terminal };
}

/**
 * Phase 4: depth-first from step 1, branches in order. A branch back onto
 * the current path is removed; a link back onto it is cut and the step ends.
 * Steps never reached are reported and stay in the list. Edits
 * links.branchesOf and successors.link in place.
 * @param {string[]} ids
 * @param {StepLinks} links
 * @param {Successors} successors
 * @param {string[]} warnings
 * @returns {CycleCuts}
 */
function cutCycles(ids, { branchesOf }, { link }, warnings) {
  const n = ids.length;
  const visited = new Array(n).fill(false);
  const onPath = new Array(n).fill(false);
  const cut = new Array(n).fill(false);
  const lostBranches = new Array(n).fill(false);
  if (n === 0) return { cut, lostBranches };

  /** @param {number} i */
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
  return { cut, lostBranches };
}

/**
 * Phase 5: the tour steps. A step carries its id when the agent gave one or
 * something links to it; forks carry their branch anchors when they lie in
 * the step's range; "nextId" is written only where falling through to the
 * next listed step would be wrong.
 * @param {BaseStep[]} baseSteps
 * @param {StepNames} names
 * @param {StepLinks} links
 * @param {Successors} successors
 * @param {CycleCuts} cuts
 * @param {string[]} warnings
 * @returns {TourStep[]}
 */
function emitTourSteps(baseSteps, { ids, explicit }, links, successors, cuts, warnings) {
  const { branchesOf, ends } = links;
  const { link, linkKind, terminal } = successors;
  const { cut, lostBranches } = cuts;
  const n = ids.length;
  const linkedTo = new Array(n).fill(false);
  for (let i = 0; i < n; i++) {
    for (const b of branchesOf[i]) linkedTo[b.target] = true;
    if (branchesOf[i].length === 0 && !cut[i] && linkKind[i] === "linked" && link[i] >= 0)
      linkedTo[link[i]] = true;
  }
  /** @type {TourStep[]} */
  const steps = [];
  for (let i = 0; i < n; i++) {
    const base = baseSteps[i];
    // Built key by key: the id, when it has one, comes first in the stored tour.
    /** @type {TourStep} */
    const out = /** @type {any} */ ({});
    if (explicit[i] || linkedTo[i]) out.id = ids[i];
    Object.assign(out, base);
    const kept = branchesOf[i];
    if (kept.length > 0) {
      const isFork = kept.length >= 2;
      out.branches = kept.map((b) => {
        /** @type {TourBranch} */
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
              branch.match = cutCodePoints(b.rawMatch, MAX_MATCH_LENGTH);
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
  return steps;
}
