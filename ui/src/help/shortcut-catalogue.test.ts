import { describe, expect, it } from "vitest";
import { LANGUAGES } from "../i18n/languages";
import {
  boundChord,
  chordText,
  filterShortcuts,
  manualChords,
  shortcutSections,
} from "./shortcut-catalogue";
import { SHORTCUT_LABEL_KEYS, shortcutLabels } from "./shortcut-labels";

describe("the keyboard manual", () => {
  it("names only keys the global keyboard map really runs", () => {
    const unbound = manualChords().filter((c) => !boundChord(c));
    expect(unbound.map((c) => `${chordText(c)} → ${c.command}`)).toEqual([]);
  });

  it("writes the keys as the manual's table does", () => {
    const en = shortcutSections(shortcutLabels("en"));
    const keys = Object.fromEntries(en.flatMap((s) => s.items.map((i) => [i.label, i.keys])));
    expect(keys).toMatchObject({
      "Open folder": "Ctrl O",
      "New window · cycle project windows": "Ctrl Shift O  ·  Ctrl `",
      "Move to Trash · undo": "Del  ·  Ctrl Z",
      "Save · save all": "Ctrl S  ·  Ctrl Alt S",
      "Close tab · close window": "Ctrl W  ·  Ctrl Shift W",
      "Previous / next tab": "Ctrl Shift [  ·  Ctrl Shift ]",
      "Go to definition and references": "Ctrl Click  ·  F12",
      "Go back": "Alt ←",
      "Walkthrough: jump to a step · exit": "1–9  ·  Esc",
      "Walkthrough: route map · back to the fork": "M  ·  Shift ←",
      "Regular-expression search": "/pattern/",
      "Show / hide hidden files": "Ctrl Shift .",
      "Zoom in · zoom out · actual size": "Ctrl +  ·  Ctrl -  ·  Ctrl 0",
      "Show / hide this page": "Ctrl /",
    });
    expect(en.map((s) => s.title)).toEqual([
      "File",
      "Navigation",
      "Search",
      "View & History",
      "Help",
    ]);
  });

  it("has every label in every language, with the German titles the manual fixes", () => {
    for (const { code } of LANGUAGES) {
      const labels = shortcutLabels(code);
      for (const key of SHORTCUT_LABEL_KEYS) expect(labels[key], `${code} ${key}`).toBeTruthy();
    }
    const de = shortcutLabels("de");
    expect([de["file.title"], de["file.saveAll"], de["view.title"]]).toEqual([
      "Datei",
      "Speichern / Alle speichern",
      "Ansicht & Verlauf",
    ]);
  });

  it("narrows to the items whose label or keys hold the filter, dropping empty sections", () => {
    const en = shortcutSections(shortcutLabels("en"));
    const tab = filterShortcuts(en, "TAB");
    expect(tab.map((s) => s.title)).toEqual(["File", "Navigation"]);
    expect(tab.flatMap((s) => s.items.map((i) => i.label))).toEqual([
      "Close tab · close window",
      "Previous / next tab",
    ]);
    expect(filterShortcuts(en, "ctrl shift f").flatMap((s) => s.items.map((i) => i.label))).toEqual(
      ["Search in project"],
    );
    expect(filterShortcuts(en, "zzz")).toEqual([]);
    expect(filterShortcuts(en, "")).toEqual(en);
  });
});
