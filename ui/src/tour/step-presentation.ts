import type { Extension } from "@codemirror/state";
import { stepDecorations } from "./step-decorations";
import { stepScroller } from "./step-scroll";

export { presentStep, stepSymbolJump, type StepPresentationInput } from "./step-decorations";

/** Everything an editor needs to present tour steps; steps arrive through `presentStep`. */
export const tourStepPresentation: Extension = [stepDecorations, stepScroller];
