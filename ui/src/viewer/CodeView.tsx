import { Annotation, Text, Transaction, type Compartment, type Extension } from "@codemirror/state";
import { EditorView, type ViewUpdate } from "@codemirror/view";
import { useEffect, useLayoutEffect, useRef, useSyncExternalStore } from "react";
import { queryMatches } from "../search/query-marks";
import {
  codeProfile,
  createCodeState,
  extraSlot,
  featureSlot,
  languageSlot,
  profileSlot,
  readOnlyExtension,
  readOnlySlot,
  setUpdateHandler,
  wrapExtension,
  wrapSlot,
} from "./code-editor";
import { grammarPending, languageNow, loadGrammars } from "../syntax/language-loader";
import { flashLine, hasFindMarks, setFindMarks, setJumpMarks } from "./code-marks";
import { updateEditor } from "./background-update";
import type { EditorExtensions } from "./editor-extensions";
import { findMatches } from "./find-matches";
import type { JumpRecord, ViewerState, ViewerStore } from "./viewer-store";

/** Quiet time after an edit before the find bar counts again. */
const FIND_RECOUNT_MS = 120;
/**
 * Once the whole text of a file shown from its start is in, the rest is made into the editor's
 * text this many characters (whole lines) per task, so that scrolling and typing elsewhere go on
 * meanwhile.
 */
const TAKE_IN_CHARS = 512 * 1024;

/** Marks the changes that take in the rest of a file's text: no edit, no undo step. */
const takingIn = Annotation.define<true>();

const EMPTY: Extension = [];

/** Puts an extension into an editor's slot unless the slot holds that very extension already. */
function reconfigure(view: EditorView | null, slot: Compartment, extension: Extension): void {
  if (view && slot.get(view.state) !== extension) {
    view.dispatch({ effects: slot.reconfigure(extension) });
  }
}

export interface CodeViewProps {
  store: ViewerStore;
  state: ViewerState;
  path: string;
  fileName: string;
  /** The text to show when the editor has no state of its own for this file yet. */
  text: string;
  epoch: number;
  wordWrap: boolean;
  fontSize: number;
  readOnly?: boolean;
  /**
   * `text` is only the start of the file, its whole text still being read: the editor stays
   * read-only and without the features (language client, history) until the whole is in.
   */
  partial?: boolean;
  /** The extensions every feature adds to the editors. */
  features: EditorExtensions;
  /** What this view adds for itself. */
  extensions?: Extension;
  /** The editor's features; the code view's own when absent (the Markdown preview brings its). */
  profile?: Extension;
}

/**
 * The code editor. One editor lives as long as this component; switching files swaps its
 * state (kept per open file, with undo history and selection) instead of rebuilding it, so
 * large files and quick tab switches stay cheap.
 */
