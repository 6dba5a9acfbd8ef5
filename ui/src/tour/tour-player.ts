import { flattenNestedBranches } from "./flatten";
import { reviewStats, tourProgress, type ReviewStats, type TourProgress } from "./progress";
import { asVersionEntries, versionAtTour } from "./step-relocation";
import { buildStepView, stepAbsolutePath, type StepView } from "./step-view";
import { asTourDoc, stepFile, tourCreatedAt, type TourDoc } from "./tour-doc";
import { buildTourGraph, type TourGraph } from "./tour-graph";
import {
  STEP_MOVE_GUARD_MS,
  backToFork,
  chooseBranch,
  jumpTo,
  moveNext,
  movePrevious,
  startPosition,
  type TourPosition,
} from "./tour-nav";

/** A move to another file marks the transition this long (the view fades the switch). */
export const CROSS_FILE_MS = 220;
/** A tour that arrives while the window is in the background pulses its progress this long. */
export const ARRIVAL_PULSE_MS = 650;

/** What the player needs of the reader around it. */
export interface TourPlayerHost {
  root(): string | null;
  activePath(): string | null;
  /** Opens a file as a preview tab. */
  openFile(path: string): void;
  revealInTree(path: string): void;
  /** Closes the file timeline, which a step move leaves behind. */
  closeTimeline(): void;
  /** Takes focus out of a focused editor, so the tour keys apply. */
  leaveEditor(): void;
  listTours(root: string): Promise<unknown[]>;
  fileTimeline(root: string, path: string): Promise<unknown[]>;
  snapshotContent(root: string, hash: string): Promise<string>;
  /** The page is hidden or the window inactive. */
  pageInactive(): boolean;
  now?(): number;
  setTimer?(run: () => void, ms: number): () => void;
}

export interface RouteMapState {
  open: boolean;
  /** Position in the graph's order. */
  selected: number;
  /** The selection was moved by keys. */
  touched: boolean;
}

export interface HistoryPanelState {
  open: boolean;
  tours: TourDoc[];
  selected: number;
}

/** A running tour with everything derived from it once. */
export interface RunningTour {
  doc: TourDoc;
  /** The steps after flattening nested routes. */
  steps: TourDoc["steps"];
  graph: TourGraph;
  stats: ReviewStats;
}

export interface TourPlayerState {
  tour: RunningTour | null;
  position: TourPosition;
  progress: TourProgress | null;
  routeMap: RouteMapState;
  history: HistoryPanelState;
  /** A tour that arrived before a project was bound. */
  pending: TourDoc | null;
  pulse: boolean;
  crossFile: boolean;
  scrollSeq: number;
  /**
   * The file versions the tour was written against, by absolute path, for files that changed
   * since; null when the file did not change or its history does not reach back.
   */
  versions: ReadonlyMap<string, string | null>;
}

const CLOSED_MAP: RouteMapState = { open: false, selected: 0, touched: false };

const INITIAL: TourPlayerState = {
  tour: null,
  position: startPosition(),
  progress: null,
  routeMap: CLOSED_MAP,
  history: { open: false, tours: [], selected: 0 },
  pending: null,
  pulse: false,
  crossFile: false,
  scrollSeq: 0,
  versions: new Map(),
};

/** Turns a document into a playable tour, or null when it has no steps. */
export function prepareTour(raw: unknown): RunningTour | null {
  const doc = asTourDoc(raw);
  if (!doc) return null;
  const steps = flattenNestedBranches(doc.steps);
  const graph = buildTourGraph(steps);
  return { doc, steps, graph, stats: reviewStats(graph) };
}

/**
 * Plays guided tours: keeps the reader's position and route, opens each step's file and
 * tells the views what to show. One instance per window; views subscribe to its state.
 */
export class TourPlayer {
  private state: TourPlayerState = INITIAL;
  private readonly listeners = new Set<() => void>();
  private lastStepMove = Number.NEGATIVE_INFINITY;
  private cancelCrossFile: (() => void) | null = null;
  private cancelPulse: (() => void) | null = null;
  private versionRequests = new Set<string>();
  private stepViewCache: {
    tour: RunningTour;
    position: TourPosition;
    seq: number;
    path: string;
    view: StepView;
  } | null = null;

  constructor(private readonly host: TourPlayerHost) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = (): TourPlayerState => this.state;

