import type { MouseEvent } from "react";
import { MarkdownReader } from "../markdown/MarkdownReader";
import { useCatalogue } from "../shell/shell-context";
import { CodeView } from "./CodeView";
import { ImageView } from "./ImageView";
import { isHelpPath } from "./paths";
import { isSvgName, type FilePayload } from "./payload";
import { useReader, useStore } from "./reader";
import { formatSize } from "./size-format";

/** A press right after the window regained focus only focused it. */
const FOCUS_CLICK_GRACE_MS = 180;

/** The content area: the viewer chosen by the shown file's kind, or a hint. */
export function ReaderBody() {
  const reader = useReader();
  const { viewer, shell } = reader;
  const state = useStore(viewer);
  const { t } = useCatalogue(shell.catalogue);
  const { payload, activePath } = state;

  // A press that counts as working in the content (it may pin a preview tab).
  const onPress = (event: MouseEvent) => {
    if ((event.target as Element).closest("[data-tour-control]")) return;
    if (!document.hasFocus()) return;
    const now = Date.now();
    if (now - shell.windowFocusedAt() < FOCUS_CLICK_GRACE_MS) return;
    if (reader.timeline?.isOpen()) return;
    viewer.contentPressed(now);
  };

  let body;
  if (!activePath) {
    body = <div className="reader-hint">{t.quickOpenHint("Ctrl+P")}</div>;
  } else if (isHelpPath(activePath)) {
    body = null;
  } else if (!payload || payload.path !== activePath) {
    body = state.readError ? (
      <div className="reader-notice">
        <div className="reader-notice-text">{state.readError}</div>
      </div>
    ) : state.readingHint ? (
      <div className="reader-hint">{t.readingHint}</div>
    ) : null;
  } else if (payload.kind === "binary") {
    body = <BinaryNotice payload={payload} />;
  } else if (
    payload.kind === "image" &&
    !(isSvgName(payload.name) && state.svgSource.has(payload.path))
  ) {
    body = <ImageView store={viewer} state={state} payload={payload} />;
  } else if (payload.kind === "markdown") {
    body = (
      <MarkdownReader
        store={viewer}
        state={state}
        payload={payload}
        wordWrap={shell.flags.wordWrap}
        fontSize={shell.flags.fontSize}
        messages={t}
        routes={reader.markdownRoutes}
      />
    );
  } else {
    body = (
      <CodeView
        store={viewer}
        state={state}
        path={payload.path}
        fileName={payload.name}
        text={viewer.shownText(payload.path) ?? ""}
        epoch={viewer.textEpoch(payload.path)}
        wordWrap={shell.flags.wordWrap}
        fontSize={shell.flags.fontSize}
      />
    );
  }

  return (
    <div className="reader-body" onMouseDownCapture={onPress}>
      {body}
    </div>
  );
}

function BinaryNotice({ payload }: { payload: FilePayload }) {
  const { shell } = useReader();
  const { t } = useCatalogue(shell.catalogue);
  return (
    <div className="reader-notice">
      <svg
        className="reader-notice-icon"
        viewBox="0 0 24 24"
        width="36"
        height="36"
        aria-hidden="true"
      >
        <path
          d="M6 3h8l4 4v14H6z M14 3v4h4 M9 12h1 M9 15h1 M12 12h3 M12 15h3 M9 18h6"
          fill="none"
          stroke="currentColor"
          strokeWidth="1.3"
          strokeLinejoin="round"
          strokeLinecap="round"
        />
      </svg>
      <div className="reader-notice-text">{t.cannotPreviewFile(formatSize(payload.size))}</div>
      {shell.isNative ? (
        <button
          type="button"
          className="link-button"
          onClick={() => shell.bridge.revealInFinder(payload.path)}
        >
          {t.revealInExplorer}
        </button>
      ) : null}
    </div>
  );
}
