import type { Messages } from "../i18n/messages";
import { clockTime, entryTimeText } from "./rail";
import { useStore } from "../reader/use-reader";
import type { TimelineStore } from "./timeline-store";
import { useNow } from "./use-now";

interface TimelineHeaderProps {
  store: TimelineStore;
  t: Messages;
  /** The shown ordinary text file, or null. */
  filePath: string | null;
  /** The file changed on disk since it was last looked at in the timeline. */
  changedSinceViewed: boolean;
}

/**
 * The timeline's part of the header: while open, the version shown, the restore button or the
 * undo offer, and Done; while closed, "Edited …" opening the timeline, with a dot when the file
 * changed since it was last viewed, or briefly "No history yet".
 */
export function TimelineHeader({ store, t, filePath, changedSinceViewed }: TimelineHeaderProps) {
  const state = useStore(store);
  const now = useNow();
  if (state.open) {
    const entry = store.entriesOf(state.path)[state.selected];
    return (
      <div className="timeline-header" data-no-drag>
        {entry ? (
          <span className="header-meta">{t.versionAt(clockTime(entry.timestamp))}</span>
        ) : null}
        {state.undoOffer ? (
          <span className="timeline-undo-offer">
            {t.restoredTo(state.undoOffer.label)}{" "}
            <button type="button" className="link-button" onClick={() => void store.undoRestore()}>
              {t.undoLabel}
            </button>
          </span>
        ) : state.selected > 0 ? (
          <button
            type="button"
            className="header-pill timeline-restore"
            onClick={() => void store.restoreSelected()}
          >
            {t.restoreVersionBtn}
          </button>
        ) : null}
        <button type="button" className="header-pill timeline-done" onClick={() => store.close()}>
          {t.doneBtn}
        </button>
      </div>
    );
  }
  if (state.noHistory) return <span className="whisper timeline-no-history">{t.noHistoryYet}</span>;
  const entries = store.entriesOf(filePath);
  if (!filePath || entries.length < 2) return null;
  return (
    <button
      type="button"
      className="header-pill timeline-trigger"
      data-no-drag
      title="Ctrl+Y"
      onClick={() => void store.toggle()}
    >
      {changedSinceViewed ? <span className="timeline-changed-dot" aria-hidden="true" /> : null}
      {t.editedAt(entryTimeText(entries[0].timestamp, now, t))}
    </button>
  );
}
