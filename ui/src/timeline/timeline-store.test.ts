import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { en } from "../i18n/locales/en";
import type { TimelineEntry } from "./timeline-entry";
import {
  NO_HISTORY_MS,
  RESTORE_UNDO_MS,
  TimelineStore,
  type TimelineBridge,
} from "./timeline-store";

const ROOT = "/p";
const FILE = "/p/a.ts";
const hash = (n: number) => String(n).padStart(64, "0");

/** A timeline kept like the host keeps it: oldest first, contents by hash, restores undoable. */
class FakeHost implements TimelineBridge {
  versions: { text: string; source: string; label?: string; id: string; ts: number }[] = [];
  contents = new Map<string, string>();
  file = "";
  failTimeline = false;
  calls: string[] = [];
  private clock = 1_000_000;

  record(text: string, source = "save", label?: string) {
    const h = hash(this.contents.size + 1);
    const known = [...this.contents].find(([, t]) => t === text)?.[0] ?? h;
    this.contents.set(known, text);
    this.clock += 60_000;
    this.versions.push({
      text: known,
      source,
      label,
      id: `${this.clock}_${known.slice(0, 8)}`,
      ts: this.clock,
    });
    this.file = text;
  }
  entries(): TimelineEntry[] {
    return this.versions
      .map((v) => ({
        id: v.id,
        hash: v.text,
        timestamp: v.ts,
        source: v.source,
        label: v.label,
        added: 0,
        removed: 0,
      }))
      .reverse();
  }
  async getFileTimeline() {
    this.calls.push("getFileTimeline");
    if (this.failTimeline) throw new Error("gone");
    return { entries: this.entries() };
  }
  async getSnapshotContent(_root: string, h: string) {
    this.calls.push(`content ${h.slice(-1)}`);
    return { content: this.contents.get(h) ?? "" };
  }
  async restoreFileSnapshot(_root: string, _file: string, h: string, label: string) {
    this.record(this.contents.get(h)!, "restore", label);
    return { content: this.file, size: this.file.length, mtimeMs: 5, entries: this.entries() };
  }
  async undoRestoreSnapshot(_root: string, _file: string, id: string) {
    if (this.versions[this.versions.length - 1].id === id) this.versions.pop();
    this.file = this.contents.get(this.versions[this.versions.length - 1].text)!;
    return { content: this.file, size: this.file.length, mtimeMs: 6, entries: this.entries() };
  }
}

let host: FakeHost;
let shown: { path: string; content: string }[];
let viewed: string[];
let store: TimelineStore;
let banner: string | null;

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

beforeEach(() => {
  vi.useFakeTimers();
  host = new FakeHost();
  shown = [];
  viewed = [];
  banner = null;
  store = new TimelineStore(host, {
    root: () => ROOT,
    shownTextFile: () => FILE,
    messages: () => en,
    markViewed: (p) => viewed.push(p),
    makeRoom: () => {},
    showWritten: (path, v) => shown.push({ path, content: v.content }),
    setErrorBanner: (t) => (banner = t),
  });
});
afterEach(() => vi.useRealTimers());

const diffSketch = () =>
  store.state.shown?.diff.lines.map(
    (l) => (l.type === "context" ? " " : l.type === "add" ? "+" : "-") + l.content,
  );

