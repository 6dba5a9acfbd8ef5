import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  GlobalSearchStore,
  type ContentFileGroup,
  type ContentSearchResult,
} from "./global-search-store";

const group = (path: string, n: number): ContentFileGroup => ({
  path,
  name: path.split("/").pop()!,
  relativePath: path.slice(6),
  dirPath: "",
  totalInFile: n,
  matches: Array.from({ length: n }, (_, i) => ({
    line: i + 1,
    column: 1,
    lineText: "foo",
    matchOffset: 0,
    matchLength: 3,
  })),
});

let sent: string[];
let answers: Array<(r: ContentSearchResult) => void>;
let hits: string[];
let closed: number;
let store: GlobalSearchStore;

beforeEach(() => {
  vi.useFakeTimers();
  sent = [];
  answers = [];
  hits = [];
  closed = 0;
  store = new GlobalSearchStore(
    {
      searchContent: (root, query) => {
        sent.push(`${root}|${query}`);
        return new Promise((resolve) => answers.push(resolve));
      },
    },
    {
      root: () => "/proj",
      showHit: (path, line, query, pin) => hits.push(`${path}:${line} ${query} pin=${pin}`),
      close: () => closed++,
    },
  );
});
afterEach(() => vi.useRealTimers());

const result = (files: ContentFileGroup[], truncated = false): ContentSearchResult => ({
  totalMatches: files.reduce((n, f) => n + f.matches.length, 0),
  totalFiles: files.length,
  truncated,
  files,
});

describe("GlobalSearchStore", () => {
  it("sends one search 150 ms after the last keystroke", async () => {
    const query = "handleBrid";
    for (let i = 1; i <= query.length; i++) {
      store.setQuery(query.slice(0, i));
      await vi.advanceTimersByTimeAsync(40);
    }
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(110);
    expect(sent).toEqual(["/proj|handleBrid"]);
    expect(store.state.busy).toBe(true);
  });

  it("drops the answer of a superseded query", async () => {
    store.setQuery("old");
    await vi.advanceTimersByTimeAsync(150);
    store.setQuery("new");
    await vi.advanceTimersByTimeAsync(150);
    answers[1](result([group("/proj/new.ts", 1)]));
    await vi.advanceTimersByTimeAsync(0);
    answers[0](result([group("/proj/old.ts", 1)]));
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state.result?.files[0].path).toBe("/proj/new.ts");
    expect(store.state.busy).toBe(false);
  });

  it("clears the result at once for an empty query", async () => {
    store.setQuery("x");
    await vi.advanceTimersByTimeAsync(150);
    answers[0](result([group("/proj/a.ts", 1)]));
    await vi.advanceTimersByTimeAsync(0);
    store.setQuery("  ");
    expect(store.state.result).toBeNull();
    await vi.advanceTimersByTimeAsync(500);
    expect(sent).toHaveLength(1);
  });

  it("lists five rows per file until the group shows all", async () => {
    store.setQuery("foo");
    await vi.advanceTimersByTimeAsync(150);
    answers[0](result([group("/proj/a.ts", 12), group("/proj/b.ts", 2)]));
    await vi.advanceTimersByTimeAsync(0);
    expect(store.rows()).toHaveLength(7);
    store.showAll("/proj/a.ts");
    expect(store.rows()).toHaveLength(14);
    store.toggleGroup("/proj/a.ts");
    expect(store.rows().map((r) => r.key)).toEqual(["/proj/b.ts:1:1", "/proj/b.ts:2:1"]);
  });

  it("moves the keyboard selection and jumps with Enter", async () => {
    store.setQuery("foo");
    await vi.advanceTimersByTimeAsync(150);
    answers[0](result([group("/proj/a.ts", 2)]));
    await vi.advanceTimersByTimeAsync(0);
    store.jumpSelected();
    store.moveSelection(-1);
    expect(store.state.selection).toBe(0);
    store.moveSelection(1);
    store.moveSelection(1);
    expect(store.state.selection).toBe(1);
    store.jumpSelected();
    expect(hits).toEqual(["/proj/a.ts:1 foo pin=false", "/proj/a.ts:2 foo pin=false"]);
    expect(store.state.activeHitKey).toBe("/proj/a.ts:2:1");
  });

  it("counts a failed search as no results", async () => {
    store = new GlobalSearchStore(
      { searchContent: () => Promise.reject(new Error("x")) },
      { root: () => "/proj", showHit: () => {}, close: () => closed++ },
    );
    store.setQuery("foo");
    await vi.advanceTimersByTimeAsync(150);
    expect(store.state.result).toEqual({
      totalMatches: 0,
      totalFiles: 0,
      truncated: false,
      files: [],
    });
    expect(store.state.busy).toBe(false);
  });

  it("clears the query on the first Escape and closes on the second", () => {
    store.setQuery("foo");
    store.escape();
    expect(store.state.query).toBe("");
    expect(closed).toBe(0);
    store.escape();
    expect(closed).toBe(1);
  });
});
