/** The fields of a key press the tour keys read. */
export interface TourKeyInput {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** What the page around the tour looks like when a key arrives. */
export interface TourKeyContext {
  running: boolean;
  helpPageActive: boolean;
  /** Focus in an input or text area. */
  focusInField: boolean;
  treeEditorOpen: boolean;
  historyPanelOpen: boolean;
  routeMapOpen: boolean;
  focusInEditor: boolean;
  focusInSidebar: boolean;
  findBarOpen: boolean;
  /** A page selection, or a selection in the code view's editor. */
  hasSelection: boolean;
  isGraph: boolean;
  /** No next step on the reader's route. */
  atEnd: boolean;
  /** Routes of the current step when it is a fork, else 0. */
  forkBranches: number;
  stepCount: number;
}

export type TourKeyAction =
  | { kind: "closeRouteMap" }
  | { kind: "moveMapSelection"; delta: 1 | -1 }
  | { kind: "jumpToSelection" }
  /** Taken and ignored. */
  | { kind: "swallow" }
  | { kind: "closeFindBar" }
  | { kind: "clearSelection" }
  | { kind: "exit" }
  | { kind: "openRouteMap" }
  | { kind: "backToFork" }
  | { kind: "next" }
  | { kind: "previous" }
  | { kind: "finish" }
  | { kind: "chooseBranch"; key: number }
  | { kind: "jumpTo"; step: number };

const lower = (key: string) => (key.length === 1 ? key.toLowerCase() : key);
const digit = (key: string) => (/^[1-9]$/.test(key) ? Number(key) : null);

/**
 * The tour's keys, which sit after the zoom keys of the window's keyboard map; null leaves the
 * key to the rows after them.
 */
export function tourKeyAction(k: TourKeyInput, c: TourKeyContext): TourKeyAction | null {
  if (!c.running || c.helpPageActive || c.focusInField || c.treeEditorOpen || c.historyPanelOpen)
    return null;
  const plain = !k.ctrlKey && !k.altKey && !k.metaKey;
  const key = lower(k.key);
  if (c.routeMapOpen) {
    if (key === "Escape" || (key === "m" && plain)) return { kind: "closeRouteMap" };
    if (key === "ArrowDown") return { kind: "moveMapSelection", delta: 1 };
    if (key === "ArrowUp") return { kind: "moveMapSelection", delta: -1 };
    if (key === "Enter") return { kind: "jumpToSelection" };
    if (["ArrowLeft", "ArrowRight", "j", "k"].includes(key) || digit(key) !== null)
      return { kind: "swallow" };
    return null;
  }
  if (key === "Escape") {
    if (c.findBarOpen) return { kind: "closeFindBar" };
    if (c.hasSelection) return { kind: "clearSelection" };
    return { kind: "exit" };
  }
  if (c.focusInEditor || c.focusInSidebar || !plain) return null;
  if (key === "m") return { kind: "openRouteMap" };
  if (key === "ArrowLeft" && k.shiftKey) return c.isGraph ? { kind: "backToFork" } : null;
  if (k.shiftKey && key !== "Enter" && digit(key) === null) return null;
  if (key === "ArrowRight" || key === "j") return { kind: "next" };
  if (key === "ArrowLeft" || key === "k") return { kind: "previous" };
  if (key === "Enter") return c.atEnd ? { kind: "finish" } : null;
  const n = digit(key);
  if (n !== null) {
    if (c.isGraph) return n <= c.forkBranches ? { kind: "chooseBranch", key: n } : null;
    return n <= c.stepCount ? { kind: "jumpTo", step: n - 1 } : null;
  }
  return null;
}
