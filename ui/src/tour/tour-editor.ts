import type { Extension } from "@codemirror/state";
import { ViewPlugin, type EditorView } from "@codemirror/view";
import type { MessageCatalogue } from "../i18n/message-catalogue";
import { editorFile } from "../viewer/editor-facets";
import type { StepNoteActions } from "./StepNote";
import { presentationField } from "./step-decorations";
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
    // Undefined until the first push, so that a kept state's old step is always replaced.
    let last: StepPresentationInput | null | undefined = undefined;
    let alive = true;
    const push = () => {
      if (!alive) return;
      const path = view.state.facet(editorFile);
      const step = player.stepView(path);
      const next = step
        ? { step, version: player.versionOf(path), t: catalogue.messages, actions }
        : null;
      if (next === null && last === undefined && !view.state.field(presentationField, false)) {
        last = null;
        return;
      }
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
