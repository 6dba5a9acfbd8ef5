import { EditorState } from "@codemirror/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DiscardChoice } from "../bridge/types";
import { en } from "../i18n/locales/en";
import type { FilePayload } from "./payload";
import { FIRST_READ_BYTES, ViewerStore, type ViewerBridge } from "./viewer-store";

const ROOT = "/proj";

/** A host double over an in-memory folder; each call can be held back or made to fail. */
class FakeHost implements ViewerBridge {
  files = new Map<string, string>();
  choices: DiscardChoice[] = [];
  confirms: string[] = [];
  writes: Array<[string, string]> = [];
  failWrite: string | null = null;
  failConfirm = false;
  held: Array<() => void> = [];
  holdReads = false;
  /** Reads asked for with their head size (0: the whole file). */
  reads: Array<[string, number]> = [];

  async readFile(path: string, options: { headBytes?: number } = {}): Promise<unknown> {
    this.reads.push([path, options.headBytes ?? 0]);
    if (this.holdReads) await new Promise<void>((resolve) => this.held.push(resolve));
    const content = this.files.get(path);
    if (content === undefined) throw new Error(`open ${path}: no such file`);
    const name = path.split("/").pop()!;
    const kind =
      name.endsWith(".png") || name.endsWith(".svg")
        ? "image"
        : name.endsWith(".md")
          ? "markdown"
          : "code";
    const payload: FilePayload = { path, name, kind, size: content.length, mtimeMs: 1 };
    if (kind !== "image") payload.content = content;
    // As the host does: a longer text comes back as its whole lines within the head.
    const head = options.headBytes ?? 0;
    if (kind !== "image" && head > 0 && content.length > head) {
      payload.content = content.slice(0, content.lastIndexOf("\n", head - 1) + 1);
      payload.partial = true;
    }
    return payload;
  }
  async readTextRaw(path: string) {
    return { content: this.files.get(path) ?? "" };
  }
  async writeFile(path: string, content: string) {
    if (this.failWrite !== null) throw new Error(this.failWrite);
    this.writes.push([path, content]);
    this.files.set(path, content);
    return { size: content.length, mtimeMs: 2 };
  }
  async confirmDiscardOrSave(fileName: string) {
    this.confirms.push(fileName);
    if (this.failConfirm) throw new Error("no dialog");
    return { choice: this.choices.shift() ?? "cancel" };
  }
}

let host: FakeHost;
let store: ViewerStore;
let banner: string | null;
let timelines: string[];
let timelineOpen: boolean;

const tabs = () => store.state.tabs.map((t) => (t.pinned ? t.name : `${t.name}*`));
const p = (name: string) => `${ROOT}/${name}`;

beforeEach(() => {
  host = new FakeHost();
  for (const n of ["a.ts", "b.ts", "c.ts", "d.ts", "e.ts", "README.md"])
    host.files.set(p(n), `// ${n}\n`);
  host.files.set(p("pic.png"), "");
  host.files.set(p("logo.svg"), "<svg/>");
  banner = null;
  timelines = [];
  timelineOpen = false;
  store = new ViewerStore(host, {
    root: () => ROOT,
    messages: () => en,
    setErrorBanner: (text) => (banner = text),
    selectInTree: () => {},
    revealInTree: () => {},
    loadTimeline: (path) => {
      timelines.push(path);
    },
    timelineOpen: () => timelineOpen,
  });
});

afterEach(() => vi.useRealTimers());

