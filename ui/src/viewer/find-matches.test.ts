import { Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { findMatches } from "./find-matches";

const doc = (text: string) => Text.of(text.split("\n"));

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
    [
      "one\nTwo two\nthree",
      "two",
      [
        [4, 7],
        [8, 11],
      ],
    ],
    ["line\nend", "e\ne", [[3, 6]]],
    ["nothing", "zz", []],
    ["anything", "", []],
  ])("%s / %s", (text, query, expected) => {
    expect(findMatches(doc(text), query)).toEqual(expected);
  });

  it("stops at 2000 hits", () => {
    expect(findMatches(doc("x ".repeat(2500)), "x")).toHaveLength(2000);
  });
});
