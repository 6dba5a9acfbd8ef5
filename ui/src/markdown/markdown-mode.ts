import type { MarkdownMode } from "../viewer/viewer-store";

/** Ctrl+E: source goes back to the live preview; anything else shows the source. */
export const toggledReaderSource = (mode: MarkdownMode): MarkdownMode =>
  mode === "source" ? "preview" : "source";

/** Ctrl+Shift+E and Ctrl+\: the split goes back to the live preview; anything else splits. */
export const toggledSplit = (mode: MarkdownMode): MarkdownMode =>
  mode === "split" ? "preview" : "split";
