import { SearchCursor } from "@codemirror/search";
import {
  Facet,
  RangeSet,
  RangeSetBuilder,
  StateEffect,
  StateField,
  type EditorState,
  type Extension,
  type Range,
} from "@codemirror/state";
import {
  Decoration,
  EditorView,
  GutterMarker,
  ViewPlugin,
  WidgetType,
  gutterLineClass,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import { createRoot, type Root } from "react-dom/client";
import type { Messages } from "../i18n/messages";
import { estimateNoteHeight, visibleNoteWidth } from "./note-geometry";
import { StepNote, type StepNoteActions } from "./StepNote";
import {
  anchorBands,
  applyRelocation,
  markerChains,
  placeAnchors,
  spotlightRange,
  type PlacedAnchor,
  type Spotlight,
} from "./step-anchors";
import { relocateRange } from "./step-relocation";
import type { StepView } from "./step-view";

/** What the code view is asked to present; null clears the presentation. */
export interface StepPresentationInput {
  step: StepView;
  /** The file's text when the tour was written, when it changed since. */
  version: string | null | undefined;
  t: Messages;
  actions: StepNoteActions;
}

export const presentStep = StateEffect.define<StepPresentationInput | null>();

/** Goes to the definition of the symbol at a position; true when it took the request. */
export const stepSymbolJump = Facet.define<(view: EditorView, pos: number) => boolean>();

export interface Presentation {
  input: StepPresentationInput;
  /** The step as it reads in the text shown (moved along when the file changed). */
  step: StepView;
  spot: Spotlight;
  placed: PlacedAnchor[];
  anchorLines: Map<number, number>;
  decorations: DecorationSet;
  gutter: RangeSet<GutterMarker>;
}

const lineText = (state: EditorState) => (n: number) =>
  n >= 1 && n <= state.doc.lines ? state.doc.line(n).text : "";

class ActiveGutterMarker extends GutterMarker {
  elementClass = "cm-wt-gutter-active";
}
const activeGutter = new ActiveGutterMarker();

/** The note as a block under the spotlight, drawn by React into the editor. */
class NoteWidget extends WidgetType {
  private static roots = new WeakMap<HTMLElement, Root>();

  constructor(readonly presentation: Omit<Presentation, "decorations" | "gutter">) {
    super();
  }

  eq(other: NoteWidget): boolean {
    return (
      other.presentation.step === this.presentation.step &&
      other.presentation.input === this.presentation.input
    );
  }

  private render(root: Root, view: EditorView) {
    const { step, input, spot, anchorLines } = this.presentation;
    root.render(
      <StepNote
        step={step}
        t={input.t}
        stale={spot.stale}
        anchorLines={anchorLines}
        {...input.actions}
        hasSymbol={(name) => symbolPosition(view.state, name, spot) !== null}
        onSymbol={(name) => jumpToSymbol(view, name, spot)}
        onBranchHover={(key) => setBranchHover(view, key)}
      />,
    );
  }

  toDOM(view: EditorView): HTMLElement {
    const dom = document.createElement("div");
    dom.className = "cm-wt-note";
    const root = createRoot(dom);
    NoteWidget.roots.set(dom, root);
    this.render(root, view);
    return dom;
  }

  updateDOM(dom: HTMLElement, view: EditorView): boolean {
    const root = NoteWidget.roots.get(dom);
    if (!root) return false;
    this.render(root, view);
    return true;
  }

  destroy(dom: HTMLElement): void {
    const root = NoteWidget.roots.get(dom);
    NoteWidget.roots.delete(dom);
    // Unmounting while React may be rendering the editor's parent is not allowed.
    if (root) queueMicrotask(() => root.unmount());
  }

  get estimatedHeight(): number {
    return estimateNoteHeight(this.presentation.step);
  }

  ignoreEvent(): boolean {
    return true;
  }
}

/** A route's marker at the end of its anchor line; a click takes the route. */
class MarkerWidget extends WidgetType {
  constructor(
    readonly anchor: PlacedAnchor,
    readonly leader: boolean,
    readonly t: Messages,
  ) {
    super();
  }

  eq(other: MarkerWidget): boolean {
    const a = this.anchor.signpost;
    const b = other.anchor.signpost;
    return (
      other.leader === this.leader &&
      other.t === this.t &&
      a.key === b.key &&
      a.label === b.label &&
      a.isVisited === b.isVisited &&
      a.isDefault === b.isDefault
    );
  }

  toDOM(view: EditorView): HTMLElement {
    const { signpost } = this.anchor;
    const button = document.createElement("button");
    button.type = "button";
    button.className = `cm-wt-marker${this.leader ? " has-leader" : ""}${signpost.isDefault ? " is-default" : ""}${signpost.isVisited ? " is-visited" : ""}`;
    button.dataset.branchKey = String(signpost.key);
    button.dataset.tourControl = "";
    button.title = this.t.wtAnchorMatchTitle(String(signpost.key), signpost.label);
    const key = document.createElement("span");
    key.className = "wt-key";
    key.textContent = String(signpost.key);
    const label = document.createElement("span");
    label.className = "cm-wt-marker-label";
    label.textContent = signpost.label;
    button.append(key, label);
    const tail = signpost.isVisited ? `· ${this.t.wtVisited}` : signpost.isDefault ? "→" : "";
    if (tail) {
      const end = document.createElement("span");
      end.className = "cm-wt-marker-tail";
      end.textContent = tail;
      button.append(end);
    }
    button.addEventListener("mousedown", (event) => event.preventDefault());
    button.addEventListener("click", (event) => {
      event.preventDefault();
      view.state.field(presentationField, false)?.input.actions.onChooseBranch(signpost.key);
    });
    return button;
  }

  ignoreEvent(): boolean {
    return true;
  }
}

/** The first whole-word occurrence of a name, from the spotlight down, then from the top. */
export function symbolPosition(state: EditorState, name: string, spot: Spotlight): number | null {
  const doc = state.doc;
  const isWord = (ch: string) => /[\p{L}\p{N}_$]/u.test(ch);
  const search = (from: number, to: number) => {
    const cursor = new SearchCursor(doc, name, from, to);
    while (!cursor.next().done) {
      const { from: a, to: b } = cursor.value;
      if (!isWord(doc.sliceString(a - 1, a)) && !isWord(doc.sliceString(b, b + 1))) return a;
    }
    return null;
  };
  const start = doc.line(Math.min(spot.from, doc.lines)).from;
  return search(start, doc.length) ?? search(0, start);
}

function jumpToSymbol(view: EditorView, name: string, spot: Spotlight) {
  const pos = symbolPosition(view.state, name, spot);
  if (pos === null) return;
  if (view.state.facet(stepSymbolJump).some((jump) => jump(view, pos))) return;
  view.dispatch({
    selection: { anchor: pos, head: pos + name.length },
    effects: EditorView.scrollIntoView(pos, { y: "center" }),
  });
}

function setBranchHover(view: EditorView, key: number | null) {
  if (key === null) delete view.dom.dataset.wtBranchHover;
  else view.dom.dataset.wtBranchHover = String(key);
}

function present(state: EditorState, input: StepPresentationInput): Presentation {
  const doc = state.doc;
  const relocation =
    typeof input.version === "string"
      ? relocateRange(input.version, doc.toString(), input.step.startLine, input.step.endLine)
      : null;
  const step = applyRelocation(input.step, relocation);
  const spot = spotlightRange(step.startLine, step.endLine, doc.lines);
  const text = lineText(state);
  const placed = step.isFork ? placeAnchors(text, doc.lines, spot, step.signposts) : [];
  const anchorLines = new Map(placed.map((p) => [p.key, p.line]));
  const ranges: Range<Decoration>[] = [];
  const gutter = new RangeSetBuilder<GutterMarker>();
  const bands = anchorBands(placed);
  for (let n = spot.from; n <= spot.to; n++) {
    const line = doc.line(n);
    const band = bands.get(n);
    gutter.add(line.from, line.from, activeGutter);
    ranges.push(
      Decoration.line({
        class: `cm-wt-spotlight cm-wt-tone-${step.tone}${band !== undefined ? " cm-wt-anchor-line" : ""}`,
        attributes: band !== undefined ? { "data-branch-key": String(band) } : undefined,
      }).range(line.from),
    );
  }
  for (const anchor of placed) {
    if (!anchor.match) continue;
    const line = doc.line(anchor.line);
    ranges.push(
      Decoration.mark({
        class: "cm-wt-anchor-match",
        attributes: {
          "data-branch-key": String(anchor.key),
          title: input.t.wtAnchorMatchTitle(String(anchor.key), anchor.signpost.label),
        },
      }).range(line.from + anchor.match.from, line.from + anchor.match.to),
    );
  }
  for (const [lineNo, chain] of markerChains(placed)) {
    const end = doc.line(lineNo).to;
    chain.forEach((anchor, i) => {
      ranges.push(
        Decoration.widget({
          widget: new MarkerWidget(anchor, i === 0, input.t),
          side: 1 + i,
        }).range(end),
      );
    });
  }
  const base = { input, step, spot, placed, anchorLines };
  ranges.push(
    Decoration.widget({ widget: new NoteWidget(base), block: true, side: 1 }).range(
      doc.line(spot.to).to,
    ),
  );
  return { ...base, decorations: Decoration.set(ranges, true), gutter: gutter.finish() };
}

export const presentationField = StateField.define<Presentation | null>({
  create: () => null,
  update(value, tr) {
    let input = value?.input ?? null;
    let changed = false;
    for (const effect of tr.effects) {
      if (effect.is(presentStep)) {
        input = effect.value;
        changed = true;
      }
    }
    if (!input) return null;
    if (changed || tr.docChanged) return present(tr.state, input);
    return value;
  },
  provide: (field) => [
    EditorView.decorations.from(field, (p) => p?.decorations ?? Decoration.none),
    EditorView.editorAttributes.from(field, (p): Record<string, string> =>
      p ? { "data-wt-tone": p.step.tone, class: "cm-wt-presenting" } : {},
    ),
    gutterLineClass.from(field, (p) => p?.gutter ?? RangeSet.empty),
  ],
});

/** Lines outside the spotlight are dimmed; only the lines on screen carry the class. */
const dimming = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet = Decoration.none;
    constructor(view: EditorView) {
      this.decorations = this.build(view);
    }
    update(update: ViewUpdate) {
      const before = update.startState.field(presentationField, false);
      const after = update.state.field(presentationField, false);
      if (update.viewportChanged || update.docChanged || before !== after)
        this.decorations = this.build(update.view);
    }
    build(view: EditorView): DecorationSet {
      const p = view.state.field(presentationField, false);
      if (!p) return Decoration.none;
      const builder = new RangeSetBuilder<Decoration>();
      for (const { from, to } of view.visibleRanges) {
        for (let pos = from; pos <= to;) {
          const line = view.state.doc.lineAt(pos);
          if (line.number < p.spot.from || line.number > p.spot.to)
            builder.add(line.from, line.from, DIM);
          pos = line.to + 1;
        }
      }
      return builder.finish();
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
const DIM = Decoration.line({ class: "cm-wt-dim" });

/**
 * Hovering any part of a route (marker, matched snippet, option in the note) marks the editor,
 * so that every part of that route lights up together.
 */
const branchHover = ViewPlugin.fromClass(
  class {
    private readonly over = (event: Event) => {
      const el = (event.target as Element | null)?.closest?.("[data-branch-key]");
      if (el && this.view.dom.contains(el))
        setBranchHover(this.view, Number((el as HTMLElement).dataset.branchKey));
    };
    private readonly out = (event: Event) => {
      const from = (event.target as Element | null)?.closest?.("[data-branch-key]");
      const to = ((event as MouseEvent).relatedTarget as Element | null)?.closest?.(
        "[data-branch-key]",
      );
      if (from && from !== to) setBranchHover(this.view, null);
    };
    constructor(readonly view: EditorView) {
      view.dom.addEventListener("mouseover", this.over);
      view.dom.addEventListener("mouseout", this.out);
    }
    destroy() {
      this.view.dom.removeEventListener("mouseover", this.over);
      this.view.dom.removeEventListener("mouseout", this.out);
    }
  },
);

/** Publishes the width a note may take, so that it never runs under the scrollbar. */
const noteWidth = ViewPlugin.fromClass(
  class {
    constructor(readonly view: EditorView) {
      this.measure();
    }
    update(update: ViewUpdate) {
      if (update.geometryChanged) this.measure();
    }
    measure() {
      this.view.requestMeasure({
        read: (view) => {
          const scroller = view.scrollDOM.getBoundingClientRect();
          const content = view.contentDOM.getBoundingClientRect();
          const left = scroller.width > 0 ? content.left - scroller.left : 56;
          return visibleNoteWidth(view.scrollDOM.clientWidth, left > 0 ? left : 56);
        },
        write: (width, view) => view.dom.style.setProperty("--cm-visible-note-width", `${width}px`),
      });
    }
  },
);

/** Spotlight, dimming, route markers and the note; steps arrive through `presentStep`. */
export const stepDecorations: Extension = [presentationField, dimming, branchHover, noteWidth];
