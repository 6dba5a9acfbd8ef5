import { describe, expect, it } from "vitest";
import { fuzzyMatch, markedRuns } from "./fuzzy";

describe("fuzzyMatch", () => {
  it.each<[string, string, number[] | null]>([
    ["MarkDownConverter.ts", "mdc", [0, 4, 8]],
    ["cm.md", "mdc", null],
    ["index.ts", "", []],
    ["index.ts", "IDX", [0, 2, 4]],
    ["aab", "ab", [0, 2]],
    ["ab", "abc", null],
    // Outside ASCII: positions count code points, and each one is lower-cased alone.
    ["😀Über.md", "üb", [1, 2]],
    ["ΟΔΟΣ.txt", "οσ", [0, 3]],
    ["naïve.txt", "nv", [0, 3]],
    ["Straße.txt", "SS", null],
  ])("%s / %s", (name, query, expected) => {
    expect(fuzzyMatch(name, query)).toEqual(expected);
  });

  it("splits a name into marked runs", () => {
    expect(markedRuns("abcd", [1, 2])).toEqual([
      ["a", false],
      ["bc", true],
      ["d", false],
    ]);
    expect(markedRuns("abc", undefined)).toEqual([["abc", false]]);
  });
});
