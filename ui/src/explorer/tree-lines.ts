import type { InlineEditor } from "./explorer-store";
import type { TreeRow } from "./filter-tree";

/** One line of the tree as drawn: a node's row, the name editor, or an open empty folder's note. */
export type TreeLine =
  | { kind: "row"; row: TreeRow; open: boolean }
  | { kind: "editor"; editor: InlineEditor; depth: number; dir: boolean }
  | { kind: "empty"; path: string; depth: number };

/** Heights in pixels, as the style sheet draws them (the editor without an error under it). */
const LINE_HEIGHT: Record<TreeLine["kind"], number> = { row: 24, editor: 26, empty: 22 };

/** The lines for the visible rows, with the editor placed where its entry is or will be. */
export function treeLines(
  rows: readonly TreeRow[],
  root: string,
  editor: InlineEditor | null,
  expanded: ReadonlySet<string>,
  filtering: boolean,
): TreeLine[] {
  const lines: TreeLine[] = [];
  const dirEditor = editor?.mode === "create-dir";
  const creatingIn = editor && editor.mode !== "rename" ? editor.target : null;
  if (editor && creatingIn === root)
    lines.push({ kind: "editor", editor, depth: 0, dir: dirEditor });
  for (const row of rows) {
    const n = row.shown.node;
    const dir = n.kind === "directory";
    const open = dir && (filtering || expanded.has(n.path));
    if (editor?.mode === "rename" && editor.target === n.path) {
      lines.push({ kind: "editor", editor, depth: row.depth, dir });
    } else {
      lines.push({ kind: "row", row, open });
    }
    if (!open) continue;
    if (editor && creatingIn === n.path) {
      lines.push({ kind: "editor", editor, depth: row.depth + 1, dir: dirEditor });
    }
    if (!filtering && n.childrenLoaded !== false && (row.shown.children?.length ?? 0) === 0) {
      lines.push({ kind: "empty", path: n.path, depth: row.depth + 1 });
    }
  }
  return lines;
}

/** Each line's top from the first line's, with the bottom of the last one at the end. */
export function lineTops(lines: readonly TreeLine[]): Float64Array {
  const tops = new Float64Array(lines.length + 1);
  for (let i = 0; i < lines.length; i++) tops[i + 1] = tops[i] + LINE_HEIGHT[lines[i].kind];
  return tops;
}

/** A tree longer than this draws only the lines near the view. */
export const WINDOWED_FROM = 500;
/** Lines are drawn in blocks of this many, so scrolling redraws only when it enters a new one. */
const BLOCK = 40;

/** The index of the line at a vertical position (the last line for positions past the end). */
function lineAt(tops: Float64Array, y: number): number {
  let lo = 0;
  let hi = tops.length - 2;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (tops[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/**
 * The lines to draw, [start, end), for a view of `height` pixels whose top is `top` pixels below
 * the first line: whole blocks covering the view and one more block either side of it.
 */
export function drawnRange(tops: Float64Array, top: number, height: number): [number, number] {
  const count = tops.length - 1;
  if (count <= WINDOWED_FROM) return [0, count];
  const first = Math.floor(lineAt(tops, Math.max(0, top)) / BLOCK) - 1;
  const last = Math.floor(lineAt(tops, Math.max(0, top + height)) / BLOCK) + 1;
  return [Math.max(0, first * BLOCK), Math.min(count, (last + 1) * BLOCK)];
}

/**
 * Where the view's top must go for line `index` to be wholly in sight, moving it as little as
 * possible; null when the line is in sight already.
 */
export function topToShow(
  tops: Float64Array,
  index: number,
  top: number,
  height: number,
): number | null {
  const lineTop = tops[index];
  const lineBottom = tops[index + 1];
  if (lineTop < top) return lineTop;
  if (lineBottom > top + height) return Math.min(lineTop, lineBottom - height);
  return null;
}
