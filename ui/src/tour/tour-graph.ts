import {
  ANCHOR_MATCH_MAX,
  BRANCH_LABEL_MAX,
  BRANCH_SUMMARY_MAX,
  MAX_BRANCHES,
  STEP_ID_MAX,
  finiteNumber,
  isRecord,
  nonBlankText,
  normaliseTone,
  stepRange,
  truncateEllipsis,
  type Tone,
  type TourStep,
} from "./tour-doc";

/** Where a fork's route diverges on the code: a line range inside the step, maybe a snippet. */
export interface BranchAnchor {
  line: number;
  endLine: number;
  match?: string;
}

export interface GraphBranch {
  label: string;
  targetId: string;
  target: number;
  summary?: string;
  anchor?: BranchAnchor;
}

export interface TourNode {
  index: number;
  id: string;
  step: TourStep;
  tone: Tone;
  branches: GraphBranch[];
  isFork: boolean;
  /** The label of a step with exactly one branch, which is a plain jump. */
  singleBranchLabel?: string;
  successors: number[];
  inDegree: number;
  isMerge: boolean;
  reachable: boolean;
}

/** The one branch of a fork that alone reaches a step. */
export interface BranchRef {
  fork: number;
  key: number;
  label: string;
}

export interface BranchPathEntry {
  fork: number;
  key: number;
}

export interface BranchHead {
  fork: number;
  order: number;
  key: number;
  label: string;
  recommended: boolean;
}

export interface TourGraph {
  isGraph: boolean;
  nodes: TourNode[];
  /** Reachable steps in topological order (smallest index first), then the unreachable ones. */
  order: number[];
  reachableOrder: number[];
  unreachableOrder: number[];
  reachableCount: number;
  forkCount: number;
  branchOf: (BranchRef | null)[];
  branchPaths: BranchPathEntry[][];
  /** Keyed by a route's first step; the first fork naming it wins. */
  branchHeads: Map<number, BranchHead>;
}

/** Route keys run 1, 2, 3: the key of the branch at a 0-based position. */
export function branchKey(position: number): number {
  return Math.min(MAX_BRANCHES, position + 1);
}

const ID_CHARS = /[^A-Za-z0-9_-]/g;

/**
 * Ids as the compiler makes them: cleaned, cut, and made unique by the step's position. A
 * reference resolves by the cleaned name to the first step that carried it.
 */
function assignIds(steps: TourStep[]): { ids: string[]; lookup: Map<string, number> } {
  const ids: string[] = [];
  const taken = new Set<string>();
  const lookup = new Map<string, number>();
  steps.forEach((step, i) => {
    const raw = typeof step.id === "string" ? step.id : "";
    let name = raw.replace(ID_CHARS, "").slice(0, STEP_ID_MAX);
    if (name === "") name = `s${i + 1}`;
    let id = name;
    if (taken.has(id)) {
      id = `${name}-${i + 1}`;
      for (let k = 2; taken.has(id); k++) id = `${name}-${i + 1}-${k}`;
    }
    taken.add(id);
    ids.push(id);
    if (!lookup.has(name)) lookup.set(name, i);
  });
  ids.forEach((id, i) => {
    if (!lookup.has(id)) lookup.set(id, i);
  });
  return { ids, lookup };
}

function resolve(lookup: Map<string, number>, ref: unknown): number | undefined {
  if (typeof ref !== "string" && typeof ref !== "number") return undefined;
  return lookup.get(String(ref).trim());
}

interface RawBranch {
  target: number;
  label: string;
  summary?: string;
  raw: Record<string, unknown>;
}

function validBranches(step: TourStep, self: number, ids: string[], lookup: Map<string, number>) {
  const list = Array.isArray(step.branches) ? step.branches : [];
  const kept: RawBranch[] = [];
  for (const branch of list) {
    if (!isRecord(branch)) continue;
    const target = resolve(lookup, branch.targetId);
    if (target === undefined || target === self || kept.some((b) => b.target === target)) continue;
    const summary = nonBlankText(branch.summary);
    kept.push({
      target,
      label: truncateEllipsis(nonBlankText(branch.label) ?? ids[target], BRANCH_LABEL_MAX),
      summary: summary === undefined ? undefined : truncateEllipsis(summary, BRANCH_SUMMARY_MAX),
      raw: branch,
    });
  }
  return kept.slice(0, MAX_BRANCHES);
}