describe("tabs", () => {
  it("keeps one preview tab, replaced in place, and pins on request", async () => {
    await store.openFile(p("a.ts"));
    await store.openFile(p("b.ts"));
    expect(tabs()).toEqual(["b.ts*"]);
    await store.openFile(p("c.ts"), false, { pin: true });
    expect(tabs()).toEqual(["c.ts", "b.ts*"]);
    await store.openFile(p("d.ts"));
    expect(tabs()).toEqual(["c.ts", "d.ts*"]);
    store.pin(p("d.ts"));
    expect(tabs()).toEqual(["c.ts", "d.ts"]);
  });

  it("returns to the most recently used tab after closing the active one", async () => {
    for (const n of ["a.ts", "b.ts", "c.ts", "d.ts"])
      await store.openFile(p(n), false, { pin: true });
    store.activate(p("a.ts"));
    await Promise.resolve();
    store.activate(p("c.ts"));
    await Promise.resolve();
    await store.close(p("c.ts"));
    expect(store.state.activePath).toBe(p("a.ts"));
    expect(tabs()).toEqual(["a.ts", "b.ts", "d.ts"]);
  });

  it("closes others except the chosen and the edited tab, asking nothing", async () => {
    for (const n of ["a.ts", "b.ts", "c.ts", "d.ts", "e.ts"])
      await store.openFile(p(n), false, { pin: true });
    store.edit(p("d.ts"), "changed");
    store.closeOthers(p("b.ts"));
    await Promise.resolve();
    expect(tabs()).toEqual(["b.ts", "d.ts"]);
    expect(store.state.activePath).toBe(p("b.ts"));
    expect(host.confirms).toEqual([]);
  });

  it("closes tabs to the right and moves off a closed active tab", async () => {
    for (const n of ["a.ts", "b.ts", "c.ts"]) await store.openFile(p(n), false, { pin: true });
    store.closeRight(p("a.ts"));
    await Promise.resolve();
    expect(tabs()).toEqual(["a.ts"]);
    expect(store.state.activePath).toBe(p("a.ts"));
  });

  it("shows the menu's tab after closing to its right, not the most recently used", async () => {
    for (const n of ["a.ts", "b.ts", "c.ts", "d.ts"])
      await store.openFile(p(n), false, { pin: true });
    store.activate(p("a.ts"));
    await Promise.resolve();
    store.activate(p("d.ts"));
    await Promise.resolve();
    store.closeRight(p("b.ts"));
    await Promise.resolve();
    expect(tabs()).toEqual(["a.ts", "b.ts"]);
    expect(store.state.activePath).toBe(p("b.ts"));
    // An active tab left of the closed ones stays active.
    store.activate(p("a.ts"));
    store.closeRight(p("a.ts"));
    expect(store.state.activePath).toBe(p("a.ts"));
  });

  it("hands the editor the focus once per request, for the file that asked", async () => {
    await store.openFile(p("a.ts"), true);
    const asked = store.state.editorFocusToken;
    expect(store.takeEditorFocus(asked, p("b.ts"))).toBe(false);
    expect(store.takeEditorFocus(asked, p("a.ts"))).toBe(true);
    // An editor mounted again for a later open that did not ask.
    await store.openFile(p("b.ts"));
    expect(store.takeEditorFocus(store.state.editorFocusToken, p("b.ts"))).toBe(false);
    store.focusEditor();
    expect(store.takeEditorFocus(store.state.editorFocusToken, p("b.ts"))).toBe(true);
  });

  it("cycles through tabs, wrapping", async () => {
    for (const n of ["a.ts", "b.ts"]) await store.openFile(p(n), false, { pin: true });
    store.cycle(1);
    await Promise.resolve();
    expect(store.state.activePath).toBe(p("a.ts"));
  });

  it("shows nothing after the last tab closes", async () => {
    await store.openFile(p("a.ts"));
    await store.close(p("a.ts"));
    expect(store.state.activePath).toBeNull();
    expect(store.state.payload).toBeNull();
  });
});

describe("closing an edited tab", () => {
  beforeEach(async () => {
    await store.openFile(p("a.ts"), false, { pin: true });
    await store.openFile(p("b.ts"), false, { pin: true });
    store.edit(p("b.ts"), "new text");
  });

  it.each<[DiscardChoice, boolean, string | undefined]>([
    ["cancel", false, undefined],
    ["discard", true, undefined],
    ["save", true, "new text"],
  ])("answer %s", async (choice, closed, written) => {
    host.choices = [choice];
    expect(await store.close(p("b.ts"))).toBe(closed);
    expect(host.confirms).toEqual(["b.ts"]);
    expect(tabs().includes("b.ts")).toBe(!closed);
    expect(store.dirty.has(p("b.ts"))).toBe(!closed);
    expect(host.writes.find(([path]) => path === p("b.ts"))?.[1]).toBe(written);
  });

  it("keeps the tab when saving fails, with the reason in the banner", async () => {
    host.choices = ["save"];
    host.failWrite = "disk full";
    expect(await store.close(p("b.ts"))).toBe(false);
    expect(banner).toBe("Cannot save: disk full");
    expect(store.dirty.get(p("b.ts"))).toBe("new text");
  });

  it("keeps the tab when the question cannot be asked", async () => {
    host.failConfirm = true;
    expect(await store.close(p("b.ts"))).toBe(false);
    expect(tabs()).toContain("b.ts");
  });
});

