import { Transaction } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";

type SelectionPoints = Pick<Selection, "anchorNode" | "anchorOffset" | "focusNode" | "focusOffset">;

/**
 * The page's selection as read when its layout was last up to date, until the next frame or
 * selection change.
 */
let kept: { doc: Document; points: SelectionPoints } | null = null;
const watched = new WeakSet<Document>();

function forget() {
  kept = null;
}

function keptSelection(doc: Document): SelectionPoints | null {
  if (kept?.doc === doc) return kept.points;
  const selection = doc.getSelection();
  if (!selection) return null;
  const { anchorNode, anchorOffset, focusNode, focusOffset } = selection;
  kept = { doc, points: { anchorNode, anchorOffset, focusNode, focusOffset } };
  const win = doc.defaultView;
  if (win && !watched.has(doc)) {
    watched.add(doc);
    doc.addEventListener("selectionchange", forget);
  }
  win?.requestAnimationFrame(forget);
  return kept.points;
}

/** The selection as an editor reads it: the kept points, the live object for anything else. */
function selectionWith(points: SelectionPoints, live: Selection): Selection {
  return new Proxy(live, {
    get(target, key) {
      if (Object.hasOwn(points, key)) return points[key as keyof SelectionPoints];
      const value: unknown = Reflect.get(target, key, target);
      return typeof value === "function" ? value.bind(target) : value;
    },
  });
}

/**
 * Applies transactions to an editor. After redrawing, an editor reads the page's selection to
 * keep its own in step, and Chromium lays the page out before it answers (unless script set the
 * selection last): an update from a background task (a parse slice shown, the rest of a file
 * joining) would lay the page out inside that task, where the next frame does it anyway. While
 * the editor has no focus and no input is being handled, the selection lies outside the editor
 * and is not changed by its redraw, so the update reads it as it was before: the layout waits
 * for the frame. A reconfiguration (the editor becoming editable, a language server attaching)
 * restyles the whole editor; that is laid out where it happens, apart from the frames that draw
 * scrolled lines.
 */
export function updateEditor(trs: readonly Transaction[], view: EditorView): void {
  const doc = view.dom.ownerDocument;
  if (
    view.root !== doc ||
    view.hasFocus ||
    trs.some((tr) => tr.reconfigured || tr.annotation(Transaction.userEvent) !== undefined)
  ) {
    view.update(trs);
    return;
  }
  const points = keptSelection(doc);
  const live = doc.getSelection();
  if (
    !points ||
    !live ||
    (points.anchorNode && view.dom.contains(points.anchorNode)) ||
    (points.focusNode && view.dom.contains(points.focusNode))
  ) {
    view.update(trs);
    return;
  }
  const selection = selectionWith(points, live);
  Object.defineProperty(doc, "getSelection", { configurable: true, value: () => selection });
  try {
    view.update(trs);
  } finally {
    delete (doc as { getSelection?: unknown }).getSelection;
  }
}
