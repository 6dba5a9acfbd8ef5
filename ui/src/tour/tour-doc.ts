/**
 * The tour document as it reaches the page: from "startWalkthrough" and from "listTours". The
 * page reads it loosely (keys in any order, whole numbers in floating-point notation, unknown
 * keys kept) and never trusts a member's type.
 */

export type Tone = "explain" | "optimize" | "issue";

export interface TourBranch {
  label?: unknown;
  targetId?: unknown;
  summary?: unknown;
  line?: unknown;
  endLine?: unknown;
  match?: unknown;
  /** The agent's nested form: the route's own steps. */
  steps?: unknown;
  /** The agent's nested form: the route does not rejoin. */
  ends?: unknown;
  [key: string]: unknown;
}

export interface TourStep {
  id?: unknown;
  file?: unknown;
  startLine?: unknown;
  endLine?: unknown;
  tone?: unknown;
  title?: unknown;
  explanation?: unknown;
  branches?: unknown;
  nextId?: unknown;
  [key: string]: unknown;
}

export interface TourDoc {
  id?: unknown;
  title?: unknown;
  createdAt?: unknown;
  steps: TourStep[];
  [key: string]: unknown;
}

/** Longest route label and summary, in UTF-16 code units. */
export const BRANCH_LABEL_MAX = 24;
export const BRANCH_SUMMARY_MAX = 60;
export const ANCHOR_MATCH_MAX = 60;
export const STEP_ID_MAX = 40;
export const MAX_BRANCHES = 3;

/** A document worth playing: an object with a non-empty list of steps. */
export function asTourDoc(value: unknown): TourDoc | null {
  if (!isRecord(value)) return null;
  const steps = value.steps;
  if (!Array.isArray(steps) || steps.length === 0) return null;
  return { ...value, steps: steps.map((step) => (isRecord(step) ? step : {})) };
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const ISSUE_WORDS = new Set(["issue", "bug", "error", "problem", "red"]);
const OPTIMIZE_WORDS = new Set(["optimize", "warn", "warning", "perf", "yellow"]);

/** The agent's tone words folded onto the three tones. */
export function normaliseTone(tone: unknown): Tone {
  const word = typeof tone === "string" ? tone.trim().toLowerCase() : "";
  if (ISSUE_WORDS.has(word)) return "issue";
  if (OPTIMIZE_WORDS.has(word)) return "optimize";
  return "explain";
}

/** The trimmed text cut to `max` code units, the last one an ellipsis when cut. */
export function truncateEllipsis(text: string, max: number): string {
  const trimmed = text.trim();
  return trimmed.length > max ? `${trimmed.slice(0, max - 1)}…` : trimmed;
}

/** A finite number, or undefined. Numbers arrive as JSON numbers only. */
export function finiteNumber(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

/** A non-blank text, trimmed, or undefined. */
export function nonBlankText(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return trimmed === "" ? undefined : trimmed;
}

/** The step's line range, rounded, each end at least 1, in document order. */
export function stepRange(step: TourStep): { start: number; end: number } {
  const start = Math.max(1, Math.round(finiteNumber(step.startLine) ?? 1));
  const end = Math.max(1, Math.round(finiteNumber(step.endLine) ?? start));
  return { start: Math.min(start, end), end: Math.max(start, end) };
}

export function stepFile(step: TourStep): string {
  return typeof step.file === "string" ? step.file : "";
}

export function stepTitle(step: TourStep): string {
  return typeof step.title === "string" ? step.title.trim() : "";
}

export function stepExplanation(step: TourStep): string {
  return typeof step.explanation === "string" ? step.explanation.trim() : "";
}

export function tourTitle(tour: TourDoc): string {
  return typeof tour.title === "string" ? tour.title.trim() : "";
}

export function tourId(tour: TourDoc): string {
  return typeof tour.id === "string" ? tour.id : "";
}

/** Creation time in milliseconds; missing or not a number counts as 0. */
export function tourCreatedAt(tour: TourDoc): number {
  return Math.trunc(finiteNumber(tour.createdAt) ?? 0);
}

/** The last segment of a path written with either separator. */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut >= 0 ? path.slice(cut + 1) : path;
}
