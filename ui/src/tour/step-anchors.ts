import type { StepRelocation } from "./step-relocation";
import type { StepSignpost, StepView } from "./step-view";

export interface Spotlight {
  from: number;
  to: number;
  /** The recorded range reaches outside the file as it is now. */
  stale: boolean;
}

/** The step's lines clamped to the document (at least line 1). */
export function spotlightRange(start: number, end: number, lineCount: number): Spotlight {
  const low = Math.min(start, end);
  const high = Math.max(start, end);
  const last = Math.max(1, lineCount);
  const from = Math.min(last, Math.max(1, low));
  return { from, to: Math.max(from, Math.min(last, high)), stale: low < 1 || high > lineCount };
}

/** A route's marker as placed on the code. */
export interface PlacedAnchor {
  key: number;
  signpost: StepSignpost;
  line: number;
  /** Last line of the anchor's band. */
  endLine: number;
  /** Offsets of the matched snippet within the anchor line. */
  match?: { from: number; to: number };
}

/**
 * Places each route's marker: on its recorded line, or on the spotlight line where its snippet
 * is now when the code moved within the step.
 */
export function placeAnchors(
  lineText: (line: number) => string,
  lineCount: number,
  spot: Spotlight,
  signposts: readonly StepSignpost[],
): PlacedAnchor[] {
  if (signposts.length < 2) return [];
  const placed: PlacedAnchor[] = [];
  for (const signpost of signposts) {
    const anchor = signpost.anchor;
    if (!anchor || anchor.line < 1 || anchor.line > lineCount) continue;
    const span = Math.max(0, (anchor.endLine ?? anchor.line) - anchor.line);
    let line = anchor.line;
    let column = -1;
    if (anchor.match) {
      column = lineText(line).indexOf(anchor.match);
      if (column < 0) {
        let best = -1;
        for (let l = spot.from; l <= spot.to; l++) {
          if (
            lineText(l).includes(anchor.match) &&
            (best < 0 || Math.abs(l - anchor.line) < Math.abs(best - anchor.line))
          )
            best = l;
        }
        if (best >= 0) {
          line = best;
          column = lineText(best).indexOf(anchor.match);
        }
      }
    }
    const entry: PlacedAnchor = {
      key: signpost.key,
      signpost,
      line,
      endLine: Math.max(line, Math.min(spot.to, line + span)),
    };
    if (anchor.match && column >= 0)
      entry.match = { from: column, to: column + anchor.match.length };
    placed.push(entry);
  }
  return placed;
}

/** Which route's band each line belongs to; the first route to claim a line keeps it. */
export function anchorBands(placed: readonly PlacedAnchor[]): Map<number, number> {
  const bands = new Map<number, number>();
  for (const anchor of placed) {
    for (let line = anchor.line; line <= anchor.endLine; line++)
      if (!bands.has(line)) bands.set(line, anchor.key);
  }
  return bands;
}

/** Markers grouped by line, in route order; only the first of a line draws the leader. */
export function markerChains(placed: readonly PlacedAnchor[]): Map<number, PlacedAnchor[]> {
  const chains = new Map<number, PlacedAnchor[]>();
  for (const anchor of placed)
    chains.set(anchor.line, [...(chains.get(anchor.line) ?? []), anchor]);
  return chains;
}

/** The step as it now reads in the changed file: its range and anchors moved along. */
export function applyRelocation(view: StepView, relocation: StepRelocation | null): StepView {
  if (!relocation) return view;
  const shift = relocation.start - relocation.fromStart;
  const low = relocation.start;
  const high = relocation.end;
  const clamp = (line: number) => Math.max(low, Math.min(high, line + shift));
  return {
    ...view,
    startLine: relocation.start,
    endLine: relocation.end,
    relocation,
    signposts: view.signposts.map((signpost) =>
      signpost.anchor
        ? {
            ...signpost,
            anchor: {
              ...signpost.anchor,
              line: clamp(signpost.anchor.line),
              endLine: clamp(signpost.anchor.endLine),
            },
          }
        : signpost,
    ),
  };
}
