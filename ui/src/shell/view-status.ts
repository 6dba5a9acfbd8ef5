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
