import { StateEffect, StateField, type Extension } from "@codemirror/state";
import { Decoration, EditorView, keymap, ViewPlugin, type DecorationSet } from "@codemirror/view";
import { editorFile } from "../viewer/editor-facets";
import { setJumpMarks } from "../viewer/code-marks";
import { UNKNOWN_ANCHOR } from "./symbol-popover-model";
import type { LookupRequest } from "./navigation-store";
import { wordAt } from "./word-at";

export interface GotoActions {
  lookup(req: LookupRequest): void;
  /** The document changed or scrolled: a popover pointing into it is stale. */
  dismiss(): void;
}

/** The lookup for the word at a document position, or null when no word is there. */
export function lookupAt(view: EditorView, pos: number): LookupRequest | null {
  const path = view.state.facet(editorFile);
  if (!path) return null;
  const line = view.state.doc.lineAt(pos);
  const span = wordAt(line.text, pos - line.from);
  if (!span) return null;
  const box = view.coordsAtPos(line.from + span.from);
  return {
    word: span.word,
    from: { path, line: line.number, character: pos - line.from },
    lines: view.state.doc.toJSON(),
    anchor: box ? { x: box.left, top: box.top, bottom: box.bottom } : UNKNOWN_ANCHOR,
    at: { view, pos },
  };
}

const setLink = StateEffect.define<{ from: number; to: number } | null>();
const linkMark = Decoration.mark({ class: "cm-goto-link" });

/** The word under the pointer while Ctrl is held, drawn as a link. */
const linkField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(deco, tr) {
    let next = tr.docChanged ? Decoration.none : deco;
    for (const e of tr.effects) {
      if (e.is(setLink))
        next = e.value
          ? Decoration.set([linkMark.range(e.value.from, e.value.to)])
          : Decoration.none;
    }
    return next;
  },
  provide: (f) => EditorView.decorations.from(f),
});

const linkKey = (e: { ctrlKey: boolean; metaKey: boolean }) => e.ctrlKey || e.metaKey;

/** Keeps the link under the pointer while Ctrl is down; the pointer's last place is remembered. */
const linkHover = ViewPlugin.fromClass(
  class {
    private pointer: { x: number; y: number } | null = null;
    private shown: { from: number; to: number } | null = null;

    constructor(readonly view: EditorView) {
      window.addEventListener("keydown", this.onKey);
      window.addEventListener("keyup", this.onKey);
      window.addEventListener("blur", this.clear);
    }

    destroy() {
      window.removeEventListener("keydown", this.onKey);
      window.removeEventListener("keyup", this.onKey);
      window.removeEventListener("blur", this.clear);
    }

    onKey = (e: KeyboardEvent) => this.refresh(linkKey(e));

    move(e: MouseEvent) {
      this.pointer = { x: e.clientX, y: e.clientY };
      this.refresh(linkKey(e));
    }

    leave() {
      this.pointer = null;
      this.clear();
    }

    clear = () => this.show(null);

    private refresh(held: boolean) {
      if (!held || !this.pointer) return this.show(null);
      const pos = this.view.posAtCoords(this.pointer);
      if (pos === null) return this.show(null);
      const line = this.view.state.doc.lineAt(pos);
      const span = wordAt(line.text, pos - line.from);
      this.show(span ? { from: line.from + span.from, to: line.from + span.to } : null);
    }

    private show(range: { from: number; to: number } | null) {
      const same =
        range === this.shown ||
        (range && this.shown && range.from === this.shown.from && range.to === this.shown.to);
      if (same) return;
      this.shown = range;
      this.view.dispatch({ effects: setLink.of(range) });
    }
  },
  {
    eventHandlers: {
      mousemove(e) {
        this.move(e);
      },
      mouseleave() {
        this.leave();
      },
    },
  },
);

/**
 * F12 and Ctrl+click look up the word at the caret or the click; Ctrl over a word shows it as a
 * link; editing or scrolling closes a popover opened from this editor.
 */
export function gotoExtension(actions: GotoActions): Extension {
  const atCaret = (view: EditorView): boolean => {
    const req = lookupAt(view, view.state.selection.main.head);
    if (req) actions.lookup(req);
    return true;
  };
  return [
    linkField,
    linkHover,
    keymap.of([{ key: "F12", run: atCaret, preventDefault: true }]),
    EditorView.domEventHandlers({
      mousedown(e, view) {
        if (e.button !== 0 || !linkKey(e) || e.altKey || e.shiftKey) return false;
        const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
        if (pos === null) return false;
        e.preventDefault();
        view.dispatch({ selection: { anchor: pos }, effects: setJumpMarks.of(null) });
        view.focus();
        const req = lookupAt(view, pos);
        if (req) actions.lookup(req);
        return true;
      },
      scroll() {
        actions.dismiss();
      },
    }),
    EditorView.updateListener.of((u) => {
      if (u.docChanged) actions.dismiss();
    }),
  ];
}
