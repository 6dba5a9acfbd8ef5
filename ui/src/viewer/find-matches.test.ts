import { describe, expect, it } from "vitest";
import { findMatches } from "./find-matches";

describe("findMatches", () => {
  it.each<[string, string, Array<[number, number]>]>([
    ["aaa", "aa", [[0, 2]]],
    [
      "abab",
      "ab",
      [
        [0, 2],
        [2, 4],
      ],
    ],
    [
      "Foo foo FOO",
      "foo",
      [
        [0, 3],
        [4, 7],
        [8, 11],
      ],
    ],
    ["a.b a+b", ".", [[1, 2]]],
    [
      "(x) (y)",
      "(",
      [
        [0, 1],
        [4, 5],
      ],
    ],
    ["nothing", "zz", []],
    ["anything", "", []],
  ])("%s / %s", (text, query, expected) => {
    expect(findMatches(text, query)).toEqual(expected);
  });

  it("stops at 2000 hits", () => {
    expect(findMatches("x ".repeat(2500), "x")).toHaveLength(2000);
  });
});
