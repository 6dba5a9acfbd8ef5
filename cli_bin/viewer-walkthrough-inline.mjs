// Inline routes: an agent writes the steps of each route under the fork's
// branches; they become one flat list of steps with ids and links.
import crypto from "node:crypto";
import { MSG, hasOwn, isObject, asText, MAX_ID_LENGTH } from "./viewer-walkthrough-values.mjs";

export const MAX_INLINE_DEPTH = 2;

// A generated id is the step's path in the routes ("_s2_b1_s1"). Deep nesting
// makes paths longer than an id may be, and cut paths collide; such a path is
// shortened to a digest of the whole path and its most specific end.
function inlineStepId(step, stepPath) {
  const own = isObject(step) ? asText(step.id).trim() : "";
  if (own !== "") return own;
  const id = `_${stepPath}`;
  if (id.length <= MAX_ID_LENGTH) return id;
  const digest = crypto.createHash("sha256").update(stepPath).digest("hex").slice(0, 8);
  return `_${digest}_${stepPath.slice(-(MAX_ID_LENGTH - digest.length - 2))}`;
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

      /** @type {Record<string, any>} */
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
