import type { KeyInput } from "./keymap";

type Unsubscribe = () => void;

function addTo<T>(set: Set<T>, item: T): Unsubscribe {
  set.add(item);
  return () => {
    set.delete(item);
  };
}

/**
 * Where the views that arrive with later work plug into the shell's own flows: the reset when
 * another project opens, the README opened first, refreshes after changes on disk, tours that
 * arrive from agents, image zoom and the keys that sit inside the global keyboard map.
 */
export class ShellHooks {
  private readonly resetHandlers = new Set<() => void>();
  private readonly fsChangedHandlers = new Set<(paths: string[]) => void>();
  private readonly walkthroughHandlers = new Set<(tour: unknown) => void>();
  private readonly historyPanelKeyHandlers = new Set<(key: KeyInput) => boolean>();
  private readonly afterZoomKeyHandlers = new Set<(key: KeyInput) => boolean>();
  private initialFileOpener: ((path: string) => void) | null = null;
  private imageZoomHandler: ((step: 1 | -1 | 0) => void) | null = null;

  /** Clears what a view shows of the previous project; runs before a project opens. */
  onProjectReset(handler: () => void): Unsubscribe {
    return addTo(this.resetHandlers, handler);
  }
  /** Opens the project's README as the only (preview) tab, reads it and its timeline. */
  setInitialFileOpener(opener: ((path: string) => void) | null): Unsubscribe {
    this.initialFileOpener = opener;
    return () => {
      if (this.initialFileOpener === opener) this.initialFileOpener = null;
    };
  }
  /** Files changed on disk while a project is bound (refresh the active file, the timeline). */
  onFsChanged(handler: (paths: string[]) => void): Unsubscribe {
    return addTo(this.fsChangedHandlers, handler);
  }
  onStartWalkthrough(handler: (tour: unknown) => void): Unsubscribe {
    return addTo(this.walkthroughHandlers, handler);
  }
  /** Zooms the shown image; while an image is shown the zoom commands come here. */
  setImageZoom(handler: ((step: 1 | -1 | 0) => void) | null): Unsubscribe {
    this.imageZoomHandler = handler;
    return () => {
      if (this.imageZoomHandler === handler) this.imageZoomHandler = null;
    };
  }
  /** Keys of the walkthrough history panel while it is open; true when the key was taken. */
  onHistoryPanelKey(handler: (key: KeyInput) => boolean): Unsubscribe {
    return addTo(this.historyPanelKeyHandlers, handler);
  }
  /** Tour, tree deletion, undo and tree navigation keys, after the zoom keys. */
  onAfterZoomKey(handler: (key: KeyInput) => boolean): Unsubscribe {
    return addTo(this.afterZoomKeyHandlers, handler);
  }

  // Used by the shell.

  runProjectReset(): void {
    for (const handler of [...this.resetHandlers]) handler();
  }
  openInitialFile(path: string): void {
    this.initialFileOpener?.(path);
  }
  runFsChanged(paths: string[]): void {
    for (const handler of [...this.fsChangedHandlers]) handler(paths);
  }
  startWalkthrough(tour: unknown): void {
    for (const handler of [...this.walkthroughHandlers]) handler(tour);
  }
  zoomImage(step: 1 | -1 | 0): boolean {
    if (!this.imageZoomHandler) return false;
    this.imageZoomHandler(step);
    return true;
  }
  historyPanelKey(key: KeyInput): boolean {
    return [...this.historyPanelKeyHandlers].some((handler) => handler(key));
  }
  afterZoomKey(key: KeyInput): boolean {
    return [...this.afterZoomKeyHandlers].some((handler) => handler(key));
  }
}
