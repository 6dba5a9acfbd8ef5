import { describe, expect, it } from "vitest";
import { messagesFor } from "../i18n/message-catalogue";
import type { ServerOutcome } from "../lsp/server-navigation";
import { NavigationStore, type ServerLookup } from "./navigation-store";
import { rowLabels, placePopover, relativeDirOf, type PopoverItem } from "./symbol-popover-model";

/** A viewer that records where it was sent and shows what it was last sent to. */
function fakeViewer() {
  const visits: string[] = [];
  const pinned: string[] = [];
  const viewer = {
    state: { activePath: null as string | null, payload: null as { path: string } | null },
    async goToLocation(path: string, line: number, character: number) {
      visits.push(`${path}:${line}:${character}`);
      viewer.state = { activePath: path, payload: { path } };
    },
    pin(path: string) {
      pinned.push(path);
    },
  };
  return { viewer, visits, pinned };
}

function setup(files: Record<string, string[]>, server?: ServerLookup) {
  const { viewer, visits, pinned } = fakeViewer();
  const queries: string[] = [];
  const store = new NavigationStore(
    {
      async searchContent(_root, query) {
        queries.push(query);
        return {
          files: Object.entries(files).map(([path, lines]) => ({
            path,
            matches: lines.map((lineText, i) => ({ line: i + 1, lineText })),
          })),
        };
      },
      async readTextRaw(path) {
        return { content: (files[path] ?? []).join("\n") };
      },
    },
    {
      root: () => "/p",
      messages: () => messagesFor("en", "linux"),
      viewer: viewer as never,
      server,
    },
  );
  return { store, viewer, visits, pinned, queries };
}

const anchor = { x: 100, top: 200, bottom: 216 };

describe("NavigationStore", () => {
  it("jumps to a definition in another file and goes back and forward", async () => {
    const { store, viewer, visits, pinned } = setup({
      "/p/config.ts": ["", "export function parseConfig(t) {"],
    });
    viewer.state = { activePath: "/p/main.ts", payload: { path: "/p/main.ts" } };
    const from = { path: "/p/main.ts", line: 3, character: 4 };
    await store.goToDefinition({
      word: "parseConfig",
      from,
      lines: ["", "", "x = parseConfig(s)"],
      anchor,
    });
    expect(visits).toEqual(["/p/config.ts:2:16"]);
    expect(pinned).toEqual(["/p/main.ts"]);

    store.back();
    await Promise.resolve();
    store.forward();
    await Promise.resolve();
    store.forward(); // nothing ahead any more
    await Promise.resolve();
    expect(visits).toEqual(["/p/config.ts:2:16", "/p/main.ts:3:4", "/p/config.ts:2:16"]);
  });

  it("lists close definitions in the popover, moves the selection round and jumps on choosing", async () => {
    const { store, visits } = setup({
      "/p/a/util.ts": ["export function load() {"],
      "/p/b/util.ts": ["export const load = () => 1;"],
    });
    const from = { path: "/p/main.ts", line: 1, character: 0 };
    await store.goToDefinition({ word: "load", from, lines: ["load();"], anchor });
    const p = store.state.popover!;
    expect(p.header).toBe("Definitions · 2");
    expect(rowLabels(p.items)).toEqual(["a/util.ts", "b/util.ts"]);
    expect(p.items.every((i) => i.isDefinition)).toBe(true);
    store.select(p.selected - 1);
    expect(store.state.popover!.selected).toBe(1);
    store.choose();
    await Promise.resolve();
    expect(store.state.popover).toBeNull();
    expect(visits).toEqual(["/p/b/util.ts:1:13"]);
  });

  it("says so when a declaration has no other mentions", async () => {
    const { store } = setup({});
    const from = { path: "/p/main.ts", line: 1, character: 17 };
    await store.goToDefinition({
      word: "lonely",
      from,
      lines: ["export function lonely() {}"],
      anchor,
    });
    expect(store.state.popover).toMatchObject({ header: "No other references", items: [] });
  });
});

