import type { EditorView } from "@codemirror/view";
import { MD_SPLIT_RATIO } from "../prefs/storage";
import {
  buildSourceLineMap,
  lineToY,
  yToLine,
  type BlockExtent,
  type LinePoint,
} from "./source-line-map";

/** How far below the top edge both panes read the line they show. */
export const PROBE_PX = 20;
/** At the preview's end, the editor's last line sits this far above its bottom edge. */
export const END_MARGIN_PX = 48;
/** A pane leads until this long after its last scroll event. */
export const LEAD_MS = 90;

/** The preview's blocks measured against its content's top. */
export function measurePreview(preview: HTMLElement, lineCount: number): LinePoint[] {
  const origin = preview.getBoundingClientRect().top - preview.scrollTop;
  const blocks: BlockExtent[] = [];
  for (const el of preview.querySelectorAll<HTMLElement>("[data-source-line]")) {
    const r = el.getBoundingClientRect();
    blocks.push({
      start: Number(el.dataset.sourceLine),
      end: Number(el.dataset.sourceEndLine),
      top: r.top - origin,
      bottom: r.bottom - origin,
    });
  }
  return buildSourceLineMap(blocks, lineCount, preview.scrollHeight);
}

/** Offset between the editor's document heights and its scroll position. */
function documentOffset(view: EditorView): number {
  return view.documentTop - view.scrollDOM.getBoundingClientRect().top + view.scrollDOM.scrollTop;
}

/** The preview's scroll position that matches the editor's; `measure` gives the line map. */
export function previewTopFor(
  view: EditorView,
  preview: HTMLElement,
  measure: () => LinePoint[],
): number | null {
  const range = preview.scrollHeight - preview.clientHeight;
  if (range <= 0) return null;
  if (view.scrollDOM.scrollTop <= 1) return 0;
  const map = measure();
  const probe = view.scrollDOM.scrollTop + PROBE_PX - documentOffset(view);
  const block = view.lineBlockAtHeight(probe);
  const line = view.state.doc.lineAt(block.from).number;
  const within =
    block.height > 0 ? Math.min(1, Math.max(0, (probe - block.top) / block.height)) : 0;
  const y = lineToY(map, line + within);
  return Math.min(range, Math.max(0, y - PROBE_PX));
}

/** The editor's scroll position that matches the preview's. */
export function editorTopFor(view: EditorView, preview: HTMLElement, map: LinePoint[]): number {
  const scroller = view.scrollDOM;
  const range = Math.max(0, scroller.scrollHeight - scroller.clientHeight);
  if (preview.scrollTop <= 0) return 0;
  const offset = documentOffset(view);
  if (preview.scrollTop + preview.clientHeight >= preview.scrollHeight - 2) {
    const last = view.lineBlockAt(view.state.doc.length);
    return Math.min(
      range,
      Math.max(0, last.bottom + offset - scroller.clientHeight + END_MARGIN_PX),
    );
  }
  const at = yToLine(map, preview.scrollTop + PROBE_PX);
  const doc = view.state.doc;
  const lineNo = Math.min(doc.lines, Math.max(1, Math.floor(at)));
  const block = view.lineBlockAt(doc.line(lineNo).from);
  const y = block.top + (at - Math.floor(at)) * block.height;
  return Math.min(range, Math.max(0, y + offset - PROBE_PX));
}

/** The sash's position from a pointer across the split, in percent with one decimal. */
export function ratioAt(clientX: number, left: number, width: number): number {
  const percent = Math.round(((clientX - left) / width) * 1000) / 10;
  return Math.min(MD_SPLIT_RATIO.max, Math.max(MD_SPLIT_RATIO.min, percent));
}
