import { describe, expect, it } from "vitest";
import {
  MD_SPLIT_RATIO,
  STORAGE_KEYS,
  parseRecentProjects,
  readMdSplitRatio,
  readRecentProjects,
  readSidebarWidth,
  withRecentProject,
  writeRecentProjects,
  type KeyValueStorage,
} from "./storage";

function memory(
  entries: Record<string, string> = {},
): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(entries));
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    setItem: (key, value) => void data.set(key, value),
  };
}

describe("stored preferences", () => {
  it.each([
    [null, 248],
    ["", 248],
    ["150", 248],
    ["400", 248],
    ["abc", 248],
    ["200", 200],
    ["360", 360],
    ["300.4", 300],
    [" 280 ", 280],
  ])("sidebar width %j reads as %d", (stored, width) => {
    const storage = memory(stored === null ? {} : { [STORAGE_KEYS.sidebarWidth]: stored });
    expect(readSidebarWidth(storage)).toBe(width);
  });

  it.each([
    [null, 50],
    ["27.9", 50],
    ["72.5", 50],
    ["28", 28],
    ["61.5", 61.5],
  ])("markdown split %j reads as %d", (stored, ratio) => {
    const storage = memory(stored === null ? {} : { [STORAGE_KEYS.mdSplitRatio]: stored });
    expect(readMdSplitRatio(storage)).toBe(ratio);
    expect(MD_SPLIT_RATIO.fallback).toBe(50);
  });

  it("reads defaults from a storage that throws", () => {
    const broken: KeyValueStorage = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    expect(readSidebarWidth(broken)).toBe(248);
    expect(readRecentProjects(broken)).toEqual([]);
    expect(() => writeRecentProjects(broken, [])).not.toThrow();
  });
});

describe("recent projects", () => {
  const p = (n: number) => ({ path: `/work/p${n}`, name: `p${n}` });

  it("puts the opened project first without duplicates and keeps at most eight", () => {
    let list = [1, 2, 3, 4, 5, 6, 7, 8].map(p);
    list = withRecentProject(list, p(3));
    expect(list.map((e) => e.name)).toEqual(["p3", "p1", "p2", "p4", "p5", "p6", "p7", "p8"]);
    list = withRecentProject(list, p(9));
    expect(list).toHaveLength(8);
    expect(list[0]).toEqual(p(9));
    expect(list.some((e) => e.name === "p8")).toBe(false);
  });

  it.each([
    ["not json", []],
    ['{"path":"/a"}', []],
    [
      '[{"path":"/a","name":"a"},{"path":"/a","name":"old"},7,{"name":"x"}]',
      [{ path: "/a", name: "a" }],
    ],
  ])("parses %j", (text, list) => {
    expect(parseRecentProjects(text)).toEqual(list);
  });

  it("never reads back more than eight entries", () => {
    const stored = JSON.stringify([1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map(p));
    const list = readRecentProjects(memory({ [STORAGE_KEYS.recentProjects]: stored }));
    expect(list.map((e) => e.name)).toEqual(["p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"]);
  });
});