describe("editing and saving", () => {
  it("tracks unsaved text and drops it when the text is back to the saved one", async () => {
    await store.openFile(p("a.ts"));
    store.edit(p("a.ts"), "x");
    expect(store.state.dirty.has(p("a.ts"))).toBe(true);
    expect(tabs()).toEqual(["a.ts"]);
    store.edit(p("a.ts"), "// a.ts\n");
    expect(store.state.dirty.size).toBe(0);
  });

  it("takes an editor's document as the unsaved text and saves it as a string", async () => {
    await store.openFile(p("a.ts"));
    const doc = (text: string) => EditorState.create({ doc: text }).doc;
    store.edit(p("a.ts"), doc("// a.ts\n"));
    expect(store.state.dirty.size).toBe(0);
    store.edit(p("a.ts"), doc("// a.ts\nmore\n"));
    store.edit(p("a.ts"), doc("// b.ts\n"));
    expect(store.shownText(p("a.ts"))).toBe("// b.ts\n");
    await store.save();
    expect(host.files.get(p("a.ts"))).toBe("// b.ts\n");
    expect(store.state.dirty.size).toBe(0);
  });

  it("saves, updates the payload and reloads the timeline", async () => {
    await store.openFile(p("a.ts"));
    timelines = [];
    store.edit(p("a.ts"), "saved text");
    await store.save();
    expect(host.files.get(p("a.ts"))).toBe("saved text");
    expect(store.state.payload?.content).toBe("saved text");
    expect(store.state.payload?.mtimeMs).toBe(2);
    expect(store.state.dirty.size).toBe(0);
    expect(timelines).toEqual([p("a.ts")]);
  });

  it("keeps edits typed while the save was under way", async () => {
    await store.openFile(p("a.ts"));
    store.edit(p("a.ts"), "first");
    const saving = store.save();
    store.edit(p("a.ts"), "first and more");
    await saving;
    expect(store.state.payload?.content).toBe("first");
    expect(store.dirty.get(p("a.ts"))).toBe("first and more");
  });

  it("shows a failed save in the banner and keeps the text", async () => {
    await store.openFile(p("a.ts"));
    store.edit(p("a.ts"), "x");
    host.failWrite = "";
    await store.save();
    expect(banner).toBe("Cannot save: Write failed");
    expect(store.dirty.get(p("a.ts"))).toBe("x");
  });

  it("saves all, going on after a failure", async () => {
    await store.openFile(p("a.ts"));
    store.edit(p("a.ts"), "A");
    store.edit(p("b.ts"), "B");
    const write = host.writeFile.bind(host);
    host.writeFile = async (path, content) => {
      if (path === p("a.ts")) throw new Error("locked");
      return write(path, content);
    };
    await store.saveAll();
    expect(host.files.get(p("b.ts"))).toBe("B");
    expect([...store.state.dirty]).toEqual([p("a.ts")]);
    expect(banner).toBe("Cannot save: locked");
  });
});

