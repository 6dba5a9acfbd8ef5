import {
  StateEffect,
  StateField,
  type EditorState,
  type Extension,
  type Range,
} from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";

/** How long the line reached by a jump flashes. */
export const ARRIVE_FLASH_MS = 680;

// Find bar: every hit, the active one apart.

export interface FindMarks {
  ranges: ReadonlyArray<readonly [number, number]>;
  active: number;
}

export const setFindMarks = StateEffect.define<FindMarks | null>();

const findHit = Decoration.mark({ class: "cm-searchMatch" });
const findActive = Decoration.mark({ class: "cm-searchMatch cm-searchMatch-selected" });

function findDecorations(state: EditorState, marks: FindMarks): DecorationSet {
  const len = state.doc.length;
  const out: Range<Decoration>[] = [];
  marks.ranges.forEach(([from, to], i) => {
    if (to <= len && from < to)
      out.push((i === marks.active ? findActive : findHit).range(from, to));
  });
  return Decoration.set(out);
}

const findField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(deco, tr) {
    let next = deco.map(tr.changes);
    for (const e of tr.effects) {
      if (e.is(setFindMarks)) next = e.value ? findDecorations(tr.state, e.value) : Decoration.none;
    }
    return next;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// Content-search jump: the target line and the query's matches, until the first edit or press.

export interface JumpMarks {
  /** 1-based target line. */
  line: number;
  ranges: ReadonlyArray<readonly [number, number]>;
}

export const setJumpMarks = StateEffect.define<JumpMarks | null>();

const targetLine = Decoration.line({ class: "cm-gs-target-line" });
const termMatch = Decoration.mark({ class: "cm-gs-term-match" });
const termActive = Decoration.mark({ class: "cm-gs-term-match-active" });

function jumpDecorations(state: EditorState, marks: JumpMarks): DecorationSet {
  const doc = state.doc;
  const line = doc.line(Math.min(Math.max(1, marks.line), doc.lines));
  const out: Range<Decoration>[] = [targetLine.range(line.from)];
  for (const [from, to] of marks.ranges) {
    if (to > doc.length || from >= to) continue;
    const onTarget = from >= line.from && from <= line.to;
    out.push((onTarget ? termActive : termMatch).range(from, to));
  }
  return Decoration.set(out, true);
}

const jumpField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(deco, tr) {
    if (tr.docChanged) return Decoration.none;
    for (const e of tr.effects) {
      if (e.is(setJumpMarks)) return e.value ? jumpDecorations(tr.state, e.value) : Decoration.none;
    }
    return deco;
  },
  provide: (f) => EditorView.decorations.from(f),
});

/** The marks of a jump go with the first press in the editor. */
const clearJumpOnPress = EditorView.domEventHandlers({
  mousedown(_event, view) {
    if (view.state.field(jumpField).size > 0) view.dispatch({ effects: setJumpMarks.of(null) });
    return false;
  },
});

// Arrival flash of a go-to-location.

export const setArriveLine = StateEffect.define<number | null>();

const arriveLine = Decoration.line({ class: "cm-arrive" });

const arriveField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(deco, tr) {
    let next = deco.map(tr.changes);
    for (const e of tr.effects) {
      if (!e.is(setArriveLine)) continue;
      if (e.value === null) next = Decoration.none;
      else {
        const doc = tr.state.doc;
        const line = doc.line(Math.min(Math.max(1, e.value), doc.lines));
        next = Decoration.set([arriveLine.range(line.from)]);
      }
    }
    return next;
  },
  provide: (f) => EditorView.decorations.from(f),
});

/** Flashes a line for a moment. */
export function flashLine(view: EditorView, line: number): void {
  view.dispatch({ effects: setArriveLine.of(line) });
  setTimeout(() => {
    if (view.dom.isConnected) view.dispatch({ effects: setArriveLine.of(null) });
  }, ARRIVE_FLASH_MS);
}

export function hasFindMarks(state: EditorState): boolean {
  return state.field(findField, false)?.size ? true : false;
}

export function hasJumpMarks(state: EditorState): boolean {
  return state.field(jumpField, false)?.size ? true : false;
}

export const codeMarks: Extension = [findField, jumpField, clearJumpOnPress, arriveField];
