import { describe, expect, it } from "vitest";
import { historyRow } from "./history-rows";
import { tourKeyAction, type TourKeyContext } from "./tour-keys";
import { TourPlayer, type TourPlayerHost } from "./tour-player";

/** A reader around the player: opening a file makes it active; timers run when told. */
function fakeReader(root: string | null = "/p") {
  const log: string[] = [];
  const timers: { at: number; run: () => void }[] = [];
  const state = {
    root,
    active: null as string | null,
    now: 1000,
    inactive: false,
    tours: [] as unknown[],
    timeline: new Map<string, unknown[]>(),
    objects: new Map<string, string>(),
  };
  const host: TourPlayerHost = {
    root: () => state.root,
    activePath: () => state.active,
    openFile: (path) => {
      state.active = path;
      log.push(`open ${path}`);
    },
    revealInTree: (path) => log.push(`reveal ${path}`),
    closeTimeline: () => {},
    leaveEditor: () => {},
    listTours: async () => state.tours,
    fileTimeline: async (_root, path) => state.timeline.get(path) ?? [],
    snapshotContent: async (_root, hash) => state.objects.get(hash) ?? "",
    pageInactive: () => state.inactive,
    now: () => state.now,
    setTimer: (run, ms) => {
      const timer = { at: state.now + ms, run };
      timers.push(timer);
      return () => timers.splice(timers.indexOf(timer), 1);
    },
  };
  const advance = (ms: number) => {
    state.now += ms;
    for (const t of timers.filter((t) => t.at <= state.now)) {
      timers.splice(timers.indexOf(t), 1);
      t.run();
    }
  };
  return { host, state, log, advance, player: new TourPlayer(host) };
}

const step = (file: string, extra: object = {}) => ({
  file,
  startLine: 1,
  endLine: 2,
  explanation: "",
  ...extra,
});
const linear = {
  id: "t1",
  title: "Linear",
  createdAt: 5,
  steps: ["a.ts", "b.ts", "b.ts"].map((f) => step(f)),
};

describe("TourPlayer", () => {
  it("plays a tour: opens the first step's file and shows its step", () => {
    const { player, log, state } = fakeReader();
    player.play(linear);
    expect(log).toEqual(["open /p/a.ts", "reveal /p/a.ts"]);
    expect(player.stepView(state.active)).toMatchObject({
      stepIndex: 0,
      ordinal: 1,
      relativeFile: "a.ts",
      nextFileName: "b.ts",
    });
    expect(player.stepView("/p/other.ts")).toBeNull();
    expect(player.getState().crossFile).toBe(true);
  });

  it("ignores a second Next within 80 ms", () => {
    const { player, advance } = fakeReader();
    player.play(linear);
    player.next();
    advance(79);
    player.next();
    expect(player.getState().position.index).toBe(1);
    advance(1);
    player.next();
    expect(player.getState().position.index).toBe(2);
    advance(10);
    player.previous();
    expect(player.getState().position.index).toBe(2);
  });

  it("returns to the step when the reader wandered to another file", () => {
    const { player, state, log } = fakeReader();
    player.play(linear);
    state.active = "/p/elsewhere.ts";
    expect(player.isDrifted()).toBe(true);
    player.next();
    expect(player.getState().position.index).toBe(0);
    expect(log.at(-2)).toBe("open /p/a.ts");
    expect(player.isDrifted()).toBe(false);
  });

  it("holds a tour that arrives before a project and plays it once one is bound", () => {
    const { player, state } = fakeReader(null);
    player.play(linear);
    expect(player.running).toBe(false);
    expect(player.getState().pending).not.toBeNull();
    state.root = "/p";
    player.projectBound();
    expect(player.running).toBe(true);
    expect(player.getState().pending).toBeNull();
  });

  it("ignores documents without steps and replaces a running tour", () => {
    const { player } = fakeReader();
    player.play({ steps: [] });
    player.play("nonsense");
    expect(player.running).toBe(false);
    player.play(linear);
    player.next();
    player.play({ ...linear, id: "t2" });
    expect(player.getState().position.index).toBe(0);
    expect(player.getState().tour?.doc.id).toBe("t2");
  });

  it("pulses the progress when the tour arrives in the background", () => {
    const { player, state, advance } = fakeReader();
    state.inactive = true;
    player.play(linear);
    expect(player.getState().pulse).toBe(true);
    advance(650);
    expect(player.getState().pulse).toBe(false);
    expect(player.getState().crossFile).toBe(false);
  });

  it("moves the route map selection and jumps to it, closing the map", () => {
    const { player } = fakeReader();
    player.play(linear);
    player.openRouteMap();
    player.moveMapSelection(1);
    player.moveMapSelection(1);
    player.moveMapSelection(1);
    expect(player.getState().routeMap).toEqual({ open: true, selected: 2, touched: true });
    player.jumpToSelection();
    expect(player.getState().routeMap.open).toBe(false);
    expect(player.getState().position.index).toBe(2);
  });

  it("lists stored tours in the history and replays the chosen one", async () => {
    const { player, state } = fakeReader();
    state.tours = [linear, { id: "bad" }, { ...linear, id: "t0", title: "Older" }];
    await player.toggleHistory();
    expect(player.getState().history.tours.map((t) => t.id)).toEqual(["t1", "t0"]);
    player.moveHistorySelection(1);
    player.moveHistorySelection(1);
    player.playHistory();
    expect(player.getState().history.open).toBe(false);
    expect(player.getState().tour?.doc.id).toBe("t0");
  });

  it("loads the version a step's file had when the tour was written", async () => {
    const { player, state } = fakeReader();
    state.timeline.set("/p/a.ts", [
      { timestamp: 9000, hash: "new" },
      { timestamp: 4000, hash: "old" },
    ]);
    state.objects.set("old", "then\n");
    player.play(linear);
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    expect(player.versionOf("/p/a.ts")).toBe("then\n");
  });
});

