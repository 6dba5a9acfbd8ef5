/**
 * Fuzzy name match of the quick filter: each query character is looked for after the previous
 * one, ignoring case. Answers the matched positions (indices into the name's code points,
 * earliest possible) or null.
 */
export function fuzzyMatch(name: string, query: string): number[] | null {
  if (ASCII.test(name) && ASCII.test(query)) return matchAscii(name, query);
  const chars = Array.from(name, (c) => c.toLowerCase());
  const wanted = Array.from(query.toLowerCase());
  const found: number[] = [];
  let from = 0;
  for (const q of wanted) {
    let at = -1;
    for (let i = from; i < chars.length; i++) {
      if (chars[i] === q) {
        at = i;
        break;
      }
    }
    if (at < 0) return null;
    found.push(at);
    from = at + 1;
  }
  return found;
}

const ASCII = /^[\x00-\x7f]*$/;

// Nearly every name and query is ASCII, whose letters lower-case one for one: the lower-cased
// strings are searched directly, their indices being the code-point positions. A filter over a
// large project runs this on every name at each key.
function matchAscii(name: string, query: string): number[] | null {
  const text = name.toLowerCase();
  const wanted = query.toLowerCase();
  const found: number[] = [];
  let from = 0;
  for (const q of wanted) {
    const at = text.indexOf(q, from);
    if (at < 0) return null;
    found.push(at);
    from = at + 1;
  }
  return found;
}

/** Splits a name into runs of marked and plain code points, for drawing highlights. */
export function markedRuns(
  name: string,
  marks: readonly number[] | undefined,
): Array<[string, boolean]> {
  const chars = Array.from(name);
  if (!marks || marks.length === 0) return [[name, false]];
  const set = new Set(marks);
  const runs: Array<[string, boolean]> = [];
  for (let i = 0; i < chars.length; i++) {
    const marked = set.has(i);
    const last = runs[runs.length - 1];
    if (last && last[1] === marked) last[0] += chars[i];
    else runs.push([chars[i], marked]);
  }
  return runs;
}
