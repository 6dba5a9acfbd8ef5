import { isRecord, type TourBranch, type TourStep } from "./tour-doc";

/**
 * Agents may nest a fork's routes inline (a branch with its own `steps`, and `ends` when the
 * route does not rejoin). The compiler flattens that form, but a document sent past it still
 * plays: the routes become steps of one list, each fork followed by its routes' steps, and the
 * last step of a route links to the step after the fork.
 */
export function flattenNestedBranches(steps: TourStep[]): TourStep[] {
  if (!steps.some(carriesInlineRoutes)) return steps;
  const out: TourStep[] = [];
  walk(steps, "", undefined, out);
  return out;
}

function branchesOf(step: TourStep): TourBranch[] {
  return Array.isArray(step.branches) ? step.branches.filter(isRecord) : [];
}

function innerSteps(branch: TourBranch): TourStep[] {
  return Array.isArray(branch.steps) ? branch.steps.map((s) => (isRecord(s) ? s : {})) : [];
}

function carriesInlineRoutes(step: TourStep): boolean {
  return branchesOf(step).some((branch) => Array.isArray(branch.steps));
}

function givenId(step: TourStep, position: string): string {
  const id = typeof step.id === "string" ? step.id.trim() : "";
  return id === "" ? `_${position}` : id;
}

/**
 * `merge` is the id a list's last step falls through to: a string, null when the route ends,
 * or undefined at the top level (where nothing is added).
 */
function walk(list: TourStep[], prefix: string, merge: string | null | undefined, out: TourStep[]) {
  const positions = list.map((_, n) => `${prefix}s${n + 1}`);
  const ids = list.map((step, n) => givenId(step, positions[n]));
  list.forEach((step, n) => {
    const fallThrough = n + 1 < list.length ? ids[n + 1] : merge;
    const branches = branchesOf(step);
    const routes: { steps: TourStep[]; prefix: string; merge: string | null }[] = [];
    const emitted: TourStep = { ...step, id: ids[n] };
    if (branches.length > 0) {
      emitted.branches = branches.map((branch, b) => {
        const { steps: inner, ends, ...rest } = branch;
        const route = Array.isArray(inner) ? innerSteps(branch) : [];
        if (route.length === 0) return rest;
        const routePrefix = `${positions[n]}_b${b + 1}_`;
        routes.push({
          steps: route,
          prefix: routePrefix,
          merge: ends === true ? null : (fallThrough ?? null),
        });
        return { ...rest, targetId: givenId(route[0], `${routePrefix}s1`) };
      });
    } else if (n === list.length - 1 && merge !== undefined && !("nextId" in step)) {
      emitted.nextId = merge;
    }
    out.push(emitted);
    for (const route of routes) walk(route.steps, route.prefix, route.merge, out);
  });
}
