/** What an ordinary (non-help) file tab shows; decides the Markdown and SVG commands. */
export type FileKind = "text" | "markdown" | "svg" | "image" | "binary";

/**
 * The state of the views that the menus and the keyboard map read. The views publish it
 * through the shell; without them it stays at its defaults (no tabs, nothing open).
 */
export interface ViewStatus {
  /** Open tabs, help pages included. */
  tabCount: number;
  /** A tab is open and active. */
  hasActiveTab: boolean;
  /** The active tab's file when it is an ordinary file, else null. */
  activeFile: { path: string; kind: FileKind } | null;
  /** The help page shown in the active tab. */
  activeHelpPage: "shortcuts" | "mcp" | null;
  markdownSplit: boolean;
  timelineOpen: boolean;
  routeMapOpen: boolean;
  historyPanelOpen: boolean;
  tourRunning: boolean;
  /** An image is shown, so zoom commands zoom the image instead of the text. */
  imageShown: boolean;
}

export const INITIAL_VIEW_STATUS: ViewStatus = {
  tabCount: 0,
  hasActiveTab: false,
  activeFile: null,
  activeHelpPage: null,
  markdownSplit: false,
  timelineOpen: false,
  routeMapOpen: false,
  historyPanelOpen: false,
  tourRunning: false,
  imageShown: false,
};

/** The status with the published fields applied; the same object when nothing changed. */
export function mergeViewStatus(current: ViewStatus, partial: Partial<ViewStatus>): ViewStatus {
  let changed = false;
  for (const key of Object.keys(partial) as (keyof ViewStatus)[]) {
    const before = current[key];
    const after = partial[key];
    if (key === "activeFile") {
      const a = before as ViewStatus["activeFile"];
      const b = after as ViewStatus["activeFile"];
      if (a === b || (a && b && a.path === b.path && a.kind === b.kind)) continue;
    } else if (Object.is(before, after)) {
      continue;
    }
    changed = true;
    break;
  }
  return changed ? { ...current, ...partial } : current;
}