export function CodeView(props: CodeViewProps) {
  const { store, path, epoch } = props;
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  /** The shown file; `start` is the text the editor began with while it holds only that. */
  const shown = useRef<{ path: string; epoch: number; start: string | null } | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const findRanges = useRef<Array<[number, number]>>([]);
  const recountTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  /** Counts the jumps applied, so a scroll restored a frame after a file shows yields to one. */
  const jumpsApplied = useRef(0);
  const features = useSyncExternalStore(props.features.subscribe, props.features.current);

  const remember = (view: EditorView) => {
    const cur = shown.current;
    if (!cur) return;
    store.scrollMemory.set(cur.path, view.scrollDOM.scrollTop);
    // A state holding only the start of a file is never kept: it would show as the file later.
    if (cur.start === null && store.state.tabs.some((t) => t.path === cur.path)) {
      store.editorStates.set(cur.path, { state: view.state, epoch: cur.epoch });
    }
  };

  /** Counts and marks the find bar's matches over the current text. */
  const recount = () => {
    const view = viewRef.current;
    if (!view) return;
    const find = store.state.find;
    if (shown.current?.start != null && find.open && find.query) {
      findRanges.current = [];
      store.setFindWaiting();
      view.dispatch({ effects: setFindMarks.of(null) });
      return;
    }
    const ranges = find.open && find.query ? findMatches(view.state.doc, find.query) : [];
    findRanges.current = ranges;
    store.setFindCount(ranges.length);
    // Nothing to mark and nothing marked: no update (a file just shown has a frame to make).
    if (ranges.length === 0 && !hasFindMarks(view.state)) return;
    const active = Math.min(store.state.find.active, Math.max(0, ranges.length - 1));
    view.dispatch({ effects: setFindMarks.of(ranges.length ? { ranges, active } : null) });
  };

  const applyJump = (view: EditorView, jump: JumpRecord) => {
    // A line may lie past the start the editor holds; the jump waits for the whole text.
    if (shown.current?.start != null) return;
    jumpsApplied.current++;
    const doc = view.state.doc;
    const line = doc.line(Math.min(Math.max(1, jump.line), doc.lines));
    if (jump.query !== undefined) {
      const ranges = queryMatches(doc.toString(), jump.query);
      view.dispatch({ effects: setJumpMarks.of({ line: line.number, ranges }) });
      requestAnimationFrame(() => {
        if (!view.dom.isConnected) return;
        view.dispatch({
          effects: EditorView.scrollIntoView(line.from, {
            y: "start",
            yMargin: view.scrollDOM.clientHeight / 3,
          }),
        });
      });
    } else {
      const pos = line.from + Math.min(Math.max(0, jump.character ?? 0), line.length);
      view.dispatch({
        selection: { anchor: pos },
        effects: EditorView.scrollIntoView(pos, { y: "center" }),
      });
      flashLine(view, line.number);
      view.focus();
    }
    store.clearJump(jump.seq);
  };

  const onUpdate = (update: ViewUpdate) => {
    const cur = shown.current;
    if (!cur) return;
    if (update.docChanged && !update.transactions.some((t) => t.annotation(takingIn))) {
      store.edit(cur.path, update.state.doc);
      if (store.state.find.open && store.state.find.query) {
        clearTimeout(recountTimer.current);
        recountTimer.current = setTimeout(recount, FIND_RECOUNT_MS);
      }
    }
    if (
      update.selectionSet &&
      !update.state.selection.main.empty &&
      update.transactions.some((t) => t.isUserEvent("select"))
    ) {
      store.pinning.selected();
    }
  };

  // One editor for the component's lifetime.
  useLayoutEffect(() => {
    const p = latest.current;
    const view = new EditorView({
      parent: host.current!,
      dispatchTransactions: updateEditor,
      state: createCodeState({
        text: "",
        path: "",
        fileName: "",
        wrap: p.wordWrap,
        readOnly: !!p.readOnly,
        features: EMPTY,
        extra: EMPTY,
        profile: p.profile ?? codeProfile,
      }),
    });
    viewRef.current = view;
    setUpdateHandler(view, (u) => onUpdate(u));
    return () => {
      clearTimeout(recountTimer.current);
      remember(view);
      shown.current = null;
      viewRef.current = null;
      view.destroy();
    };
  }, []);

  // Show the file: its kept state when it is still current, else a fresh one.
  useLayoutEffect(() => {
    const view = viewRef.current!;
    const before = shown.current;
    if (before && before.path === path && before.epoch === epoch) return;
    const reloading = before?.path === path;
    const keepTop = reloading ? view.scrollDOM.scrollTop : null;
    if (before && !reloading) remember(view);
    const kept = store.editorStates.get(path);
    const p = latest.current;
    const keep = kept !== undefined && kept.epoch === epoch;
    const start = !keep && p.partial ? p.text : null;
    const state = keep
      ? kept.state
      : createCodeState({
          text: p.text,
          path,
          fileName: p.fileName,
          wrap: p.wordWrap,
          readOnly: !!p.readOnly || start !== null,
          features: start !== null ? EMPTY : features,
          extra: p.extensions ?? EMPTY,
          profile: p.profile ?? codeProfile,
        });
    store.editorStates.delete(path);
    // A kept state may carry settings changed since it was left (another view's profile); it
    // is brought up to date before the view draws it, so that nothing is drawn twice.
    const wrap = wrapExtension(p.wordWrap);
    const readOnly = readOnlyExtension(!!p.readOnly || start !== null);
    const shownFeatures = start !== null ? EMPTY : features;
    const extra = p.extensions ?? EMPTY;
    const profile = p.profile ?? codeProfile;
    const language = languageNow(p.fileName);
    const effects = [];
    if (languageSlot.get(state) !== language) effects.push(languageSlot.reconfigure(language));
    if (profileSlot.get(state) !== profile) effects.push(profileSlot.reconfigure(profile));
    if (wrapSlot.get(state) !== wrap) effects.push(wrapSlot.reconfigure(wrap));
    if (readOnlySlot.get(state) !== readOnly) effects.push(readOnlySlot.reconfigure(readOnly));
    if (featureSlot.get(state) !== shownFeatures)
      effects.push(featureSlot.reconfigure(shownFeatures));
    if (extraSlot.get(state) !== extra) effects.push(extraSlot.reconfigure(extra));
    view.setState(effects.length > 0 ? state.update({ effects }).state : state);
    shown.current = { path, epoch, start };
    if (grammarPending(p.fileName)) {
      // The file shows once its grammar is in, so that it never flashes as plain text (a
      // Markdown page as raw source); without the grammars it shows plain.
      view.dom.style.opacity = "0";
      const reveal = () => {
        if (viewRef.current !== view || shown.current?.path !== path) return;
        reconfigure(view, languageSlot, languageNow(p.fileName));
        view.dom.style.opacity = "";
      };
      loadGrammars().then(reveal, reveal);
    } else {
      view.dom.style.opacity = "";
    }

    const jump = store.state.jump;
    if (jump && jump.path === path) applyJump(view, jump);
    else {
      const top = keepTop ?? store.scrollMemory.get(path) ?? 0;
      view.scrollDOM.scrollTop = top;
      // A jump to this file often comes right after it shows (going to a definition or back):
      // its place wins over the remembered scroll.
      const jumps = jumpsApplied.current;
      requestAnimationFrame(() => {
        if (shown.current?.path === path && view.dom.isConnected && jumpsApplied.current === jumps)
          view.scrollDOM.scrollTop = top;
      });
    }
    if (store.state.find.open) recount();
  }, [path, epoch]);

  // The whole text of a file shown from its start: the rest joins behind what is shown, keeping
  // the scroll position and the selection; then the editor becomes itself. Every change to the
  // editor's text costs a fixed share (the parser takes its tree up again, the viewport's colours
  // are rebuilt), so the rest is made into the editor's text in slices apart from the editor and
  // joins it in one change; becoming editable (which restyles every drawn line) and taking the
  // features (the language client attaching) each get a task of their own after it.
  useLayoutEffect(() => {
    const view = viewRef.current!;
    const cur = shown.current;
    if (!cur || cur.path !== path || cur.epoch !== epoch || cur.start === null || props.partial)
      return;
    const whole = latest.current.text;
    const apart = { annotations: [takingIn.of(true), Transaction.addToHistory.of(false)] };
    const doc = view.state.doc;
    let rest = Text.empty;
    let at = cur.start.length;
    const current = () => viewRef.current === view && shown.current === cur;
    const takeFeatures = () => {
      if (!current()) return;
      reconfigure(view, featureSlot, latest.current.features.current());
    };
    const finish = () => {
      if (!current()) return;
      cur.start = null;
      reconfigure(view, readOnlySlot, readOnlyExtension(!!latest.current.readOnly));
      if (store.state.find.open) recount();
      const jump = store.state.jump;
      if (jump && jump.path === path) applyJump(view, jump);
      setTimeout(takeFeatures, 0);
    };
    const step = () => {
      if (!current()) return;
      if (view.state.doc !== doc || !whole.startsWith(cur.start!)) {
        // The file changed between the reads (or the editor did): show the whole text as read.
        view.dispatch({
          changes: { from: 0, to: view.state.doc.length, insert: whole },
          selection: { anchor: 0 },
          ...apart,
        });
        setTimeout(finish, 0);
        return;
      }
      if (at < whole.length) {
        // Cut after a line break, so that no CR LF pair (nor character) is split.
        const cut = whole.indexOf("\n", at + TAKE_IN_CHARS);
        const to = cut < 0 ? whole.length : cut + 1;
        rest = rest.append(view.state.toText(whole.slice(at, to)));
        at = to;
        setTimeout(step, 0);
        return;
      }
      view.dispatch({ changes: { from: doc.length, insert: rest }, ...apart });
      setTimeout(finish, 0);
    };
    setTimeout(step, 0);
  }, [path, epoch, props.partial]);

  // Each setting reconfigures only when it differs from what the shown state holds: a
  // reconfiguration rebuilds the state's configuration, which costs milliseconds on a large file
  // right when it has just been opened.
  useEffect(() => {
    reconfigure(viewRef.current, wrapSlot, wrapExtension(props.wordWrap));
  }, [props.wordWrap]);

  useEffect(() => {
    if (shown.current?.start != null) return;
    reconfigure(viewRef.current, readOnlySlot, readOnlyExtension(!!props.readOnly));
  }, [props.readOnly]);

  useEffect(() => {
    reconfigure(viewRef.current, extraSlot, props.extensions ?? EMPTY);
  }, [props.extensions]);

  useEffect(() => {
    if (shown.current?.start != null) return;
    reconfigure(viewRef.current, featureSlot, features);
  }, [features]);

  useEffect(() => {
    reconfigure(viewRef.current, profileSlot, props.profile ?? codeProfile);
  }, [props.profile]);

  useEffect(() => {
    viewRef.current?.requestMeasure();
  }, [props.fontSize]);

  // Find bar: count when it opens or its query changes; move to the active match.
  const find = props.state.find;
  useEffect(() => {
    recount();
  }, [find.open, find.query]);

  useEffect(() => {
    const view = viewRef.current;
    const ranges = findRanges.current;
    if (!view || !find.open || ranges.length === 0) return;
    const active = Math.min(find.active, ranges.length - 1);
    const [from] = ranges[active];
    view.dispatch({
      effects: [
        setFindMarks.of({ ranges, active }),
        EditorView.scrollIntoView(from, { y: "center" }),
      ],
    });
  }, [find.active, find.count]);

  const jump = props.state.jump;
  useEffect(() => {
    const view = viewRef.current;
    if (view && jump && jump.path === shown.current?.path) applyJump(view, jump);
  }, [jump?.seq]);

  const focusToken = props.state.editorFocusToken;
  useEffect(() => {
    if (viewRef.current && store.takeEditorFocus(focusToken, path)) viewRef.current.focus();
  }, [focusToken]);

  return (
    <div
      ref={host}
      className="code-view"
      onWheelCapture={() => store.pinning.wheel()}
      data-path={path}
    />
  );
}
