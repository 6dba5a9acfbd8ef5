import { describe, expect, it } from "vitest";
import { wordAt } from "./word-at";

describe("wordAt", () => {
  it.each([
    ["foo.bar(baz)", 0, "foo"],
    ["foo.bar(baz)", 5, "bar"],
    ["foo.bar(baz)", 3, "foo"], // on the dot: the word before
    ["foo.bar(baz)", 12, null], // line end after ")": nothing
    ["let $el = x", 5, "$el"],
    ["a_b1 + c", 4, "a_b1"], // caret right after the word
    ["a  + c", 2, null], // two spaces: no word before either
    ["const 配置项 = 1", 7, "配置项"],
    ["", 0, null],
    ["x", 1, "x"],
  ])("%j at %i is %j", (line, at, word) => {
    expect(wordAt(line, at)?.word ?? null).toBe(word);
  });

  it("gives the word's span", () => {
    expect(wordAt("  parseConfig(x)", 6)).toEqual({ word: "parseConfig", from: 2, to: 13 });
  });
});