describe("TimelineStore", () => {
  it("shows No history yet for a lone baseline instead of opening", async () => {
    host.record("a\n", "init");
    await store.toggle();
    expect(store.state.open).toBe(false);
    expect(store.state.noHistory).toBe(true);
    vi.advanceTimersByTime(NO_HISTORY_MS);
    expect(store.state.noHistory).toBe(false);
  });

  it("opens on the newest change, marks the file viewed and diffs each selection", async () => {
    host.record("a\nb\n", "init");
    host.record("a\nB\n", "external");
    host.record("a\nB\nc\n");
    await store.toggle();
    await flush();
    expect(store.state.open).toBe(true);
    expect(viewed).toEqual([FILE]);
    expect(diffSketch()).toEqual([" a", " B", "+c"]);

    store.step(1);
    await flush();
    expect(diffSketch()).toEqual([" a", "-b", "+B"]);

    store.step(1);
    await flush();
    expect(store.state.shown).toMatchObject({ banner: "baseline", whole: true });
    store.step(1); // clamped at the oldest
    expect(store.state.selected).toBe(2);

    store.setCompareLatest(true);
    await flush();
    expect(store.state.shown?.banner).toBe("latest");
    expect(diffSketch()).toEqual([" a", "-b", "+B", "+c"]);
    store.setCompareLatest(false);
    store.step(-1);
    store.step(-1);
    await flush();
    expect(store.state.selected).toBe(0);
  });

  it("fetches each snapshot once and drops answers for an earlier selection", async () => {
    host.record("1\n", "init");
    host.record("2\n");
    host.record("3\n");
    await store.toggle();
    store.step(1);
    store.step(1);
    await flush();
    expect(store.state.selected).toBe(2);
    expect(store.state.shown?.banner).toBe("baseline");
    store.step(-1);
    await flush();
    const contentCalls = host.calls.filter((c) => c.startsWith("content"));
    expect(new Set(contentCalls).size).toBe(contentCalls.length);
  });

  it("keeps the known entries when the timeline request fails", async () => {
    host.record("a\n", "init");
    host.record("b\n");
    await store.load(FILE);
    host.failTimeline = true;
    await store.load(FILE);
    expect(store.entriesOf(FILE).length).toBe(2);
  });

  it("restores a version, offers Undo for 4 s, and undoes it", async () => {
    host.record("one\n", "init");
    host.record("two\n");
    host.record("three\n");
    await store.toggle();
    store.select(2);
    await flush();
    await store.restoreSelected();
    expect(host.file).toBe("one\n");
    expect(shown.at(-1)).toEqual({ path: FILE, content: "one\n" });
    expect(store.state.selected).toBe(0);
    expect(store.entriesOf(FILE)[0]).toMatchObject({ source: "restore" });
    expect(store.state.undoOffer?.entryId).toBe(host.versions.at(-1)!.id);

    expect(await store.undoRestore()).toBe(true);
    expect(host.file).toBe("three\n");
    expect(store.entriesOf(FILE).length).toBe(3);
    expect(store.state.undoOffer).toBeNull();

    store.select(1);
    await store.restoreSelected();
    vi.advanceTimersByTime(RESTORE_UNDO_MS);
    expect(store.state.undoOffer).toBeNull();
    expect(await store.undoRestore()).toBe(false);
  });

  it("shows why a restore failed", async () => {
    host.record("one\n", "init");
    host.record("two\n");
    host.restoreFileSnapshot = async () => {
      throw new Error("Snapshot data not found");
    };
    await store.toggle();
    store.select(1);
    await store.restoreSelected();
    expect(banner).toBe("Cannot restore: Snapshot data not found");
  });

  it("closes and withdraws the offer when another file opens", async () => {
    host.record("one\n", "init");
    host.record("two\n");
    await store.toggle();
    store.select(1);
    await store.restoreSelected();
    store.closeTransient();
    expect(store.state.open).toBe(false);
    expect(store.state.undoOffer).toBeNull();
  });

  it("moves the known entries with a rename and forgets them with a deletion", async () => {
    host.record("one\n", "init");
    host.record("two\n");
    await store.load(FILE);
    store.pathRecords.rekey((p) => (p === FILE ? "/p/b.ts" : null));
    expect(store.entriesOf(FILE)).toEqual([]);
    expect(store.entriesOf("/p/b.ts").length).toBe(2);
    store.pathRecords.purge((p) => p.startsWith("/p/"));
    expect([...store.pathRecords.recordedPaths()]).toEqual([]);
  });
});
