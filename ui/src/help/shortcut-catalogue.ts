import type { CommandId } from "../shell/commands";
import { resolveGlobalKey, type KeyContext, type KeyInput } from "../shell/keymap";
import { INITIAL_VIEW_STATUS } from "../shell/view-status";
import type { ShortcutLabelKey, ShortcutLabels } from "./shortcut-labels";

/** A key combination as the catalogue shows it. */
export interface Chord {
  key: string;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  /** The command the global keyboard map runs for it; absent for keys a view handles itself. */
  command?: CommandId;
}

/** One alternative of an item's key text: a chord, or a text of its own (a mouse gesture). */
type KeyPart = Chord | { text: (labels: ShortcutLabels) => string };

interface CatalogueItem {
  label: ShortcutLabelKey;
  keys: KeyPart[];
}

interface CatalogueSection {
  title: ShortcutLabelKey;
  items: CatalogueItem[];
}

const ctrl = (key: string, command?: CommandId, more: Partial<Chord> = {}): Chord => ({
  key,
  ctrl: true,
  command,
  ...more,
});
const ctrlShift = (key: string, command?: CommandId): Chord => ctrl(key, command, { shift: true });
const plain = (key: string, more: Partial<Chord> = {}): Chord => ({ key, ...more });

/**
 * The keyboard manual. Chords that name a command are checked against the global keyboard map
 * the page runs (see `boundChord`), so the manual shows only keys that really do what it says.
 */
const SECTIONS: readonly CatalogueSection[] = [
  {
    title: "file.title",
    items: [
      { label: "file.openFolder", keys: [ctrl("o", "open-folder")] },
      {
        label: "file.newWinCycle",
        keys: [ctrlShift("o", "new-window"), ctrl("`", "cycle-window")],
      },
      { label: "file.newFile", keys: [ctrl("n", "new-file")] },
      { label: "file.newFolder", keys: [ctrlShift("n", "new-folder")] },
      { label: "file.renameItem", keys: [plain("Enter")] },
      { label: "file.trashUndoWin", keys: [plain("Delete"), ctrl("z")] },
      { label: "file.saveAll", keys: [ctrl("s", "save"), ctrl("s", "save-all", { alt: true })] },
      { label: "file.closeTabWin", keys: [ctrl("w", "close-tab"), ctrlShift("w", "close-window")] },
    ],
  },
  {
    title: "nav.title",
    items: [
      { label: "nav.prevNextTab", keys: [ctrlShift("[", "prev-tab"), ctrlShift("]", "next-tab")] },
      {
        label: "nav.jumpDefRefs",
        keys: [{ text: (l) => `Ctrl ${l.clickWord}` }, plain("F12")],
      },
      { label: "nav.navBack", keys: [plain("ArrowLeft", { alt: true, command: "nav-back" })] },
      {
        label: "nav.navForward",
        keys: [plain("ArrowRight", { alt: true, command: "nav-forward" })],
      },
      { label: "nav.wtNextPrev", keys: [plain("ArrowRight"), plain("ArrowLeft")] },
      { label: "nav.wtJumpExit", keys: [plain("1–9"), plain("Escape")] },
      { label: "nav.wtRouteMapFork", keys: [plain("m"), plain("ArrowLeft", { shift: true })] },
      { label: "nav.mdPreviewSource", keys: [ctrl("e", "toggle-md")] },
      { label: "nav.mdSplit", keys: [ctrlShift("e", "toggle-md-split")] },
    ],
  },
  {
    title: "search.title",
    items: [
      { label: "search.quickFilter", keys: [ctrl("p", "filter")] },
      { label: "search.findInFile", keys: [ctrl("f", "find-in-file")] },
      { label: "search.searchProject", keys: [ctrlShift("f", "global-search")] },
      { label: "search.regexSearch", keys: [{ text: (l) => l.regexExample }] },
    ],
  },
  {
    title: "view.title",
    items: [
      { label: "view.fileTimeline", keys: [ctrl("y", "timeline")] },
      { label: "view.wtHistory", keys: [ctrlShift("y", "tour-history")] },
      { label: "view.toggleDiagnostics", keys: [ctrlShift("m", "toggle-diag")] },
      { label: "view.toggleSidebar", keys: [ctrl("b", "toggle-sidebar")] },
      { label: "view.toggleWordWrap", keys: [plain("z", { alt: true, command: "toggle-wrap" })] },
      { label: "view.toggleDotfiles", keys: [ctrlShift(".", "toggle-hidden")] },
      {
        label: "view.zoomControls",
        keys: [ctrl("+", "zoom-in"), ctrl("-", "zoom-out"), ctrl("0", "zoom-reset")],
      },
    ],
  },
  {
    title: "help.title",
    items: [{ label: "help.toggleShortcuts", keys: [ctrl("/", "shortcuts")] }],
  },
];

