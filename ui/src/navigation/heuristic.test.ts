import { describe, expect, it } from "vitest";
import { findByText, searchQueryFor, type FoundLine, type TextLookup } from "./heuristic";

const CURRENT = "/p/src/main.ts";

/** A lookup from the current file's lines with the other files' lines the search would list. */
function lookup(
  word: string,
  line: number,
  lines: string[],
  others: FoundLine[],
  path = CURRENT,
): TextLookup & { queries: string[] } {
  const queries: string[] = [];
  return {
    word,
    path,
    line,
    lines,
    queries,
    search: async (q) => {
      queries.push(q);
      return others;
    },
  };
}

const found = (path: string, line: number, text: string): FoundLine => ({ path, line, text });

describe("findByText", () => {
  it("jumps straight to an exported declaration mentioned in three other files", async () => {
    const l = lookup(
      "parseConfig",
      2,
      ['import { parseConfig } from "./config";', "parseConfig(x);"],
      [
        found("/p/src/config.ts", 4, "export function parseConfig(text: string) {"),
        found("/p/src/a.ts", 9, "  const c = parseConfig(t);"),
        found("/p/src/b.ts", 3, "  return parseConfig(s);"),
        found("/p/README.md", 12, "export function parseConfig(text) in the docs"),
      ],
    );
    const f = await findByText(l);
    expect(f).toMatchObject({
      kind: "jump",
      target: { path: "/p/src/config.ts", line: 4, score: 102 },
    });
    expect(l.queries).toEqual(["/\\bparseConfig\\b/"]);
  });

  it("jumps to the clear best of 102 and 92, lists 102 and 100", async () => {
    const clear = await findByText(
      lookup(
        "load",
        1,
        ["load();"],
        [
          found("/p/a.ts", 1, "export function load() {"),
          found("/p/b.ts", 5, "  function load() {"),
        ],
      ),
    );
    expect(clear).toMatchObject({ kind: "jump", target: { path: "/p/a.ts", score: 102 } });

    const close = await findByText(
      lookup(
        "load",
        1,
        ["load();"],
        [
          found("/p/b.ts", 5, "export const load = () => 1;"),
          found("/p/a.ts", 1, "export function load() {"),
        ],
      ),
    );
    expect(close.kind).toBe("list");
    if (close.kind !== "list") return;
    expect(close.header).toBe("defs");
    expect(close.items.map((c) => [c.path, c.score])).toEqual([
      ["/p/a.ts", 102],
      ["/p/b.ts", 100],
    ]);
  });

  it("does nothing for a one-character word and asks no search", async () => {
    const l = lookup("x", 1, ["const x = 1;", "x + 1"], []);
    expect(await findByText(l)).toEqual({ kind: "none" });
    expect(l.queries).toEqual([]);
  });

  it("prefers the module an import line names", async () => {
    const l = lookup(
      "DEBUG",
      1,
      ["from app.settings import DEBUG"],
      [
        found("/p/app/base.py", 3, "DEBUG = False"),
        found("/p/app/settings.py", 7, "DEBUG = True"),
        found("/p/app/local.py", 2, "DEBUG = True"),
      ],
      "/p/app/views.py",
    );
    expect(await findByText(l)).toMatchObject({
      kind: "jump",
      target: { path: "/p/app/settings.py" },
    });
  });

  it("keeps the one definition in the current file among several", async () => {
    const l = lookup(
      "Row",
      3,
      ["function Row() {", "}", "render(Row);"],
      [found("/p/other.ts", 1, "function Row() {")],
    );
    expect(await findByText(l)).toMatchObject({ kind: "jump", target: { path: CURRENT, line: 1 } });
  });

  it("on its own declaration lists the other mentions without comments", async () => {
    const l = lookup(
      "parseConfig",
      1,
      ["export function parseConfig() {}", "// parseConfig here"],
      [found("/p/a.ts", 9, "  parseConfig(t);"), found("/p/b.ts", 3, "x = parseConfig(s);")],
    );
    const f = await findByText(l);
    expect(f.kind).toBe("list");
    if (f.kind !== "list") return;
    expect(f.header).toBe("refs");
    expect(f.items.map((c) => `${c.path}:${c.line}`)).toEqual(["/p/a.ts:9", "/p/b.ts:3"]);
  });

  it("lists nothing under the references header when the declaration is the only mention", async () => {
    const f = await findByText(lookup("lonely", 1, ["export function lonely() {}"], []));
    expect(f).toEqual({ kind: "list", header: "refs", items: [] });
  });

  it("ignores partial words and lines of the current file the search lists again", async () => {
    const l = lookup(
      "load",
      1,
      ["load();"],
      [
        found(CURRENT, 1, "load();"),
        found("/p/a.ts", 1, "export function loader() {"),
        found("/p/b.ts", 1, "export function load() {"),
        found("/p/b.ts", 1, "export function load() {"),
      ],
    );
    expect(await findByText(l)).toMatchObject({ kind: "jump", target: { path: "/p/b.ts" } });
  });

  it("survives a failed search with the current file's own candidates", async () => {
    const l: TextLookup = {
      word: "total",
      path: CURRENT,
      line: 3,
      lines: ["let total = 0;", "", "total += 1;"],
      search: () => Promise.reject(new Error("gone")),
    };
    expect(await findByText(l)).toMatchObject({ kind: "jump", target: { line: 1 } });
  });
});

describe("searchQueryFor", () => {
  it.each([
    ["parse_config", "/\\bparse_config\\b/"],
    ["$el", "$el"],
    ["配置", "配置"],
  ])("%s → %s", (w, q) => expect(searchQueryFor(w)).toBe(q));
});
