import { MarkdownModeSwitch } from "../markdown/MarkdownModeSwitch";
import { useCatalogue, useShell } from "../shell/shell-context";
import { isHelpPath } from "../common/paths";
import { isSvgName } from "./payload";
import { useReader, useStore } from "../reader/use-reader";
import { TimelineHeaderSlot } from "../timeline/timeline-plug";
import { formatSize } from "./size-format";

/** The header's context slot: the viewer's controls, then the timeline's. */
export function ReaderHeader() {
  return (
    <>
      <ViewerHeader />
      <TimelineHeaderSlot />
    </>
  );
}

/**
 * The viewer's part of the header's context slot: the disk-conflict reload, else the SVG
 * reader/source switch or an image's dimensions and size.
 */
function ViewerHeader() {
  const { viewer } = useReader();
  const shell = useShell();
  const state = useStore(viewer);
  const { t } = useCatalogue(shell.catalogue);
  const { payload, activePath } = state;
  if (!activePath || isHelpPath(activePath) || !payload || payload.path !== activePath) return null;

  if (state.diskConflict) {
    return (
      <button
        type="button"
        className="header-pill warn"
        data-no-drag
        onClick={() => void viewer.reloadFromDisk()}
      >
        {t.changedOnDiskReload}
      </button>
    );
  }
  if (payload.kind === "markdown") {
    return (
      <MarkdownModeSwitch
        mode={viewer.markdownMode(payload.path)}
        messages={t}
        onChange={(mode) => viewer.setMarkdownMode(payload.path, mode)}
      />
    );
  }
  if (payload.kind === "image" && isSvgName(payload.name)) {
    const source = state.svgSource.has(payload.path);
    return (
      <button
        type="button"
        className="header-pill"
        data-no-drag
        title="Ctrl+E"
        onClick={() => void viewer.toggleSvgSource()}
      >
        {source ? t.readerMode : t.sourceMode}
      </button>
    );
  }
  if (payload.kind === "image") {
    const n = state.imageNatural;
    return (
      <span className="header-meta">
        {n ? `${n.width} × ${n.height} · ` : ""}
        {formatSize(payload.size)}
      </span>
    );
  }
  return null;
}
