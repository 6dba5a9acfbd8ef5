import {
  autocompletion,
  closeBrackets,
  closeBracketsKeymap,
  completeAnyWord,
  type CompletionContext,
  type CompletionResult,
  completionKeymap,
} from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab, redo } from "@codemirror/commands";
import { bracketMatching, indentUnit } from "@codemirror/language";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import {
  drawSelection,
  EditorView,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  type KeyBinding,
  type ViewUpdate,
} from "@codemirror/view";
import { tokenHighlighting } from "../syntax/highlight";
import { languageNow } from "../syntax/language-loader";
import { parseAhead } from "../syntax/parse-ahead";
import { viewportHighlighting } from "../syntax/viewport-highlight";
import { codeMarks } from "./code-marks";
import { completionSources, editorFile } from "./editor-facets";

/** Completion list length while typing. */
const COMPLETION_MAX = 40;

/**
 * Keys the window's own map gives other meanings (shortcuts page, back and forward, timeline); the
 * editor leaves them alone so that one press does one thing.
 */
const WINDOW_KEYS = new Set(["Mod-/", "Alt-ArrowLeft", "Alt-ArrowRight", "Mod-y"]);
const withoutWindowKeys = (bindings: readonly KeyBinding[]): KeyBinding[] =>
  bindings.filter((b) => !b.key || !WINDOW_KEYS.has(b.key));

export const languageSlot = new Compartment();
export const wrapSlot = new Compartment();
export const readOnlySlot = new Compartment();
/** `codeProfile`, or the features of another view of the text. */
export const profileSlot = new Compartment();
/** What the features registered for every editor add (tours, history, language client). */
export const featureSlot = new Compartment();
/** What the view showing this editor adds for itself. */
export const extraSlot = new Compartment();

/**
 * Updates of every editor go to the handler of the view they happen in, so that a state kept
 * across a remount of the view reports to the live component.
 */
const updateHandlers = new WeakMap<EditorView, (update: ViewUpdate) => void>();

export function setUpdateHandler(view: EditorView, handler: (update: ViewUpdate) => void): void {
  updateHandlers.set(view, handler);
}

const forwardUpdates = EditorView.updateListener.of((update) =>
  updateHandlers.get(update.view)?.(update),
);

async function completeFromFeatures(ctx: CompletionContext): Promise<CompletionResult | null> {
  for (const source of ctx.state.facet(completionSources)) {
    try {
      const result = await source(ctx);
      if (result) return result;
    } catch {
      // a failing source leaves the word completion
    }
    if (ctx.aborted) return null;
  }
  return completeAnyWord(ctx);
}

/**
 * What makes an editor the code view rather than another way of showing the same text (the
 * Markdown live preview): it lives in its own slot, so that one file's state, undo history
 * included, carries over when the file changes views.
 */
export const codeProfile: Extension = [
  lineNumbers(),
  highlightActiveLineGutter(),
  bracketMatching(),
  autocompletion({
    override: [completeFromFeatures],
    maxRenderedOptions: COMPLETION_MAX,
    icons: true,
  }),
  tokenHighlighting,
  parseAhead,
  viewportHighlighting,
];

const base: Extension = [
  highlightSpecialChars(),
  history(),
  drawSelection(),
  closeBrackets(),
  EditorState.allowMultipleSelections.of(true),
  EditorState.tabSize.of(2),
  indentUnit.of("  "),
  keymap.of([
    ...closeBracketsKeymap,
    ...withoutWindowKeys(defaultKeymap),
    ...withoutWindowKeys(historyKeymap),
    // Ctrl+Y belongs to the timeline, so redo is Ctrl+Shift+Z everywhere.
    { key: "Mod-Shift-z", run: redo, preventDefault: true },
    ...completionKeymap,
    indentWithTab,
  ]),
  codeMarks,
  forwardUpdates,
];

// One object per setting, so that a kept state's configuration can be compared by identity.
const NONE: Extension = [];
const READ_ONLY: Extension = [EditorState.readOnly.of(true), EditorView.editable.of(false)];
export const wrapExtension = (on: boolean): Extension => (on ? EditorView.lineWrapping : NONE);
export const readOnlyExtension = (on: boolean): Extension => (on ? READ_ONLY : NONE);

export interface StateOptions {
  text: string;
  path: string;
  fileName: string;
  wrap: boolean;
  readOnly: boolean;
  features: Extension;
  extra: Extension;
  profile: Extension;
}

/** A fresh editor state for a file, its grammar chosen by name (plain until the grammars load). */
export function createCodeState(o: StateOptions): EditorState {
  return EditorState.create({
    doc: o.text,
    extensions: [
      base,
      editorFile.of(o.path),
      profileSlot.of(o.profile),
      languageSlot.of(languageNow(o.fileName)),
      wrapSlot.of(wrapExtension(o.wrap)),
      readOnlySlot.of(readOnlyExtension(o.readOnly)),
      featureSlot.of(o.features),
      extraSlot.of(o.extra),
    ],
  });
}
