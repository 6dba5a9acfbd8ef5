import type { FilePayload } from "../viewer/payload";
import type { MarkdownMode, ViewerState } from "../viewer/viewer-store";

/** Ctrl+E: source goes back to the live preview; anything else shows the source. */
export const toggledReaderSource = (mode: MarkdownMode): MarkdownMode =>
  mode === "source" ? "preview" : "source";

/** Ctrl+Shift+E and Ctrl+\: the split goes back to the live preview; anything else splits. */
export const toggledSplit = (mode: MarkdownMode): MarkdownMode =>
  mode === "split" ? "preview" : "split";

/**
 * What shows a Markdown file in a mode: the code view in the source mode, and in the live
 * preview while the running tour's step lies in the file (the step's presentation lives there);
 * the split view keeps the step in its left pane.
 */
export const markdownView = (
  mode: MarkdownMode,
  tourStepHere: boolean,
): "live" | "split" | "code" =>
  mode === "split" ? "split" : mode === "preview" && !tourStepHere ? "live" : "code";

/** Whether the Markdown reader shows a file rather than the code view. */
export const showsMarkdown = (p: FilePayload, state: ViewerState, tourStepHere: boolean) =>
  p.kind === "markdown" &&
  markdownView(state.markdownModes.get(p.path) ?? "preview", tourStepHere) !== "code";
