import { describe, expect, it } from "vitest";
import {
  closeOthersTargets,
  closeRightTargets,
  cycleTab,
  moveTab,
  pickAfterClose,
  tabSuffixes,
  touchRecent,
  upsertTab,
  type Tab,
} from "./tabs-model";

const tab = (path: string, pinned = true): Tab => ({ path, name: path.split("/").pop()!, pinned });
const paths = (tabs: Tab[]) => tabs.map((t) => (t.pinned ? t.path : `${t.path}*`));

describe("upsertTab", () => {
  it.each<[string, Tab[], string, boolean, string[]]>([
    ["appends a preview to no tabs", [], "/a", false, ["/a*"]],
    [
      "replaces the preview in place",
      [tab("/a"), tab("/p", false), tab("/b")],
      "/q",
      false,
      ["/a", "/q*", "/b"],
    ],
    [
      "inserts a pinned tab before the preview",
      [tab("/a"), tab("/p", false)],
      "/b",
      true,
      ["/a", "/b", "/p*"],
    ],
    ["appends a pinned tab without a preview", [tab("/a")], "/b", true, ["/a", "/b"]],
    [
      "pins an existing preview where it is",
      [tab("/p", false), tab("/a")],
      "/p",
      true,
      ["/p", "/a"],
    ],
    ["leaves an existing pinned tab alone", [tab("/a"), tab("/b")], "/a", false, ["/a", "/b"]],
    ["never unpins", [tab("/a")], "/a", false, ["/a"]],
  ])("%s", (_, tabs, path, pin, expected) => {
    expect(paths(upsertTab(tabs, path, path.slice(1), pin))).toEqual(expected);
  });

  it("keeps one preview when files are opened one after another", () => {
    let tabs: Tab[] = [];
    for (const p of ["/a", "/b", "/c"]) tabs = upsertTab(tabs, p, p, false);
    expect(paths(tabs)).toEqual(["/c*"]);
  });
});

describe("recently used and close order", () => {
  it("keeps the newest first, without repeats, at most 32", () => {
    let recent: string[] = [];
    for (let i = 0; i < 40; i++) recent = touchRecent(recent, `/f${i % 35}`);
    expect(recent[0]).toBe("/f4");
    expect(recent).toHaveLength(32);
    expect(new Set(recent).size).toBe(32);
  });

  it("returns to the most recently used tab, not the neighbour", () => {
    const remaining = [tab("/a"), tab("/c"), tab("/d")];
    expect(pickAfterClose(remaining, 1, ["/d", "/a"])).toBe("/d");
  });

  it.each<[Tab[], number, string[], string | null]>([
    [[tab("/a"), tab("/c")], 1, [], "/c"],
    [[tab("/a"), tab("/c")], 2, ["/gone"], "/c"],
    [[], 0, ["/x"], null],
  ])("falls back to the index, then the last tab", (remaining, index, recent, expected) => {
    expect(pickAfterClose(remaining, index, recent)).toBe(expected);
  });
});

describe("cycleTab", () => {
  const tabs = [tab("/a"), tab("/b"), tab("/c")];
  it.each<[string | null, 1 | -1, string | null]>([
    ["/a", 1, "/b"],
    ["/c", 1, "/a"],
    ["/a", -1, "/c"],
    [null, 1, "/b"],
  ])("from %s by %i", (active, delta, expected) => {
    expect(cycleTab(tabs, active, delta)).toBe(expected);
  });
  it("needs two tabs", () => expect(cycleTab([tab("/a")], "/a", 1)).toBeNull());
});

describe("close others and close right", () => {
  const tabs = ["/1", "/2", "/3", "/4", "/5"].map((p) => tab(p));
  const dirty = (p: string) => p === "/4";
  it("spares the chosen tab and edited tabs", () => {
    expect(closeOthersTargets(tabs, "/2", dirty)).toEqual(["/1", "/3", "/5"]);
  });
  it("closes only clean tabs to the right", () => {
    expect(closeRightTargets(tabs, "/2", dirty)).toEqual(["/3", "/5"]);
    expect(closeRightTargets(tabs, "/5", dirty)).toEqual([]);
  });
});

describe("moveTab", () => {
  it("pins the dragged tab and moves it", () => {
    const tabs = [tab("/a"), tab("/b"), tab("/p", false)];
    expect(paths(moveTab(tabs, "/p", 0))).toEqual(["/p", "/a", "/b"]);
    expect(paths(moveTab(tabs, "/a", 1))).toEqual(["/b", "/a", "/p*"]);
  });
});

describe("tabSuffixes", () => {
  const root = "/proj";
  const suffixes = (list: string[]) => {
    const map = tabSuffixes(
      list.map((p) => tab(p)),
      root,
    );
    return list.map((p) => {
      const s = map.get(p);
      return s === undefined ? null : s.kind === "root" ? "<root>" : s.text;
    });
  };
  it.each<[string[], Array<string | null>]>([
    [
      ["/proj/a/index.ts", "/proj/b/index.ts"],
      ["a", "b"],
    ],
    [
      ["/proj/x/src/index.ts", "/proj/y/src/index.ts"],
      ["x/src", "y/src"],
    ],
    [
      ["/proj/src/index.ts", "/proj/x/src/index.ts"],
      ["src", "x/src"],
    ],
    [
      ["/proj/index.ts", "/proj/lib/index.ts"],
      ["<root>", "lib"],
    ],
    [
      ["/proj/a/one.ts", "/proj/b/two.ts"],
      [null, null],
    ],
    [
      ["/elsewhere/a/x.md", "/proj/a/x.md"],
      ["elsewhere/a", "a"],
    ],
  ])("%j", (list, expected) => {
    expect(suffixes(list)).toEqual(expected);
  });
  it("ignores help pages", () => {
    const map = tabSuffixes([tab("viewer://help/x"), tab("/proj/a/x")], root);
    expect(map.size).toBe(0);
  });
});