  private set(patch: Partial<TourPlayerState>) {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private now(): number {
    return this.host.now ? this.host.now() : Date.now();
  }

  private timer(run: () => void, ms: number): () => void {
    if (this.host.setTimer) return this.host.setTimer(run, ms);
    const id = setTimeout(run, ms);
    return () => clearTimeout(id);
  }

  get running(): boolean {
    return this.state.tour !== null;
  }

  /** The absolute path of a step's file. */
  stepPath(index: number): string {
    const tour = this.state.tour;
    if (!tour) return "";
    return stepAbsolutePath(this.host.root(), stepFile(tour.graph.nodes[index].step));
  }

  /** Whether the current step of the running tour lies in this file. */
  stepLiesIn(path: string): boolean {
    return this.running && path === this.stepPath(this.state.position.index);
  }

  /** The active file is not the current step's: the header offers the way back. */
  isDrifted(activePath: string | null = this.host.activePath()): boolean {
    return this.running && activePath !== this.stepPath(this.state.position.index);
  }

  // Starting and ending.

  /** Plays a tour from an agent or the history; a tour without steps is ignored. */
  play(raw: unknown): void {
    const tour = prepareTour(raw);
    if (!tour) return;
    if (this.host.root() === null) {
      this.set({ pending: tour.doc });
      return;
    }
    this.versionRequests = new Set();
    this.set({
      tour,
      pending: null,
      history: { ...this.state.history, open: false },
      routeMap: CLOSED_MAP,
      versions: new Map(),
      progress: null,
    });
    if (this.host.pageInactive()) {
      this.cancelPulse?.();
      this.set({ pulse: true });
      this.cancelPulse = this.timer(() => this.set({ pulse: false }), ARRIVAL_PULSE_MS);
    }
    this.moveTo(startPosition());
  }

  /** A project was bound: a tour that waited for one plays now. */
  projectBound(): void {
    const pending = this.state.pending;
    if (pending && this.host.root() !== null) this.play(pending);
  }

  /** Another project opens: the running tour ends; a waiting one keeps waiting. */
  projectReset(): void {
    this.exit();
    this.set({ history: { open: false, tours: [], selected: 0 } });
  }

  exit(): void {
    if (!this.state.tour && !this.state.routeMap.open) return;
    this.cancelCrossFile?.();
    this.set({
      tour: null,
      progress: null,
      routeMap: CLOSED_MAP,
      position: startPosition(),
      crossFile: false,
    });
  }

  // Moves.

  private guarded(): boolean {
    const now = this.now();
    if (now - this.lastStepMove < STEP_MOVE_GUARD_MS) return true;
    this.lastStepMove = now;
    return false;
  }

  next(): void {
    const tour = this.state.tour;
    if (!tour || this.guarded()) return;
    if (this.isDrifted()) {
      this.returnToStep();
      return;
    }
    const to = moveNext(tour.graph, this.state.position);
    if (to) this.moveTo(to);
  }

  /** Back to the current step's file and lines after wandering off. */
  returnToStep(): void {
    if (this.state.tour) this.moveTo(this.state.position);
  }

  previous(): void {
    const tour = this.state.tour;
    if (!tour || this.guarded()) return;
    const to = movePrevious(tour.graph, this.state.position);
    if (to) this.moveTo(to);
  }

  chooseBranch(key: number): void {
    const tour = this.state.tour;
    if (!tour) return;
    const to = chooseBranch(tour.graph, this.state.position, key);
    if (to) this.moveTo(to);
  }

  backToFork(): void {
    const tour = this.state.tour;
    if (!tour) return;
    const to = backToFork(tour.graph, this.state.position);
    if (to) this.moveTo(to);
  }

  jumpTo(step: number): void {
    const tour = this.state.tour;
    if (!tour) return;
    this.moveTo(jumpTo(tour.graph, this.state.position, step));
  }

  /** Finishing from the note or with Enter at the end of the route. */
  finish(): void {
    this.exit();
  }

  private moveTo(position: TourPosition): void {
    const tour = this.state.tour;
    if (!tour) return;
    const path = stepAbsolutePath(
      this.host.root(),
      stepFile(tour.graph.nodes[position.index].step),
    );
    const otherFile = this.host.activePath() !== path;
    this.set({
      position,
      progress: tourProgress(tour.graph, position),
      routeMap: CLOSED_MAP,
      scrollSeq: this.state.scrollSeq + 1,
      crossFile: otherFile || this.state.crossFile,
    });
    if (otherFile) {
      this.host.openFile(path);
      this.cancelCrossFile?.();
      this.cancelCrossFile = this.timer(() => this.set({ crossFile: false }), CROSS_FILE_MS);
    }
    this.host.revealInTree(path);
    this.host.closeTimeline();
    this.host.leaveEditor();
    void this.loadVersion(tour, path);
  }

  // The version each step's file had when the tour was written.

  private async loadVersion(tour: RunningTour, path: string): Promise<void> {
    const root = this.host.root();
    if (!root || this.versionRequests.has(path)) return;
    this.versionRequests.add(path);
    let text: string | null = null;
    try {
      const entries = asVersionEntries(await this.host.fileTimeline(root, path));
      const hash = versionAtTour(entries, tourCreatedAt(tour.doc));
      if (hash) text = (await this.host.snapshotContent(root, hash)) || null;
    } catch {
      text = null;
    }
    if (this.state.tour !== tour) return;
    const versions = new Map(this.state.versions);
    versions.set(path, text);
    this.set({ versions });
  }

  /** The version of the current step's file the tour describes; undefined while it loads. */
  versionOf(path: string): string | null | undefined {
    return this.state.versions.get(path);
  }

  // What the code view shows.

  /** The current step, built only while the active file is the step's file. */
  stepView(activePath: string | null): StepView | null {
    const { tour, position, scrollSeq } = this.state;
    if (!tour || activePath !== this.stepPath(position.index)) return null;
    const cache = this.stepViewCache;
    if (
      cache &&
      cache.tour === tour &&
      cache.position === position &&
      cache.seq === scrollSeq &&
      cache.path === activePath
    ) {
      return cache.view;
    }
    const view = buildStepView({
      tour: tour.doc,
      graph: tour.graph,
      position,
      isReview: tour.stats.isReview,
      root: this.host.root(),
      scrollSeq,
    });
    this.stepViewCache = { tour, position, seq: scrollSeq, path: activePath, view };
    return view;
  }

  // Route map.

  openRouteMap(): void {
    const tour = this.state.tour;
    if (!tour) return;
    const selected = Math.max(0, tour.graph.order.indexOf(this.state.position.index));
    this.set({ routeMap: { open: true, selected, touched: false } });
  }

  closeRouteMap(): void {
    if (this.state.routeMap.open) this.set({ routeMap: CLOSED_MAP });
  }

  toggleRouteMap(): void {
    if (this.state.routeMap.open) this.closeRouteMap();
    else this.openRouteMap();
  }

  moveMapSelection(delta: 1 | -1): void {
    const tour = this.state.tour;
    if (!tour || !this.state.routeMap.open) return;
    const last = tour.graph.order.length - 1;
    const selected = Math.max(0, Math.min(last, this.state.routeMap.selected + delta));
    this.set({ routeMap: { open: true, selected, touched: true } });
  }

  jumpToSelection(): void {
    const tour = this.state.tour;
    if (!tour || !this.state.routeMap.open) return;
    this.jumpTo(tour.graph.order[this.state.routeMap.selected]);
  }

  // Walkthrough history.

  async toggleHistory(): Promise<void> {
    if (this.state.history.open) {
      this.closeHistory();
      return;
    }
    const root = this.host.root();
    if (!root) return;
    this.set({ history: { open: true, tours: [], selected: 0 } });
    let tours: TourDoc[] = [];
    try {
      tours = (await this.host.listTours(root))
        .map(asTourDoc)
        .filter((t): t is TourDoc => t !== null);
    } catch {
      tours = [];
    }
    if (this.state.history.open) this.set({ history: { open: true, tours, selected: 0 } });
  }

  closeHistory(): void {
    if (this.state.history.open) this.set({ history: { ...this.state.history, open: false } });
  }

  selectHistory(row: number): void {
    const { history } = this.state;
    if (!history.open || history.tours.length === 0) return;
    const selected = Math.max(0, Math.min(history.tours.length - 1, row));
    if (selected !== history.selected) this.set({ history: { ...history, selected } });
  }

  moveHistorySelection(delta: 1 | -1): void {
    this.selectHistory(this.state.history.selected + delta);
  }

  playHistory(row: number = this.state.history.selected): void {
    const tour = this.state.history.tours[row];
    if (tour) this.play(tour);
  }
}
