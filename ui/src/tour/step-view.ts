import {
  baseName,
  finiteNumber,
  stepExplanation,
  stepFile,
  stepTitle,
  tourId,
  type Tone,
  type TourDoc,
} from "./tour-doc";
import { branchKey, type BranchAnchor, type TourGraph } from "./tour-graph";
import { nextStop, type TourPosition } from "./tour-nav";
import { siblingHint, type SiblingHint } from "./progress";
import type { StepRelocation } from "./step-relocation";

/** One route offered at a fork. */
export interface StepSignpost {
  key: number;
  label: string;
  summary?: string;
  /** The file name of the route's first step, or its id when it has none. */
  targetFile: string;
  /** The route Next would take. */
  isDefault: boolean;
  /** The first route, the one the author recommends. */
  isRecommended: boolean;
  isVisited: boolean;
  anchor?: BranchAnchor;
}

/** Everything the code view needs to present the current step. */
export interface StepView {
  tourId: string;
  stepIndex: number;
  totalSteps: number;
  ordinal: number;
  isTerminal: boolean;
  isFork: boolean;
  isMerge: boolean;
  branchTag?: { key: number; label: string };
  /** As the tour gives them, rounded; the presentation orders and clamps them. */
  startLine: number;
  endLine: number;
  tone: Tone;
  isReview: boolean;
  title: string;
  explanation: string;
  relativeFile?: string;
  nextFileName?: string;
  nextLabel?: string;
  signposts: StepSignpost[];
  siblingHint: SiblingHint | null;
  /** Changes on every step move, so that the view scrolls even to the same step. */
  scrollSeq: number;
  /** Set when the file changed since the tour was written and the step followed its code. */
  relocation?: StepRelocation;
}

export interface StepViewInput {
  tour: TourDoc;
  graph: TourGraph;
  position: TourPosition;
  isReview: boolean;
  root: string | null;
  scrollSeq: number;
}

/** Absolute paths pass; others are taken relative to the project folder. */
export function stepAbsolutePath(root: string | null, file: string): string {
  if (file.startsWith("/") || /^[A-Za-z]:[\\/]/.test(file) || !root)
    return file.replace(/\\/g, "/");
  return `${root.replace(/\/+$/, "")}/${file.replace(/^\.\//, "")}`;
}

export function stepRelativePath(root: string | null, file: string): string {
  const path = stepAbsolutePath(root, file);
  if (!root) return path;
  const prefix = root.endsWith("/") ? root : `${root}/`;
  return path.startsWith(prefix) ? path.slice(prefix.length) : file;
}

function stepLines(step: TourDoc["steps"][number]): { startLine: number; endLine: number } {
  const startLine = Math.round(finiteNumber(step.startLine) ?? 1);
  return { startLine, endLine: Math.round(finiteNumber(step.endLine) ?? startLine) };
}

export function buildStepView(input: StepViewInput): StepView {
  const { tour, graph, position, root } = input;
  const node = graph.nodes[position.index];
  const file = stepFile(node.step);
  const history = position.nav.history;
  const previous = graph.isGraph ? history[history.length - 2] : position.index - 1;
  const previousFile =
    previous === undefined || previous < 0 ? null : stepFile(graph.nodes[previous].step);
  const next = nextStop(graph, position);
  const nextFile = next === null ? null : stepFile(graph.nodes[next].step);
  const branchOf = graph.isGraph && !node.isFork ? graph.branchOf[position.index] : null;
  const view: StepView = {
    tourId: tourId(tour),
    stepIndex: position.index,
    totalSteps: graph.nodes.length,
    ordinal: graph.isGraph ? history.length : position.index + 1,
    isTerminal: next === null,
    isFork: graph.isGraph && node.isFork,
    isMerge: graph.isGraph && node.isMerge,
    ...stepLines(node.step),
    tone: node.tone,
    isReview: input.isReview,
    title: stepTitle(node.step),
    explanation: stepExplanation(node.step),
    signposts: [],
    siblingHint: siblingHint(graph, position),
    scrollSeq: input.scrollSeq,
  };
  if (branchOf) view.branchTag = { key: branchOf.key, label: branchOf.label };
  if (previousFile === null || previousFile !== file)
    view.relativeFile = stepRelativePath(root, file);
  if (nextFile !== null && nextFile !== file && !node.isFork)
    view.nextFileName = baseName(nextFile);
  if (node.singleBranchLabel !== undefined) view.nextLabel = node.singleBranchLabel;
  if (view.isFork) {
    view.signposts = node.branches.map((branch, order) => {
      const target = graph.nodes[branch.target];
      const targetFile = stepFile(target.step);
      const signpost: StepSignpost = {
        key: branchKey(order),
        label: branch.label,
        targetFile: targetFile === "" ? target.id : baseName(targetFile),
        isDefault: branch.target === next,
        isRecommended: order === 0,
        isVisited: position.nav.visited.has(branch.target),
      };
      if (branch.summary !== undefined) signpost.summary = branch.summary;
      if (branch.anchor) signpost.anchor = branch.anchor;
      return signpost;
    });
  }
  return view;
}