describe("NavigationStore with a language server", () => {
  const at = { view: {} as never, pos: 0 };
  const from = { path: "/p/main.ts", line: 1, character: 0 };
  const server = (outcome: ServerOutcome, indexing = false): ServerLookup => ({
    find: async () => outcome,
    isIndexing: () => indexing,
  });
  const place = (path: string, line: number, isDefinition = false) => ({
    path,
    line,
    character: 2,
    isDefinition,
  });

  it("jumps where the server says, without searching the text", async () => {
    const target = place("/p/lib/load.ts", 7, true);
    const { store, visits, queries } = setup({}, server({ kind: "jump", target }));
    await store.goToDefinition({ word: "load", from, lines: ["load();"], anchor, at });
    expect(visits).toEqual(["/p/lib/load.ts:7:2"]);
    expect(queries).toEqual([]);
  });

  it("lists references with their lines, read once per file", async () => {
    const items = [place("/p/a.ts", 2), place("/p/a.ts", 3), place("/p/main.ts", 1)];
    const { store } = setup(
      { "/p/a.ts": ["x", "  load(1);", "  load(2);"] },
      server({ kind: "list", header: "refs", items }),
    );
    await store.goToDefinition({ word: "load", from, lines: ["load();"], anchor, at });
    const p = store.state.popover!;
    expect(p.header).toBe("References · 3");
    expect(p.items.map((i) => i.lineText)).toEqual(["load(1);", "load(2);", "load();"]);
  });

  it("says the server is still indexing instead of claiming there is nothing", async () => {
    const { store } = setup({}, server({ kind: "list", header: "none", items: [] }, true));
    await store.goToDefinition({ word: "load", from, lines: ["load();"], anchor, at });
    expect(store.state.popover?.header).toBe(
      "TypeScript is still indexing; the answer may be incomplete",
    );
  });

  it("falls back to the text when the server fails, and says so", async () => {
    const { store } = setup(
      { "/p/a.ts": ["export function load() {}"], "/p/b.ts": ["export function load() {}"] },
      server({ kind: "failed", serverKey: "typescript" }),
    );
    await store.goToDefinition({ word: "load", from, lines: ["load();"], anchor, at });
    expect(store.state.popover).toMatchObject({
      header: "Definitions · 2",
      note: "TypeScript language server did not answer; places found by text",
    });
  });
});

describe("popover model", () => {
  it("names folders inside the root and inside installed packages", () => {
    expect(relativeDirOf("/p", "/p/src/a.ts")).toBe("src");
    expect(relativeDirOf("/p", "/p/a.ts")).toBe("");
    expect(relativeDirOf("/p", "/p/node_modules/react/index.d.ts")).toBe("react");
    expect(relativeDirOf("/p", "/p/node_modules/a/node_modules/b/lib/x.d.ts")).toBe("b/lib");
    expect(relativeDirOf("/p", "/p/node_modules/x.js")).toBe("node_modules");
  });

  it("labels shared file names with their folders only", () => {
    const item = (path: string, relativeDir: string): PopoverItem => ({
      path,
      fileName: path.split("/").pop()!,
      relativeDir,
      line: 1,
      character: 0,
      lineText: "",
      isDefinition: false,
    });
    expect(
      rowLabels([
        item("/p/a/x.ts", "a"),
        item("/p/b/x.ts", "b"),
        item("/p/a/x.ts", "a"),
        item("/p/y.ts", ""),
      ]),
    ).toEqual(["a/x.ts", "b/x.ts", "a/x.ts", "y.ts"]);
  });

  it("goes below the word unless only the space above fits", () => {
    const win = { width: 1200, height: 800 };
    expect(placePopover({ x: 5, top: 100, bottom: 116 }, win)).toEqual({ left: 16, top: 120 });
    expect(placePopover({ x: 1000, top: 700, bottom: 716 }, win)).toEqual({
      left: 764,
      bottom: 104,
    });
    expect(placePopover({ x: 300, top: 200, bottom: 616 }, { width: 1200, height: 800 })).toEqual({
      left: 300,
      top: 620,
    });
  });
});
