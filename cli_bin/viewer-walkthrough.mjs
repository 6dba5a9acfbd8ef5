// The "viewer_walkthrough" tool: compiles the agent's steps into a tour,
// delivers it to a development server or a viewer window, and answers the
// summary.
import path from "node:path";
import crypto from "node:crypto";
import { resolveUserPath, errorMessage } from "./viewer-env.mjs";
import {
  deliverWalkthroughToViewer,
  browserPageShowing,
  browserPageNotice,
} from "./viewer-ipc.mjs";
import { MSG, isObject, asText } from "./viewer-walkthrough-values.mjs";
import {
  compileWalkthroughSteps,
  formatWalkthroughSummary,
} from "./viewer-walkthrough-compile.mjs";

export const DEFAULT_TOUR_TITLE = "代码导读";
const TOUR_ID_RANDOM_CHARS = 5;
const TOUR_ID_ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";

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
    throw new Error(
      `Dev server unreachable at ${base}: ${errorMessage(err instanceof Error ? (err.cause ?? err) : err)}`,
    );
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
  const summary = formatWalkthroughSummary(
    title,
    deliveredRoot,
    tour,
    compiled,
    compiled.autoFixes,
    compiled.warnings,
  );
  // A window without a display shows the tour only to a browser the user points at it.
  const page = devRoot === null ? await browserPageShowing(deliveredRoot) : null;
  return page ? `${summary}\n\n${browserPageNotice(page)}` : summary;
}
