import type { Extension } from "@codemirror/state";
import type { Messages } from "../i18n/messages";
import { CodeView } from "../viewer/CodeView";
import type { FilePayload } from "../viewer/payload";
import type { ViewerState, ViewerStore } from "../viewer/viewer-store";
import type { LinkRoutes } from "./follow-link";
import { MarkdownLiveEditor } from "./MarkdownLiveEditor";
import { MarkdownSplitView } from "./MarkdownSplitView";
import "./markdown.css";

export interface MarkdownReaderProps {
  store: ViewerStore;
  state: ViewerState;
  payload: FilePayload;
  wordWrap: boolean;
  fontSize: number;
  messages: Messages;
  routes: LinkRoutes;
  /** A step of the running tour lies in this file: its decorations live in the code view. */
  tourStepHere?: boolean;
  /** Features of the code view and the split's source pane (the tour's step presentation). */
  codeExtensions?: Extension;
}

/** A Markdown file in its mode: live preview, split view or source. */
export function MarkdownReader(props: MarkdownReaderProps) {
  const { store, state, payload } = props;
  const path = payload.path;
  const mode = state.markdownModes.get(path) ?? "preview";
  const common = {
    store,
    state,
    path,
    fileName: payload.name,
    text: store.shownText(path) ?? "",
    epoch: store.textEpoch(path),
    fontSize: props.fontSize,
  };
  if (mode === "split") {
    return (
      <MarkdownSplitView
        {...common}
        wordWrap={props.wordWrap}
        messages={props.messages}
        routes={props.routes}
        extensions={props.codeExtensions}
      />
    );
  }
  if (mode === "preview" && !props.tourStepHere) {
    return <MarkdownLiveEditor {...common} messages={props.messages} routes={props.routes} />;
  }
  return <CodeView {...common} wordWrap={props.wordWrap} extensions={props.codeExtensions} />;
}