/** Key names as the manual writes them. */
const KEY_NAMES: Readonly<Record<string, string>> = {
  ArrowLeft: "←",
  ArrowRight: "→",
  ArrowUp: "↑",
  ArrowDown: "↓",
  Delete: "Del",
  Escape: "Esc",
};

/** "Ctrl Shift O", "Alt ←", "Ctrl `". */
export function chordText(chord: Chord): string {
  const parts: string[] = [];
  if (chord.ctrl) parts.push("Ctrl");
  if (chord.shift) parts.push("Shift");
  if (chord.alt) parts.push("Alt");
  const name =
    KEY_NAMES[chord.key] ?? (chord.key.length === 1 ? chord.key.toUpperCase() : chord.key);
  parts.push(name);
  return parts.join(" ");
}

/** Alternatives are set apart by a middle dot with room around it. */
export const KEY_SEPARATOR = "  ·  ";

/** The key press a chord stands for, as the window's key handler would receive it. */
export function chordInput(chord: Chord): KeyInput {
  return {
    key: chord.key,
    ctrlKey: !!chord.ctrl,
    metaKey: false,
    altKey: !!chord.alt,
    shiftKey: !!chord.shift,
  };
}

/** A window where every command of the manual applies: a Markdown file open among others. */
const MANUAL_CONTEXT: KeyContext = {
  projectBound: true,
  status: {
    ...INITIAL_VIEW_STATUS,
    tabCount: 2,
    hasActiveTab: true,
    activeFile: { path: "/p/README.md", kind: "markdown" },
  },
};
const NO_SLOTS = { historyPanel: () => false, afterZoom: () => false };

/** Whether the global keyboard map runs the chord's command for it (always for local keys). */
export function boundChord(chord: Chord): boolean {
  if (!chord.command) return true;
  return resolveGlobalKey(chordInput(chord), MANUAL_CONTEXT, NO_SLOTS) === chord.command;
}

export interface ShortcutItem {
  label: string;
  keys: string;
}

export interface ShortcutSection {
  title: string;
  items: ShortcutItem[];
}

/** Every chord of the manual that names a command, for checking against the keyboard map. */
export function manualChords(): Chord[] {
  return SECTIONS.flatMap((s) =>
    s.items.flatMap((i) => i.keys.filter((k): k is Chord => "key" in k)),
  );
}

/** The manual in one language. */
export function shortcutSections(labels: ShortcutLabels): ShortcutSection[] {
  return SECTIONS.map((section) => ({
    title: labels[section.title],
    items: section.items
      .map((item) => ({
        label: labels[item.label],
        keys: item.keys
          .filter((part) => !("key" in part) || boundChord(part))
          .map((part) => ("key" in part ? chordText(part) : part.text(labels)))
          .join(KEY_SEPARATOR),
      }))
      .filter((item) => item.keys !== ""),
  }));
}

/**
 * The sections with only the items whose label or key text holds the filter (ignoring case);
 * sections left empty are dropped.
 */
export function filterShortcuts(
  sections: readonly ShortcutSection[],
  filter: string,
): ShortcutSection[] {
  const needle = filter.toLocaleLowerCase();
  if (needle === "") return sections.slice();
  return sections
    .map((s) => ({
      title: s.title,
      items: s.items.filter(
        (i) =>
          i.label.toLocaleLowerCase().includes(needle) ||
          i.keys.toLocaleLowerCase().includes(needle),
      ),
    }))
    .filter((s) => s.items.length > 0);
}
