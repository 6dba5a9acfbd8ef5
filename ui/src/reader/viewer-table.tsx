import type { ComponentType } from "react";
import { showsMarkdown } from "../markdown/markdown-mode";
import { helpRow } from "../help/help-plug";
import { timelineRow } from "../timeline/timeline-plug";
import { loadEditorCode } from "../viewer/editor-code-loader";
import { ImageView } from "../viewer/ImageView";
import { isSvgName, type FilePayload } from "../viewer/payload";
import type { ViewerState } from "../viewer/viewer-store";
import { BinaryNotice } from "./BinaryNotice";
import { lazyView } from "./lazy-view";
import type { Reader } from "./reader";
import { useShellState } from "../shell/shell-context";

/** What a viewer row sees of the active tab. */
export interface ViewerContext {
  reader: Reader;
  state: ViewerState;
  path: string;
  /** The active file as read, null while it is being read (and for help pages). */
  payload: FilePayload | null;
}

/** A viewer for the shown file, once it is read. */
export interface FileViewerProps {
  reader: Reader;
  state: ViewerState;
  payload: FilePayload;
}

export interface ViewerRow {
  /** Names the row when reading the table. */
  id: string;
  /** Whether this viewer shows the active tab; the first row that does wins. */
  shows(context: ViewerContext): boolean;
  View: ComponentType<ViewerContext>;
}

/** A row for a file that has been read; `shows` sees its payload. */
export function fileViewer(
  id: string,
  shows: (payload: FilePayload, context: ViewerContext) => boolean,
  View: ComponentType<FileViewerProps>,
): ViewerRow {
  return {
    id,
    shows: (c) => c.payload !== null && c.payload.path === c.path && shows(c.payload, c),
    View: ({ reader, state, payload }) => <View reader={reader} state={state} payload={payload!} />,
  };
}

const svgPicture = (p: FilePayload, c: ViewerContext) =>
  p.kind === "image" && isSvgName(p.name) && !c.state.svgSource.has(p.path);

function Picture({ reader, state, payload }: FileViewerProps) {
  return <ImageView store={reader.viewer} state={state} payload={payload} />;
}

// The code view comes with the editor's chunk, fetched once the project's tree shows (through
// preloadViewers) or when the first file shows.
const codeView = lazyView(() => loadEditorCode().then((code) => code.CodeView));

function Code({ reader, state, payload }: FileViewerProps) {
  const { flags } = useShellState();
  const { viewer } = reader;
  return (
    <codeView.View
      store={viewer}
      state={state}
      path={payload.path}
      fileName={payload.name}
      text={viewer.shownText(payload.path) ?? ""}
      partial={payload.partial}
      epoch={viewer.textEpoch(payload.path)}
      wordWrap={flags.wordWrap}
      fontSize={flags.fontSize}
      features={reader.editorExtensions}
    />
  );
}

// The Markdown views and their code highlighter come with the first Markdown file shown; they
// are built on the code view, whose chunk the loader then holds too.
const markdownReader = lazyView(() =>
  Promise.all([import("../markdown/MarkdownReader"), loadEditorCode()]).then(
    ([m]) => m.MarkdownReader,
  ),
);

/**
 * The viewers of the content area, tried in order. A feature with a viewer of its own (help
 * pages, Markdown preview, timeline) adds its row above the ones it takes over from.
 */
export const VIEWERS: readonly ViewerRow[] = [
  helpRow,
  timelineRow,
  fileViewer("binary", (p) => p.kind === "binary", BinaryNotice),
  fileViewer("svg", svgPicture, Picture),
  fileViewer("image", (p) => p.kind === "image" && !isSvgName(p.name), Picture),
  fileViewer(
    "markdown",
    (p, c) => showsMarkdown(p, c.state, c.reader.tour.stepLiesIn(p.path)),
    markdownReader.View,
  ),
  // Code, Markdown source and SVG source.
  fileViewer("code", () => true, Code),
];

/** The row that shows the active tab, if any does. */
export function pickViewer(
  rows: readonly ViewerRow[],
  context: ViewerContext,
): ViewerRow | undefined {
  return rows.find((row) => row.shows(context));
}

/** Fetches the viewers kept out of the first paint, so that none waits when it first shows. */
export function preloadViewers(): Promise<unknown> {
  return Promise.all([codeView.preload(), markdownReader.preload()]);
}
