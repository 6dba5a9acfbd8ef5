import { isEditable } from "../common/editable";
import { useEffect } from "react";
import { useReader, useStore } from "../reader/use-reader";
import type { ViewerContext, ViewerRow } from "../reader/viewer-table";
import { useCatalogue, useCommand, useShellServices, useShellState } from "../shell/shell-context";
import { TimelineHeader } from "./TimelineHeader";
import { TimelineView } from "./TimelineView";

function TimelineBody({ reader }: ViewerContext) {
  const { flags } = useShellState();
  const { t } = useCatalogue(reader.services.catalogue);
  return <TimelineView store={reader.timeline} t={t} fontSize={flags.fontSize} />;
}

/** While open, the timeline takes the content area of the file it shows. */
export const timelineRow: ViewerRow = {
  id: "timeline",
  shows: (c) => c.reader.timeline.isOpen() && c.reader.timeline.state.path === c.path,
  View: TimelineBody,
};

/** The timeline's controls in the header's context slot, for the shown text file. */
export function TimelineHeaderSlot() {
  const reader = useReader();
  const viewerState = useStore(reader.viewer);
  useStore(reader.timeline);
  const { t } = useCatalogue(reader.services.catalogue);
  const { activePath, payload } = viewerState;
  const textFile =
    activePath &&
    payload?.path === activePath &&
    (payload.kind === "code" || payload.kind === "markdown")
      ? activePath
      : null;
  if (!textFile && !reader.timeline.isOpen()) return null;
  return (
    <TimelineHeader
      store={reader.timeline}
      t={t}
      filePath={textFile}
      changedSinceViewed={textFile !== null && viewerState.changedSinceViewed.has(textFile)}
    />
  );
}

/**
 * The timeline's command (Ctrl+Y, the View menu, the host's toggleTimeline), its status for the
 * menus and keys, the reset with the project, and Ctrl+Z for a restore's undo offer.
 */
export function TimelineRuntime() {
  const { timeline } = useReader();
  const services = useShellServices();
  const { open } = useStore(timeline);

  useCommand(services.commands, "timeline", () => void timeline.toggle());

  useEffect(() => {
    services.publishViewStatus({ timelineOpen: open });
  }, [open, services]);

  useEffect(() => {
    const offs = [
      services.hooks.onProjectReset(() => timeline.reset()),
      services.hooks.onAfterZoomKey((key) => {
        const ctrlOnly = key.ctrlKey && !key.metaKey && !key.altKey && !key.shiftKey;
        if (!ctrlOnly || key.key.toLowerCase() !== "z" || !timeline.hasUndoOffer()) return false;
        if (isEditable(document.activeElement)) return false;
        void timeline.undoRestore();
        return true;
      }),
    ];
    return () => offs.forEach((off) => off());
  }, [services, timeline]);

  return null;
}