/** A fork's anchor, kept only when it lies inside the step's range. */
function anchorOf(raw: Record<string, unknown>, step: TourStep): BranchAnchor | undefined {
  const given = finiteNumber(raw.line);
  if (given === undefined) return undefined;
  const { start, end } = stepRange(step);
  const line = Math.round(given);
  if (line < start || line > end) return undefined;
  const givenEnd = finiteNumber(raw.endLine);
  const endLine =
    givenEnd === undefined ? line : Math.min(end, Math.max(line, Math.round(givenEnd)));
  const match =
    typeof raw.match === "string" && raw.match !== ""
      ? raw.match.slice(0, ANCHOR_MATCH_MAX)
      : undefined;
  return match === undefined ? { line, endLine } : { line, endLine, match };
}

/** Whether the document is in graph form: any fork list or any `nextId` key, null included. */
function isGraphForm(steps: TourStep[]): boolean {
  return steps.some((s) => (Array.isArray(s.branches) && s.branches.length > 0) || "nextId" in s);
}

/**
 * The step graph of a (flattened) tour. Broken links are dropped, a route that forgot its
 * merge link is joined to the next merge below it, and edges that would loop are cut, so that
 * the reachable part is always a DAG rooted at the first step.
 */
export function buildTourGraph(steps: TourStep[]): TourGraph {
  const n = steps.length;
  const { ids, lookup } = assignIds(steps);
  const branches = steps.map((step, i) => validBranches(step, i, ids, lookup));
  // Whether a step starts a route of some other step's fork.
  const forkOfTarget = (target: number, self: number) =>
    branches.some(
      (list, f) => f !== self && list.length >= 2 && list.some((b) => b.target === target),
    );

  const explicitNext = steps.map((step, i): number | null | undefined => {
    if (!("nextId" in step)) return undefined;
    if (step.nextId === null) return null;
    const target = resolve(lookup, step.nextId);
    return target === undefined || target === i ? undefined : target;
  });

  // A single successor per step without branches; null ends the route.
  const single = steps.map((_, i): number | null => {
    if (branches[i].length > 0) return null;
    const next = explicitNext[i];
    if (next !== undefined) return next;
    if (i + 1 >= n) return null;
    if (!forkOfTarget(i + 1, i)) return i + 1;
    for (let j = i + 1; j < n; j++) {
      const later = explicitNext[j];
      if (typeof later === "number" && later > i) return later;
    }
    return null;
  });

  const reachable = cutCycles(n, branches, single);
  const successors = steps.map((_, i) => {
    if (!reachable[i]) return [];
    if (branches[i].length > 0) return branches[i].map((b) => b.target);
    return single[i] === null ? [] : [single[i] as number];
  });

  const inDegree = new Array<number>(n).fill(0);
  successors.forEach((list) => list.forEach((t) => inDegree[t]++));

  const nodes: TourNode[] = steps.map((step, i) => {
    const own = reachable[i] ? branches[i] : [];
    const isFork = own.length >= 2;
    return {
      index: i,
      id: ids[i],
      step,
      tone: normaliseTone(step.tone),
      branches: own.map((b) => {
        const branch: GraphBranch = { label: b.label, targetId: ids[b.target], target: b.target };
        if (b.summary !== undefined) branch.summary = b.summary;
        const anchor = isFork ? anchorOf(b.raw, step) : undefined;
        if (anchor) branch.anchor = anchor;
        return branch;
      }),
      isFork,
      singleBranchLabel: own.length === 1 ? own[0].label : undefined,
      successors: successors[i],
      inDegree: inDegree[i],
      isMerge: inDegree[i] >= 2,
      reachable: reachable[i],
    };
  });

  const reachableOrder = topologicalOrder(nodes);
  const unreachableOrder = nodes.filter((node) => !node.reachable).map((node) => node.index);
  const membership = branchMembership(nodes, reachableOrder);
  return {
    isGraph: isGraphForm(steps),
    nodes,
    order: [...reachableOrder, ...unreachableOrder],
    reachableOrder,
    unreachableOrder,
    reachableCount: reachableOrder.length,
    ...membership,
  };
}

