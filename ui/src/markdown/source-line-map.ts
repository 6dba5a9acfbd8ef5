/** A point of the map: this source line starts at this height of the preview. */
export interface LinePoint {
  line: number;
  y: number;
}

/** A rendered block as measured: its source lines and its extent in the preview's content. */
export interface BlockExtent {
  /** `data-source-line`. */
  start: number;
  /** `data-source-end-line`. */
  end: number;
  top: number;
  bottom: number;
}

/**
 * The ordered map from source lines to preview heights. Entries only ever go down in both line
 * and height, so interpolating between neighbours is always defined.
 */
export function buildSourceLineMap(
  blocks: readonly BlockExtent[],
  lineCount: number,
  contentHeight: number,
): LinePoint[] {
  const map: LinePoint[] = [{ line: 1, y: 0 }];
  const last = () => map[map.length - 1];
  for (const b of blocks) {
    const s = b.start;
    const e = b.end >= s ? b.end + 1 : s + 1;
    if (s >= last().line && b.top >= last().y) map.push({ line: s, y: b.top });
    if (e > last().line && b.bottom >= last().y) map.push({ line: e, y: b.bottom });
  }
  const end = last();
  map.push({ line: Math.max(end.line + 1, lineCount + 1), y: Math.max(end.y, contentHeight) });
  return map;
}

/** The pair of neighbours around a value, by the given key. */
function bracket(
  map: readonly LinePoint[],
  value: number,
  key: "line" | "y",
): [LinePoint, LinePoint] {
  for (let i = 1; i < map.length; i++) {
    if (value < map[i][key]) return [map[i - 1], map[i]];
  }
  return [map[map.length - 2] ?? map[0], map[map.length - 1]];
}

/** Preview height of a fractional source line (line number plus the position inside it). */
export function lineToY(map: readonly LinePoint[], line: number): number {
  const [a, b] = bracket(map, line, "line");
  if (b.line === a.line) return a.y;
  const t = Math.min(1, Math.max(0, (line - a.line) / (b.line - a.line)));
  return a.y + t * (b.y - a.y);
}

/** Fractional source line shown at a preview height. */
export function yToLine(map: readonly LinePoint[], y: number): number {
  const [a, b] = bracket(map, y, "y");
  if (b.y === a.y) return a.line;
  const t = Math.min(1, Math.max(0, (y - a.y) / (b.y - a.y)));
  return a.line + t * (b.line - a.line);
}
