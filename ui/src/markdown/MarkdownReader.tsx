import type { FileViewerProps } from "../reader/viewer-table";
import { useCatalogue, useShellState } from "../shell/shell-context";
import { MarkdownLiveEditor } from "./MarkdownLiveEditor";
import { MarkdownSplitView } from "./MarkdownSplitView";
import "./markdown.css";

/** A Markdown file in the live preview or the split view, by its mode. */
export function MarkdownReader({ reader, state, payload }: FileViewerProps) {
  const { flags } = useShellState();
  const { t } = useCatalogue(reader.services.catalogue);
  const { viewer } = reader;
  const path = payload.path;
  const common = {
    store: viewer,
    state,
    path,
    fileName: payload.name,
    text: viewer.shownText(path) ?? "",
    epoch: viewer.textEpoch(path),
    fontSize: flags.fontSize,
    features: reader.editorExtensions,
    messages: t,
    routes: reader.markdownRoutes,
  };
  if (state.markdownModes.get(path) === "split") {
    return (
      <MarkdownSplitView {...common} wordWrap={flags.wordWrap} storage={reader.services.storage} />
    );
  }
  return <MarkdownLiveEditor {...common} />;
}
