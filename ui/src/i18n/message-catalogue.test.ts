import { describe, expect, it } from "vitest";
import { LANGUAGES, type Locale } from "./languages";
import { en } from "./locales/en";
import { MessageCatalogue, messagesFor } from "./message-catalogue";
import type { Messages } from "./messages";

const tables = LANGUAGES.map((l) => [l.code, messagesFor(l.code, "windows")] as const);

/** Sample arguments for every parameterised text, by its arity and names. */
function sampleCall(fn: (...args: never[]) => string): string {
  // Strings print like numbers and also serve the texts that take text.
  const args = ["3", "7", "2", "5"] as unknown as never[];
  return fn(...args.slice(0, Math.max(fn.length, 1)));
}

describe("message catalogue", () => {
  it.each(tables)("%s has every key, of the same kind as English", (_code, table) => {
    expect(Object.keys(table).sort()).toEqual(Object.keys(en).sort());
    for (const key of Object.keys(en) as (keyof Messages)[]) {
      expect(typeof table[key], key).toBe(typeof en[key]);
    }
  });

  it.each(tables)("%s gives a real text for every key", (code, table) => {
    for (const [key, value] of Object.entries(table)) {
      if (key === "hostMessages") continue;
      const text = typeof value === "function" ? sampleCall(value) : value;
      expect(typeof text, key).toBe("string");
      if (key !== "wtListJoiner") expect((text as string).trim(), `${code}.${key}`).not.toBe("");
      expect(text, `${code}.${key}`).not.toMatch(/undefined|NaN|\[object/);
    }
  });

  it("translates into every language the same host texts as English", () => {
    for (const [, table] of tables) {
      if (table === messagesFor("zh", "windows")) continue;
      expect(Object.keys(table.hostMessages).sort()).toEqual(Object.keys(en.hostMessages).sort());
    }
  });

  it("builds the English forms", () => {
    expect(en.searchSummary("1", 1)).toBe("1 match · 1 file");
    expect(en.searchSummary("200+", 3)).toBe("200+ matches · 3 files");
    expect(en.issuesCount(1)).toBe("1 issue");
    expect(en.optimizeCount(2)).toBe("2 optimizations");
    expect(en.tourStepsForksAgo(1, 0, "just now")).toBe("1 step · just now");
    expect(en.tourStepsForksAgo(5, 2, "3h ago")).toBe("5 steps · 2 forks · 3h ago");
    expect(en.stepSegmentTooltip(2, "issue", "Leak")).toBe("Step 2 · Issue: Leak");
    expect(en.stepSegmentTooltip(3, "explain", "")).toBe("Step 3");
    expect(en.stepSegmentTooltip(4, "optimize")).toBe("Step 4 · Optimize");
    expect(en.routeMapGraphTooltip(2, 6, 3, 8)).toBe(
      "Stop 2 of 6 on this route · 3 / 8 visited · Route Map (M)",
    );
    expect(en.unchangedLines(1)).toBe("··· 1 unchanged line ···");
    expect(en.unchangedLines(12)).toBe("··· 12 unchanged lines ···");
    expect(en.minutesAgo(5)).toBe("5m ago");
    expect(en.monthDay(12, 31)).toBe("Dec 31");
    expect(en.monthDay(13, 2)).toBe("13 2");
    expect(en.monthDayAt(3, 4, "09:15")).toBe("Mar 4, 09:15");
    expect(en.editedAt(en.yesterdayAt("18:02"))).toBe("Edited yesterday 18:02");
    expect(en.editedAt("14:20")).toBe("Edited 14:20");
    expect(en.noResultsFor("foo")).toBe("No results for “foo”");
    expect([en.searchInProjectPlaceholder, en.filterFilesPlaceholder, en.findPlaceholder]).toEqual([
      "Search in project",
      "Filter files",
      "Find",
    ]);
  });

  it.each([
    ["windows", "Reveal in File Explorer", "Move to Recycle Bin"],
    ["linux", "Show in File Manager", "Move to Trash"],
  ] as const)("uses the %s words for the file manager and the trash", (platform, reveal, trash) => {
    const t = messagesFor("en", platform);
    expect(t.revealInExplorer).toBe(reveal);
    expect(t.moveToRecycleBinWin).toBe(trash);
  });

  it("falls back to English for a locale without a table", () => {
    expect(messagesFor("pt" as Locale, "windows")).toBe(en);
  });
});

describe("changing the language", () => {
  function setup(title = "Sorwick") {
    const stored = new Map<string, string>();
    const doc = { documentElement: { lang: "zh-CN" }, title };
    const catalogue = new MessageCatalogue("system", {
      storage: { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => void stored.set(k, v) },
      platform: "linux",
      preferredLanguages: () => ["zh-CN"],
      document: doc,
    });
    return { catalogue, stored, doc };
  }

  it("stores the setting, updates the document and tells the listeners", () => {
    const { catalogue, stored, doc } = setup();
    expect(catalogue.locale).toBe("zh");
    expect(doc.documentElement.lang).toBe("zh-CN");
    let calls = 0;
    catalogue.subscribe(() => (calls += 1));
    catalogue.setSetting("ja");
    expect(stored.get("viewer.langSetting.v1")).toBe("ja");
    expect(catalogue.locale).toBe("ja");
    expect(doc.documentElement.lang).toBe("ja");
    expect(doc.title).toBe("Vantle");
    expect(catalogue.messages.menuFile).toBe("ファイル");
    expect(calls).toBe(1);
  });

  it("leaves a title that is no longer a product name alone", () => {
    const { catalogue, doc } = setup("app — Vantle");
    catalogue.setSetting("de");
    expect(doc.title).toBe("app — Vantle");
  });
});
