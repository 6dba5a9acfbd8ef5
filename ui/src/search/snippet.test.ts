import { describe, expect, it } from "vitest";
import { matchSnippet, shortDir } from "./snippet";

describe("matchSnippet", () => {
  it.each<[string, number, number, [string, string, string]]>([
    ["    return value;", 11, 5, ["return ", "value", ";"]],
    ["const aVeryLongPrefixName = target()", 28, 6, ["…efixName = ", "target", "()"]],
    ["exactly16chars__X", 16, 1, ["exactly16chars__", "X", ""]],
    ["ab", 1, 0, ["a", "b", ""]],
    ["a😀b", 2, 1, ["a😀", "b", ""]],
  ])("%s", (line, offset, length, [before, match, after]) => {
    expect(matchSnippet(line, offset, length)).toEqual({ before, match, after });
  });

  it("keeps at most 80 characters after the match", () => {
    expect(matchSnippet(`x${"y".repeat(100)}`, 0, 1).after).toHaveLength(80);
  });
});

describe("shortDir", () => {
  it.each([
    ["src/components", "src/components"],
    ["abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"],
    ["packages/frontend/src/components/widgets", "packages/fr…ents/widgets"],
  ])("%s", (dir, expected) => {
    expect(shortDir(dir)).toBe(expected);
  });
});
