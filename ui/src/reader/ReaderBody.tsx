import type { MouseEvent } from "react";
import { useCatalogue } from "../shell/shell-context";
import { useReader, useStore } from "./use-reader";
import { pickViewer, VIEWERS } from "./viewer-table";

/** A press right after the window regained focus only focused it. */
const FOCUS_CLICK_GRACE_MS = 180;

/** The content area: the viewer the table picks for the active tab, or a hint. */
export function ReaderBody() {
  const reader = useReader();
  const { viewer, services } = reader;
  const state = useStore(viewer);
  // The timeline's row shows while it is open; a tour's step moves Markdown to the code view.
  useStore(reader.timeline);
  useStore(reader.tour);
  const { t } = useCatalogue(services.catalogue);
  const { payload, activePath } = state;

  // A press that counts as working in the content (it may pin a preview tab).
  const onPress = (event: MouseEvent) => {
    if ((event.target as Element).closest("[data-tour-control]")) return;
    if (!document.hasFocus()) return;
    const now = Date.now();
    if (now - services.windowFocusedAt() < FOCUS_CLICK_GRACE_MS) return;
    if (reader.timeline.isOpen()) return;
    viewer.pinning.pressed(now);
  };

  let body;
  if (!activePath) {
    body = <div className="reader-hint">{t.quickOpenHint("Ctrl+P")}</div>;
  } else {
    const context = {
      reader,
      state,
      path: activePath,
      payload: payload && payload.path === activePath ? payload : null,
    };
    const row = pickViewer(VIEWERS, context);
    if (row) body = <row.View {...context} />;
    else if (state.readError) {
      body = (
        <div className="reader-notice">
          <div className="reader-notice-text">{state.readError}</div>
        </div>
      );
    } else if (state.readingHint) body = <div className="reader-hint">{t.readingHint}</div>;
    else body = null;
  }

  return (
    <div className="reader-body" onMouseDownCapture={onPress}>
      {body}
    </div>
  );
}