describe("changes on disk", () => {
  it("shows the new content of the active file when it has no edits", async () => {
    await store.openFile(p("a.ts"));
    const epoch = store.textEpoch(p("a.ts"));
    host.files.set(p("a.ts"), "outside change");
    await store.refreshAfterChange([p("a.ts")]);
    expect(store.state.payload?.content).toBe("outside change");
    expect(store.textEpoch(p("a.ts"))).toBe(epoch + 1);
    expect(store.state.changedSinceViewed.has(p("a.ts"))).toBe(true);
    expect(store.state.diskConflict).toBe(false);
  });

  it("raises the conflict for an edited file and keeps the edits until reload", async () => {
    await store.openFile(p("a.ts"));
    store.edit(p("a.ts"), "my edit");
    host.files.set(p("a.ts"), "their edit");
    await store.refreshAfterChange([p("a.ts")]);
    expect(store.state.diskConflict).toBe(true);
    expect(store.dirty.get(p("a.ts"))).toBe("my edit");
    expect(store.state.payload?.content).toBe("// a.ts\n");
    await store.reloadFromDisk();
    expect(store.state.diskConflict).toBe(false);
    expect(store.dirty.has(p("a.ts"))).toBe(false);
    expect(store.state.payload?.content).toBe("their edit");
  });

  it("forgets cached payloads of changed files", async () => {
    await store.openFile(p("a.ts"));
    await store.openFile(p("b.ts"));
    host.files.set(p("a.ts"), "v2");
    await store.refreshAfterChange([p("a.ts")]);
    expect(store.cache.get(p("a.ts"))).toBeUndefined();
    await store.openFile(p("a.ts"));
    expect(store.state.payload?.content).toBe("v2");
  });

  it("does not mark the active file while its timeline is open", async () => {
    await store.openFile(p("a.ts"));
    timelineOpen = true;
    host.files.set(p("a.ts"), "v2");
    await store.refreshAfterChange([p("a.ts"), p("b.ts")]);
    expect([...store.state.changedSinceViewed]).toEqual([p("b.ts")]);
  });
});

describe("reading", () => {
  it("never shows a late answer under another file's tab", async () => {
    host.holdReads = true;
    const first = store.openFile(p("a.ts"));
    const second = store.openFile(p("b.ts"));
    host.held.splice(1, 1)[0]();
    await second;
    host.held.splice(0, 1)[0]();
    await first;
    expect(store.state.activePath).toBe(p("b.ts"));
    expect(store.state.payload?.path).toBe(p("b.ts"));
    expect(store.cache.get(p("a.ts"))).toBeDefined();
  });

  it("shows the reading hint after 400 ms and hides it with the answer", async () => {
    vi.useFakeTimers();
    host.holdReads = true;
    const opening = store.openFile(p("a.ts"));
    await vi.advanceTimersByTimeAsync(399);
    expect(store.state.readingHint).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.state.readingHint).toBe(true);
    host.held[0]();
    await opening;
    expect(store.state.readingHint).toBe(false);
  });

  it("reports a failed read without showing another file", async () => {
    await store.openFile(p("a.ts"));
    await store.openFile(p("missing.ts"));
    expect(store.state.payload).toBeNull();
    expect(store.state.readError).toContain("no such file");
  });

  it("loads the timeline of text files only", async () => {
    await store.openFile(p("a.ts"));
    await store.openFile(p("pic.png"));
    expect(timelines).toEqual([p("a.ts")]);
  });
});

describe("renames and deletions", () => {
  it("moves the records of a renamed file", async () => {
    await store.openFile(p("a.ts"), false, { pin: true });
    store.edit(p("a.ts"), "unsaved");
    store.rekey(p("a.ts"), p("z.ts"));
    await Promise.resolve();
    expect(tabs()).toEqual(["z.ts"]);
    expect(store.state.activePath).toBe(p("z.ts"));
    expect(store.dirty.get(p("z.ts"))).toBe("unsaved");
    expect(store.cache.get(p("z.ts"))?.name).toBe("z.ts");
  });

  it("closes every tab below a deleted folder", async () => {
    host.files.set(p("src/x.ts"), "x");
    host.files.set(p("src/y.ts"), "y");
    await store.openFile(p("a.ts"), false, { pin: true });
    await store.openFile(p("src/x.ts"), false, { pin: true });
    await store.openFile(p("src/y.ts"), false, { pin: true });
    store.edit(p("src/y.ts"), "edit");
    store.purge(p("src"));
    await Promise.resolve();
    expect(tabs()).toEqual(["a.ts"]);
    expect(store.state.activePath).toBe(p("a.ts"));
    expect(store.state.dirty.size).toBe(0);
  });
});

