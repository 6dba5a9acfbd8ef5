import type { Extension } from "@codemirror/state";
import { ViewPlugin, type EditorView } from "@codemirror/view";
import type { MessageCatalogue } from "../i18n/message-catalogue";
import { editorFile } from "../viewer/code-editor";
import type { StepNoteActions } from "./StepNote";
import { presentStep, tourStepPresentation, type StepPresentationInput } from "./step-presentation";
import type { TourPlayer } from "./tour-player";

/**
 * The tour's part of every code editor: while the editor shows the current step's file, it
 * presents the step; otherwise it presents nothing.
 */
export function tourEditorExtension(
  player: TourPlayer,
  catalogue: MessageCatalogue,
  actions: StepNoteActions,
): Extension {
  const sync = ViewPlugin.define((view: EditorView) => {
    let last: StepPresentationInput | null = null;
    let alive = true;
    const push = () => {
      if (!alive) return;
      const path = view.state.facet(editorFile);
      const step = player.stepView(path);
      const next = step
        ? { step, version: player.versionOf(path), t: catalogue.messages, actions }
        : null;
      if (next === last) return;
      if (
        next &&
        last &&
        next.step === last.step &&
        next.version === last.version &&
        next.t === last.t
      )
        return;
      last = next;
      view.dispatch({ effects: presentStep.of(next) });
    };
    // Plugins start inside an editor update, where dispatching is not allowed.
    queueMicrotask(push);
    const offs = [player.subscribe(push), catalogue.subscribe(push)];
    return {
      destroy() {
        alive = false;
        offs.forEach((off) => off());
      },
    };
  });
  return [tourStepPresentation, sync];
}
