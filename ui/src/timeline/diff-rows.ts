import type { DiffLine } from "./line-diff";

/** Context lines kept before and after a change when the unchanged run between is folded. */
export const FOLD_CONTEXT = 3;

export type DiffRow =
  | {
      kind: "line";
      line: DiffLine;
      /** The first changed line of the diff. */
      firstChange: boolean;
      /** The first line of a block of consecutive changes. */
      blockStart: boolean;
    }
  | {
      kind: "fold";
      /** Index (into the diff's lines) of the first hidden line; names the fold. */
      key: number;
      count: number;
    };

/**
 * The rows to draw for a diff: each run of unchanged lines longer than its kept lead and trail
 * plus two collapses into one fold row, except the folds listed in `expanded`. `whole` (the
 * oldest version shown on its own) draws every line; so does a diff without changes.
 */
export function diffRows(
  lines: readonly DiffLine[],
  expanded: ReadonlySet<number>,
  whole = false,
): DiffRow[] {
  const rows: DiffRow[] = [];
  const hasChange = lines.some((l) => l.type !== "context");
  let firstSeen = false;
  const pushLine = (index: number) => {
    const line = lines[index];
    const changed = line.type !== "context";
    const blockStart = changed && (index === 0 || lines[index - 1].type === "context");
    rows.push({ kind: "line", line, firstChange: changed && !firstSeen, blockStart });
    if (changed) firstSeen = true;
  };
  if (whole || !hasChange) {
    for (let i = 0; i < lines.length; i++) pushLine(i);
    return rows;
  }

  let i = 0;
  while (i < lines.length) {
    if (lines[i].type !== "context") {
      pushLine(i++);
      continue;
    }
    let end = i;
    while (end < lines.length && lines[end].type === "context") end++;
    const lead = i === 0 ? 0 : FOLD_CONTEXT;
    const trail = end === lines.length ? 0 : FOLD_CONTEXT;
    const hiddenFrom = i + lead;
    const hiddenTo = end - trail;
    if (end - i > lead + trail + 2 && !expanded.has(hiddenFrom)) {
      for (let k = i; k < hiddenFrom; k++) pushLine(k);
      rows.push({ kind: "fold", key: hiddenFrom, count: hiddenTo - hiddenFrom });
      for (let k = hiddenTo; k < end; k++) pushLine(k);
    } else {
      for (let k = i; k < end; k++) pushLine(k);
    }
    i = end;
  }
  return rows;
}

/** Index of the first changed row, or -1. */
export function firstChangeRow(rows: readonly DiffRow[]): number {
  return rows.findIndex((r) => r.kind === "line" && r.firstChange);
}

/** Indexes of the rows that start a block of changes, in order. */
export function blockStartRows(rows: readonly DiffRow[]): number[] {
  const out: number[] = [];
  rows.forEach((r, i) => {
    if (r.kind === "line" && r.blockStart) out.push(i);
  });
  return out;
}

/** "]" goes to the first block whose top lies this far below the scroll top. */
export const NEXT_BLOCK_MARGIN_PX = 48;
/** "[" goes to the last block whose top lies less than this far below the scroll top. */
export const PREV_BLOCK_MARGIN_PX = 32;

/**
 * The block start to jump to, by its top offset: the next one ("]") or the previous one
 * ("["), wrapping around; -1 when there are no blocks.
 */
export function blockJumpTarget(
  tops: readonly number[],
  scrollTop: number,
  direction: 1 | -1,
): number {
  if (tops.length === 0) return -1;
  if (direction === 1) {
    const next = tops.findIndex((top) => top > scrollTop + NEXT_BLOCK_MARGIN_PX);
    return next >= 0 ? next : 0;
  }
  for (let k = tops.length - 1; k >= 0; k--) {
    if (tops[k] < scrollTop + PREV_BLOCK_MARGIN_PX) return k;
  }
  return tops.length - 1;
}