describe("per-path records", () => {
  /** Gives every registered record an entry below src/ (and one outside it). */
  async function seedEveryRecord(): Promise<void> {
    host.files.set(p("src/x.md"), "x");
    host.files.set(p("src/logo.svg"), "<svg/>");
    await store.openFile(p("a.ts"), false, { pin: true });
    await store.openFile(p("src/logo.svg"), false, { pin: true });
    await store.toggleSvgSource();
    await store.openFile(p("src/x.md"), false, { pin: true });
    store.edit(p("src/x.md"), "edited");
    await store.reloadFromDisk();
    store.edit(p("src/x.md"), "edited again");
    store.setMarkdownMode(p("src/x.md"), "split");
    store.scrollMemory.set(p("src/x.md"), 40);
    store.editorStates.set(p("src/x.md"), { state: EditorState.create(), epoch: 1 });
    for (const [name, entry] of store.paths.all()) {
      expect([name, [...entry.recordedPaths()].some((q) => q.startsWith(p("src/")))]).toEqual([
        name,
        true,
      ]);
    }
  }
  const below = (dir: string) =>
    [...store.paths.all()].flatMap(([name, entry]) =>
      [...entry.recordedPaths()].filter((q) => q.startsWith(`${dir}/`)).map((q) => `${name} ${q}`),
    );

  it("forgets every registered record below a deleted folder", async () => {
    await seedEveryRecord();
    store.purge(p("src"));
    expect(below(p("src"))).toEqual([]);
    expect(store.cache.get(p("a.ts"))).toBeDefined();
  });

  it("moves every registered record below a renamed folder", async () => {
    await seedEveryRecord();
    const before = new Set(below(p("src")).map((r) => r.replace(p("src/"), p("lib/"))));
    store.rekey(p("src"), p("lib"));
    expect(below(p("src"))).toEqual([]);
    // The editor's own states start afresh after a move; everything else follows.
    const moved = below(p("lib")).filter((r) => !r.startsWith("editorStates "));
    const expected = [...before].filter((r) => !r.startsWith("editorStates "));
    expect(new Set(moved)).toEqual(new Set(expected));
    expect(store.markdownMode(p("lib/x.md"))).toBe("split");
    expect(store.state.svgSource.has(p("lib/logo.svg"))).toBe(true);
  });
});

describe("images and SVG", () => {
  it("zooms in steps and back to fit", async () => {
    await store.openFile(p("pic.png"));
    const seen: Array<string | number> = [];
    for (const step of [1, 1, -1, -1, -1, 0] as const) {
      store.zoomImage(step);
      seen.push(store.state.imageZoom);
    }
    expect(seen).toEqual([1.25, 1.5, 1.25, 1, 0.75, "fit"]);
    store.zoomImage(-1);
    for (let i = 0; i < 5; i++) store.zoomImage(-1);
    expect(store.state.imageZoom).toBe(0.25);
    for (let i = 0; i < 20; i++) store.zoomImage(1);
    expect(store.state.imageZoom).toBe(4);
  });

  it("flips an SVG to its source, reading the text once", async () => {
    await store.openFile(p("logo.svg"));
    expect(store.state.payload?.content).toBeUndefined();
    await store.toggleSvgSource();
    expect(store.state.svgSource.has(p("logo.svg"))).toBe(true);
    expect(store.state.payload?.content).toBe("<svg/>");
    expect(store.openFind()).toBe(true);
    await store.toggleSvgSource();
    expect(store.state.svgSource.has(p("logo.svg"))).toBe(false);
    expect(store.openFind()).toBe(false);
  });
});

describe("find bar state", () => {
  it("wraps through the counted matches", async () => {
    await store.openFile(p("a.ts"));
    store.openFind();
    store.setFindQuery("a");
    store.setFindCount(3);
    store.findStep(-1);
    expect(store.state.find.active).toBe(2);
    store.findStep(1);
    expect(store.state.find.active).toBe(0);
    store.closeFind();
    expect(store.state.find).toMatchObject({ open: false, query: "" });
  });
});

describe("renaming a folder", () => {
  it("moves the tabs, unsaved texts and the shown file below it", async () => {
    host.files.set(p("src/x.ts"), "x");
    host.files.set(p("src/sub/y.ts"), "y");
    await store.openFile(p("src/x.ts"), false, { pin: true });
    await store.openFile(p("src/sub/y.ts"), false, { pin: true });
    store.edit(p("src/x.ts"), "edited x");
    host.files.set(p("lib/x.ts"), "x");
    host.files.set(p("lib/sub/y.ts"), "y");
    store.rekey(p("src"), p("lib"));
    await Promise.resolve();
    expect(store.state.tabs.map((t) => t.path)).toEqual([p("lib/x.ts"), p("lib/sub/y.ts")]);
    expect(store.state.activePath).toBe(p("lib/sub/y.ts"));
    expect(store.dirty.get(p("lib/x.ts"))).toBe("edited x");
    expect(store.dirty.has(p("src/x.ts"))).toBe(false);
  });

  it("leaves paths that only share a prefix alone", async () => {
    host.files.set(p("srcx/z.ts"), "z");
    await store.openFile(p("srcx/z.ts"), false, { pin: true });
    store.rekey(p("src"), p("lib"));
    expect(store.state.tabs.map((t) => t.path)).toEqual([p("srcx/z.ts")]);
  });
});

