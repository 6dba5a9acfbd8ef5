/** One row of a line diff. Line numbers are 1-based; a side the line is not on has none. */
export interface DiffLine {
  type: "context" | "add" | "del";
  content: string;
  oldLine: number | null;
  newLine: number | null;
}

export interface LineDiff {
  lines: DiffLine[];
  added: number;
  removed: number;
}

/**
 * Above this many cells (old middle lines times new middle lines) no subsequence table is
 * built: the middle shows as all removed, then all added. 4,000,000 two-byte cells stay
 * around 8 MB and well under a frame budget of work per million cells.
 */
export const LCS_CELL_LIMIT = 4_000_000;

/** Lines of a text split at "\n"; the empty piece after a final newline is not a line. */
export function splitLines(text: string): string[] {
  if (text === "") return [];
  const lines = text.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  return lines;
}

/**
 * The line diff of two texts: equal lines at the start and the end are context; the middle is
 * matched by a longest common subsequence when small enough, else replaced whole.
 */
export function diffLines(oldText: string, newText: string): LineDiff {
  const a = splitLines(oldText);
  const b = splitLines(newText);
  const lines: DiffLine[] = [];
  let added = 0;
  let removed = 0;

  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }

  for (let i = 0; i < start; i++) {
    lines.push({ type: "context", content: a[i], oldLine: i + 1, newLine: i + 1 });
  }
  const del = (i: number) => {
    lines.push({ type: "del", content: a[i], oldLine: i + 1, newLine: null });
    removed++;
  };
  const add = (j: number) => {
    lines.push({ type: "add", content: b[j], oldLine: null, newLine: j + 1 });
    added++;
  };

  const m = endA - start;
  const n = endB - start;
  if (m > 0 && n > 0 && m * n <= LCS_CELL_LIMIT) {
    const [ids, idsNew] = lineIds(a, b, start, m, n);
    const table = suffixLcsTable(ids, idsNew);
    const width = n + 1;
    let i = 0;
    let j = 0;
    while (i < m && j < n) {
      const oi = start + i;
      const nj = start + j;
      if (ids[i] === idsNew[j]) {
        lines.push({ type: "context", content: a[oi], oldLine: oi + 1, newLine: nj + 1 });
        i++;
        j++;
      } else if (table[(i + 1) * width + j] >= table[i * width + j + 1]) {
        del(oi);
        i++;
      } else {
        add(nj);
        j++;
      }
    }
    for (; i < m; i++) del(start + i);
    for (; j < n; j++) add(start + j);
  } else {
    for (let i = start; i < endA; i++) del(i);
    for (let j = start; j < endB; j++) add(j);
  }

  for (let k = 0; k < a.length - endA; k++) {
    lines.push({
      type: "context",
      content: a[endA + k],
      oldLine: endA + k + 1,
      newLine: endB + k + 1,
    });
  }
  return { lines, added, removed };
}

/** The middle lines as numbers, equal lines sharing one, so the table compares integers. */
function lineIds(
  a: readonly string[],
  b: readonly string[],
  start: number,
  m: number,
  n: number,
): [Int32Array, Int32Array] {
  const seen = new Map<string, number>();
  const idOf = (line: string) => {
    let id = seen.get(line);
    if (id === undefined) {
      id = seen.size;
      seen.set(line, id);
    }
    return id;
  };
  const ids = new Int32Array(m);
  for (let i = 0; i < m; i++) ids[i] = idOf(a[start + i]);
  const idsNew = new Int32Array(n);
  for (let j = 0; j < n; j++) idsNew[j] = idOf(b[start + j]);
  return [ids, idsNew];
}

/**
 * table[i * (n + 1) + j] = length of the longest common subsequence of the old middle from i
 * and the new middle from j. Within the cell limit the shorter side has at most 2,000 lines,
 * so every length fits in 16 bits.
 */
function suffixLcsTable(a: Int32Array, b: Int32Array): Uint16Array {
  const m = a.length;
  const n = b.length;
  const width = n + 1;
  const table = new Uint16Array((m + 1) * width);
  for (let i = m - 1; i >= 0; i--) {
    const line = a[i];
    const row = i * width;
    const below = row + width;
    for (let j = n - 1; j >= 0; j--) {
      if (line === b[j]) table[row + j] = table[below + j + 1] + 1;
      else {
        const down = table[below + j];
        const right = table[row + j + 1];
        table[row + j] = down >= right ? down : right;
      }
    }
  }
  return table;
}