describe("historyRow", () => {
  it("counts steps, forks and review tones from the normalised graph", () => {
    const row = historyRow({
      title: " Review ",
      createdAt: 7,
      steps: [
        step("a", {
          tone: "bug",
          branches: [
            { label: "x", steps: [step("x")] },
            { label: "y", steps: [step("y", { tone: "perf" })] },
          ],
        }),
        step("z"),
      ],
    });
    expect(row).toEqual({
      title: "Review",
      issues: 1,
      optimizations: 1,
      steps: 4,
      forks: 1,
      createdAt: 7,
    });
  });
});

describe("tour keys", () => {
  const base: TourKeyContext = {
    running: true,
    helpPageActive: false,
    focusInField: false,
    treeEditorOpen: false,
    historyPanelOpen: false,
    routeMapOpen: false,
    focusInEditor: false,
    focusInSidebar: false,
    findBarOpen: false,
    hasSelection: false,
    isGraph: false,
    atEnd: false,
    forkBranches: 0,
    stepCount: 5,
  };
  const press = (
    key: string,
    mods: Partial<Record<"ctrlKey" | "shiftKey" | "altKey" | "metaKey", boolean>> = {},
  ) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });

  it.each([
    ["5", {}, { kind: "jumpTo", step: 4 }],
    ["6", {}, null],
    ["ArrowRight", {}, { kind: "next" }],
    ["j", {}, { kind: "next" }],
    ["K", {}, { kind: "previous" }],
    ["Enter", {}, null],
    ["Enter", { atEnd: true }, { kind: "finish" }],
    ["m", {}, { kind: "openRouteMap" }],
    ["m", { focusInEditor: true }, null],
    ["ArrowRight", { focusInSidebar: true }, null],
    ["Escape", {}, { kind: "exit" }],
    ["Escape", { findBarOpen: true, hasSelection: true }, { kind: "closeFindBar" }],
    ["Escape", { hasSelection: true, focusInEditor: true }, { kind: "clearSelection" }],
    ["2", { isGraph: true, forkBranches: 2 }, { kind: "chooseBranch", key: 2 }],
    ["3", { isGraph: true, forkBranches: 2 }, null],
    ["Escape", { routeMapOpen: true }, { kind: "closeRouteMap" }],
    ["M", { routeMapOpen: true }, { kind: "closeRouteMap" }],
    ["ArrowDown", { routeMapOpen: true }, { kind: "moveMapSelection", delta: 1 }],
    ["Enter", { routeMapOpen: true }, { kind: "jumpToSelection" }],
    ["4", { routeMapOpen: true }, { kind: "swallow" }],
    ["ArrowRight", { historyPanelOpen: true }, null],
    ["ArrowRight", { running: false }, null],
    ["Escape", { focusInField: true }, null],
  ] as const)("%s with %j", (key, context, expected) => {
    expect(tourKeyAction(press(key), { ...base, ...context })).toEqual(expected);
  });

  it("takes Shift+Left back to the fork in graph tours only, and leaves Ctrl and Alt alone", () => {
    expect(
      tourKeyAction(press("ArrowLeft", { shiftKey: true }), { ...base, isGraph: true }),
    ).toEqual({ kind: "backToFork" });
    expect(tourKeyAction(press("ArrowLeft", { shiftKey: true }), base)).toBeNull();
    expect(tourKeyAction(press("ArrowRight", { altKey: true }), base)).toBeNull();
    expect(tourKeyAction(press("m", { ctrlKey: true }), base)).toBeNull();
  });
});