describe("a large file shown from its start", () => {
  const BIG = p("big.ts");
  const whole = Array.from({ length: 30_000 }, (_, i) => `export const v${i} = ${i};\n`).join("");
  let streamed: Array<(text: { content: string; size: number } | null) => void>;
  let large: ViewerStore;

  beforeEach(() => {
    host.files.set(BIG, whole);
    streamed = [];
    large = new ViewerStore(host, {
      root: () => ROOT,
      messages: () => en,
      setErrorBanner: (text) => (banner = text),
      selectInTree: () => {},
      revealInTree: () => {},
      loadTimeline: (path) => {
        timelines.push(path);
      },
      streamText: () => new Promise((resolve) => streamed.push(resolve)),
    });
  });

  /** Opens the big file and waits until its start is shown (the rest held back). */
  async function openStart(): Promise<{ opening: Promise<void> }> {
    const opening = large.openFile(BIG);
    await vi.waitFor(() => expect(streamed).toHaveLength(1));
    return { opening };
  }

  it("shows the start read-only: no edit, no save, nothing cached, no timeline", async () => {
    const { opening } = await openStart();
    const shown = large.state.payload!;
    expect(shown.partial).toBe(true);
    expect(whole.startsWith(shown.content!)).toBe(true);
    expect(shown.content!.length).toBeLessThan(whole.length);
    expect(large.isPartial(BIG)).toBe(true);
    large.edit(BIG, "cut");
    expect(large.dirty.has(BIG)).toBe(false);
    await large.save();
    await large.saveAll();
    expect(host.writes).toEqual([]);
    expect(large.cache.get(BIG)).toBeUndefined();
    expect(timelines).toEqual([]);

    streamed[0]({ content: whole, size: whole.length });
    await opening;
    expect(large.state.payload).toEqual({
      path: BIG,
      name: "big.ts",
      kind: "code",
      content: whole,
      size: whole.length,
      mtimeMs: 1,
    });
    expect(large.cache.get(BIG)?.content).toBe(whole);
    expect(timelines).toEqual([BIG]);
    large.edit(BIG, `${whole}// more\n`);
    await large.save();
    expect(host.writes).toEqual([[BIG, `${whole}// more\n`]]);
  });

  it("reads the whole text the ordinary way when it cannot be streamed", async () => {
    const { opening } = await openStart();
    streamed[0](null);
    await opening;
    expect(host.reads).toEqual([
      [BIG, FIRST_READ_BYTES],
      [BIG, 0],
    ]);
    expect(large.state.payload?.content).toBe(whole);
    expect(large.state.payload?.partial).toBeUndefined();
  });

  it("drops the start when the rest cannot be read, and shows why", async () => {
    const { opening } = await openStart();
    host.files.delete(BIG);
    streamed[0](null);
    await opening;
    expect(large.state.payload).toBeNull();
    expect(large.state.readError).toContain("no such file");
  });

  it("reads small files, and files with unsaved text, in one piece", async () => {
    await large.openFile(p("a.ts"));
    large.edit(BIG, "mine");
    await large.openFile(BIG);
    expect(host.reads).toEqual([
      [p("a.ts"), FIRST_READ_BYTES],
      [BIG, 0],
    ]);
    expect(streamed).toEqual([]);
    expect(large.state.payload?.content).toBe(whole);
  });

  it("takes a restored version shown during the read as the whole text", async () => {
    const { opening } = await openStart();
    large.showVersion(BIG, { content: "restored\n", size: 9, mtimeMs: 5 });
    expect(large.state.payload?.partial).toBeUndefined();
    expect(large.state.payload?.content).toBe("restored\n");
    streamed[0]({ content: whole, size: whole.length });
    await opening;
  });
});
