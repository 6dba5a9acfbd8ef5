import { describe, expect, it } from "vitest";
import { queryMatches, queryPattern } from "./query-marks";

describe("queryMatches", () => {
  it.each<[string, string, Array<[number, number]>]>([
    [
      "foo Foo",
      "foo",
      [
        [0, 3],
        [4, 7],
      ],
    ],
    ["foo Foo", "Foo", [[4, 7]]],
    [
      "fooo fo",
      "/fo+/",
      [
        [0, 4],
        [5, 7],
      ],
    ],
    ["a.b axb", "a.b", [[0, 3]]],
    ["a/x b", "/x", [[1, 3]]],
    ["abc", "/(/", []],
    ["abc", "/x*/", []],
    ["userCtx ctx", "/\\w+Ctx/", [[0, 7]]],
    ["abc", "   ", []],
  ])("%s / %s", (text, query, expected) => {
    expect(queryMatches(text, query)).toEqual(expected);
  });

  it("marks at most 1500", () => {
    expect(queryMatches("a".repeat(2000), "a")).toHaveLength(1500);
  });

  it("reports a pattern that does not compile", () => {
    expect(queryPattern("/foo(/")).toBeNull();
  });
});