/**
 * Depth-first from the first step: an edge back onto the walk's own path is removed (a branch
 * is dropped, a single successor ends its step). Answers which steps were reached.
 */
function cutCycles(n: number, branches: RawBranch[][], single: (number | null)[]): boolean[] {
  const state = new Uint8Array(n); // 0 unseen, 1 on the path, 2 done
  if (n === 0) return [];
  const edgesOf = (i: number) =>
    branches[i].length > 0
      ? branches[i].map((b) => b.target)
      : single[i] === null
        ? []
        : [single[i] as number];
  const stack: { node: number; edges: number[]; next: number }[] = [
    { node: 0, edges: edgesOf(0), next: 0 },
  ];
  state[0] = 1;
  while (stack.length > 0) {
    const frame = stack[stack.length - 1];
    if (frame.next >= frame.edges.length) {
      state[frame.node] = 2;
      stack.pop();
      continue;
    }
    const target = frame.edges[frame.next++];
    if (state[target] === 1) {
      if (branches[frame.node].length > 0) {
        branches[frame.node] = branches[frame.node].filter((b) => b.target !== target);
      } else {
        single[frame.node] = null;
      }
    } else if (state[target] === 0) {
      state[target] = 1;
      stack.push({ node: target, edges: edgesOf(target), next: 0 });
    }
  }
  return Array.from(state, (s) => s !== 0);
}

/** Kahn's order over the reachable steps, always taking the smallest ready index. */
function topologicalOrder(nodes: TourNode[]): number[] {
  const remaining = nodes.map((node) => node.inDegree);
  const ready = nodes
    .filter((node) => node.reachable && node.inDegree === 0)
    .map((node) => node.index);
  const order: number[] = [];
  const placed = new Set<number>();
  while (ready.length > 0) {
    ready.sort((a, b) => a - b);
    const next = ready.shift() as number;
    order.push(next);
    placed.add(next);
    for (const t of nodes[next].successors) {
      if (--remaining[t] === 0) ready.push(t);
    }
  }
  for (const node of nodes) if (node.reachable && !placed.has(node.index)) order.push(node.index);
  return order;
}

function branchMembership(nodes: TourNode[], reachableOrder: number[]) {
  const branchOf: (BranchRef | null)[] = nodes.map(() => null);
  const branchPaths: BranchPathEntry[][] = nodes.map(() => []);
  const branchHeads = new Map<number, BranchHead>();
  let forkCount = 0;
  for (const fork of reachableOrder) {
    const node = nodes[fork];
    if (!node.isFork) continue;
    forkCount++;
    const reachedBy = new Map<number, number[]>();
    node.branches.forEach((branch, position) => {
      for (const step of reachableAvoiding(nodes, branch.target, fork)) {
        const list = reachedBy.get(step) ?? [];
        list.push(position);
        reachedBy.set(step, list);
      }
      if (!branchHeads.has(branch.target)) {
        branchHeads.set(branch.target, {
          fork,
          order: position,
          key: branchKey(position),
          label: branch.label,
          recommended: position === 0,
        });
      }
    });
    for (const [step, positions] of reachedBy) {
      if (positions.length !== 1) continue;
      const key = branchKey(positions[0]);
      branchOf[step] = { fork, key, label: node.branches[positions[0]].label };
      branchPaths[step].push({ fork, key });
    }
  }
  return { branchOf, branchPaths, branchHeads, forkCount };
}

function reachableAvoiding(nodes: TourNode[], from: number, avoid: number): Set<number> {
  const seen = new Set<number>();
  const queue = [from];
  while (queue.length > 0) {
    const step = queue.pop() as number;
    if (step === avoid || seen.has(step) || !nodes[step].reachable) continue;
    seen.add(step);
    queue.push(...nodes[step].successors);
  }
  return seen;
}
