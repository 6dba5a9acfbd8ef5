import type { CommandId } from "./commands";
import type { ViewStatus } from "./view-status";

/** The fields of a KeyboardEvent the map reads. */
export interface KeyInput {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface KeyContext {
  projectBound: boolean;
  status: ViewStatus;
}

/**
 * Keys the later views handle in place: the walkthrough history panel's keys sit in the middle
 * of the table, the tour, tree deletion, undo and tree navigation keys after it. A slot handler
 * returns true when it took the key.
 */
export interface KeySlots {
  historyPanel(input: KeyInput): boolean;
  afterZoom(input: KeyInput): boolean;
}

/** A command to run, "consume" (swallow the key, do nothing), or null (not ours). */
export type KeyOutcome = CommandId | "consume" | null;

const letter = (k: KeyInput) => (k.key.length === 1 ? k.key.toLowerCase() : k.key);

/** Ctrl without the Windows key. */
const ctrl = (k: KeyInput) => k.ctrlKey && !k.metaKey;
/** Ctrl, or the Windows key in its place ("either" rows). */
const either = (k: KeyInput) => k.ctrlKey || k.metaKey;

interface Mods {
  shift?: boolean;
  alt?: boolean;
}
/** Exactly the given Shift and Alt state (modifiers not named in a key label are not held). */
const mods = (k: KeyInput, m: Mods) => k.shiftKey === !!m.shift && k.altKey === !!m.alt;

type Row = (k: KeyInput, c: KeyContext, slots: KeySlots) => KeyOutcome | undefined;

const markdown = (c: KeyContext) => c.status.activeFile?.kind === "markdown";
const markdownOrSvg = (c: KeyContext) =>
  c.status.activeFile?.kind === "markdown" || c.status.activeFile?.kind === "svg";

/** The global keyboard map, in order; the first row that answers decides. */
const ROWS: Row[] = [
  (k) => (ctrl(k) && mods(k, {}) && letter(k) === "o" ? "open-folder" : undefined),
  (k) => (ctrl(k) && mods(k, { shift: true }) && letter(k) === "o" ? "new-window" : undefined),
  (k) =>
    ctrl(k) && mods(k, {}) && (k.key === "`" || k.code === "Backquote")
      ? "cycle-window"
      : undefined,
  (k) => (ctrl(k) && mods(k, {}) && letter(k) === "s" ? "save" : undefined),
  (k) => (ctrl(k) && mods(k, { alt: true }) && letter(k) === "s" ? "save-all" : undefined),
  (k) => (ctrl(k) && mods(k, { shift: true }) && letter(k) === "w" ? "close-window" : undefined),
  (k, c) =>
    ctrl(k) && mods(k, {}) && letter(k) === "w" && c.status.hasActiveTab ? "close-tab" : undefined,
  (k) =>
    ctrl(k) && mods(k, { shift: true }) && (k.key === "[" || k.key === "{")
      ? "prev-tab"
      : undefined,
  (k) =>
    ctrl(k) && mods(k, { shift: true }) && (k.key === "]" || k.key === "}")
      ? "next-tab"
      : undefined,
  (k) =>
    ctrl(k) && !k.altKey && k.key === "Tab" ? (k.shiftKey ? "prev-tab" : "next-tab") : undefined,
  (k) => (ctrl(k) && mods(k, {}) && k.key === "PageUp" ? "prev-tab" : undefined),
  (k) => (ctrl(k) && mods(k, {}) && k.key === "PageDown" ? "next-tab" : undefined),
  (k) => (ctrl(k) && mods(k, {}) && letter(k) === "b" ? "toggle-sidebar" : undefined),
  (k, c) =>
    either(k) && mods(k, {}) && letter(k) === "p" && c.projectBound ? "filter" : undefined,
  (k, c) =>
    either(k) && mods(k, { shift: true }) && letter(k) === "f" && c.projectBound
      ? "global-search"
      : undefined,
  (k) => (either(k) && mods(k, {}) && k.key === "/" ? "shortcuts" : undefined),
  (k, c) =>
    either(k) && mods(k, {}) && letter(k) === "f"
      ? c.status.routeMapOpen || c.status.timelineOpen
        ? "consume"
        : "find-in-file"
      : undefined,
  (k) => (either(k) && mods(k, {}) && letter(k) === "y" ? "timeline" : undefined),
  (k) => (either(k) && mods(k, { shift: true }) && letter(k) === "y" ? "tour-history" : undefined),
  (k, c, slots) => (c.status.historyPanelOpen && slots.historyPanel(k) ? "consume" : undefined),
  (k, c) =>
    either(k) &&
    mods(k, { shift: true }) &&
    letter(k) === "e" &&
    markdown(c) &&
    !c.status.timelineOpen
      ? "toggle-md-split"
      : undefined,
  (k, c) =>
    either(k) && mods(k, {}) && letter(k) === "e" && markdownOrSvg(c) && !c.status.timelineOpen
      ? "toggle-md"
      : undefined,
  (k, c) =>
    ctrl(k) && mods(k, {}) && k.key === "\\" && markdown(c) && !c.status.timelineOpen
      ? "toggle-md-split"
      : undefined,
  (k, c) =>
    either(k) && mods(k, {}) && letter(k) === "n" && c.projectBound ? "new-file" : undefined,
  (k, c) =>
    either(k) && mods(k, { shift: true }) && letter(k) === "n" && c.projectBound
      ? "new-folder"
      : undefined,
  (k) => (either(k) && mods(k, { shift: true }) && letter(k) === "m" ? "toggle-diag" : undefined),
  (k) =>
    k.altKey && !k.ctrlKey && !k.metaKey && !k.shiftKey && k.key === "ArrowLeft"
      ? "nav-back"
      : undefined,
  (k) =>
    k.altKey && !k.ctrlKey && !k.metaKey && !k.shiftKey && k.key === "ArrowRight"
      ? "nav-forward"
      : undefined,
  // With Shift held most layouts report ">" for the period key, so its code counts too.
  (k) =>
    either(k) && k.shiftKey && !k.altKey && (k.key === "." || k.code === "Period")
      ? "toggle-hidden"
      : undefined,
  // The bare Alt+Z, and Ctrl+Alt+Z.
  (k) => (letter(k) === "z" && k.altKey && !k.shiftKey && !k.metaKey ? "toggle-wrap" : undefined),
  (k) => (either(k) && !k.altKey && (k.key === "=" || k.key === "+") ? "zoom-in" : undefined),
  (k) => (either(k) && !k.altKey && k.key === "-" ? "zoom-out" : undefined),
  (k) => (either(k) && !k.altKey && k.key === "0" ? "zoom-reset" : undefined),
  (k, _c, slots) => (slots.afterZoom(k) ? "consume" : undefined),
];

/** What a key press means for the window; null leaves it to the page (not consumed). */
export function resolveGlobalKey(
  input: KeyInput,
  context: KeyContext,
  slots: KeySlots,
): KeyOutcome {
  for (const row of ROWS) {
    const outcome = row(input, context, slots);
    if (outcome !== undefined) return outcome;
  }
  return null;
}
