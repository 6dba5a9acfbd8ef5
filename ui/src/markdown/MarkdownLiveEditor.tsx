import { EditorView } from "@codemirror/view";
import { useMemo } from "react";
import type { Messages } from "../i18n/messages";
import { proseHighlighting } from "../syntax/highlight";
import { CodeView } from "../viewer/CodeView";
import type { EditorExtensions } from "../viewer/editor-extensions";
import type { ViewerState, ViewerStore } from "../viewer/viewer-store";
import { followLink, type LinkRoutes } from "./follow-link";
import { livePreview } from "./live-preview";
import { headingLineBySlug } from "./slug";
import "./markdown.css";

export interface MarkdownLiveEditorProps {
  store: ViewerStore;
  state: ViewerState;
  path: string;
  fileName: string;
  text: string;
  epoch: number;
  fontSize: number;
  /** The extensions every feature adds to the editors (a tour's step, the language client). */
  features: EditorExtensions;
  messages: Messages;
  routes: LinkRoutes;
}

/** Scrolls the live editor so that the heading with this slug sits at the top. */
function scrollToHeading(view: EditorView, slug: string): void {
  const line = headingLineBySlug(view.state.doc.toString(), slug);
  if (line === null) return;
  view.dispatch({
    effects: EditorView.scrollIntoView(view.state.doc.line(line).from, { y: "start" }),
  });
}

/**
 * Markdown read as a page and edited in place: the code view's editor (find, jumps, undo, saving,
 * scroll memory) with the live preview's features instead of the code view's.
 */
export function MarkdownLiveEditor(props: MarkdownLiveEditorProps) {
  const { path, messages: t, routes } = props;
  const profile = useMemo(
    () => [
      EditorView.lineWrapping,
      EditorView.editorAttributes.of({ class: "cm-md-live" }),
      proseHighlighting,
      livePreview({
        path,
        labels: {
          copy: t.copyLabel,
          copied: t.copiedLabel,
          openLink: (url) => t.openLinkHint("Ctrl", url),
        },
        openLink: (href, view) =>
          followLink(href, path, routes, (slug) => scrollToHeading(view, slug)),
      }),
    ],
    [path, t, routes],
  );
  return (
    <CodeView
      store={props.store}
      state={props.state}
      path={path}
      fileName={props.fileName}
      text={props.text}
      epoch={props.epoch}
      wordWrap={true}
      fontSize={props.fontSize}
      features={props.features}
      profile={profile}
    />
  );
}
