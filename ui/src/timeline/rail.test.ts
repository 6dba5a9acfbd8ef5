import { describe, expect, it } from "vitest";
import { de } from "../i18n/locales/de";
import { en } from "../i18n/locales/en";
import { ja } from "../i18n/locales/ja";
import { ko } from "../i18n/locales/ko";
import { zh } from "../i18n/locales/zh";
import {
  clockTime,
  dotKind,
  entryTimeText,
  groupByDay,
  pickCompare,
  sourceLabel,
  stripRestoredFrom,
} from "./rail";
import type { TimelineEntry } from "./timeline-entry";

/** Local time, so the cases hold in any time zone. */
const at = (month: number, day: number, hour: number, minute = 0, second = 0) =>
  new Date(2026, month - 1, day, hour, minute, second).getTime();

const entry = (timestamp: number, source = "save", label?: string): TimelineEntry => ({
  id: `${timestamp}_00000000`,
  hash: "0".repeat(64),
  timestamp,
  source,
  label,
  added: 1,
  removed: 0,
});

const NOW = at(3, 10, 14, 30);

describe("entry times", () => {
  it.each([
    [at(3, 10, 14, 29, 30), "just now"],
    [at(3, 10, 14, 29, 0), "1m ago"],
    [at(3, 10, 13, 31), "59m ago"],
    [at(3, 10, 13, 30), "13:30"],
    [at(3, 10, 0, 5), "00:05"],
    [at(3, 9, 23, 59), "Yesterday 23:59"],
    [at(3, 8, 9, 7), "Mar 8, 09:07"],
    [new Date(2025, 11, 31, 18, 0).getTime(), "Dec 31, 18:00"],
  ])("%s reads %j", (when, text) => expect(entryTimeText(when, NOW, en)).toBe(text));

  it("pads the clock time", () => expect(clockTime(at(1, 2, 3, 4))).toBe("03:04"));
});

describe("groupByDay", () => {
  it("puts newest-first entries under Today, Yesterday and dated headers", () => {
    const entries = [
      entry(at(3, 10, 14)),
      entry(at(3, 10, 0, 1)),
      entry(at(3, 9, 23, 59)),
      entry(at(3, 9, 8)),
      entry(at(2, 28, 12)),
      entry(at(1, 5, 12), "init"),
    ];
    expect(groupByDay(entries, NOW, en)).toEqual([
      { label: "Today", indexes: [0, 1] },
      { label: "Yesterday", indexes: [2, 3] },
      { label: "Feb 28", indexes: [4] },
      { label: "Jan 5", indexes: [5] },
    ]);
  });

  it("starts a new group when a day comes back out of order", () => {
    const entries = [entry(at(3, 10, 9)), entry(at(3, 9, 9)), entry(at(3, 10, 8))];
    expect(groupByDay(entries, NOW, en).map((g) => g.label)).toEqual([
      "Today",
      "Yesterday",
      "Today",
    ]);
  });
});

describe("source labels", () => {
  it.each([
    ["external", undefined, "Changed outside"],
    ["save", undefined, "Saved"],
    ["restore", "14:02", "Restored from 14:02"],
    ["restore", undefined, "Restored"],
    ["restore", "Restored from 09:15", "Restored from 09:15"],
    ["init", undefined, "Baseline"],
    ["something new", undefined, "Baseline"],
  ])("%s %j", (source, label, text) =>
    expect(sourceLabel(entry(NOW, source, label), en)).toBe(text),
  );

  it("strips the phrase of every language, leading or trailing, however deep", () => {
    const nested = de.sourceRestoredFrom(ja.sourceRestoredFrom(en.sourceRestoredFrom("10:00")));
    expect(stripRestoredFrom(nested)).toBe("10:00");
    expect(stripRestoredFrom(ko.sourceRestoredFrom("08:30"))).toBe("08:30");
    expect(stripRestoredFrom(zh.sourceRestoredFrom("08:30"))).toBe("08:30");
    expect(stripRestoredFrom("Restoration plan")).toBe("Restoration plan");
  });

  it("marks baseline, outside changes and the newest entry", () => {
    expect(dotKind(entry(NOW, "init"), 3)).toBe("baseline");
    expect(dotKind(entry(NOW, "external"), 0)).toBe("external");
    expect(dotKind(entry(NOW, "save"), 0)).toBe("latest");
    expect(dotKind(entry(NOW, "save"), 1)).toBe("plain");
  });
});

describe("pickCompare", () => {
  it.each([
    [0, 3, false, { oldIndex: 1, newIndex: 0, banner: null, whole: false }],
    [1, 3, false, { oldIndex: 2, newIndex: 1, banner: null, whole: false }],
    [2, 3, false, { oldIndex: 2, newIndex: 2, banner: "baseline", whole: true }],
    [2, 3, true, { oldIndex: 2, newIndex: 0, banner: "latest", whole: false }],
    [0, 3, true, { oldIndex: 1, newIndex: 0, banner: null, whole: false }],
  ] as const)("selected %i of %i, Alt %s", (selected, count, alt, pick) => {
    expect(pickCompare(selected, count, alt)).toEqual(pick);
  });
});
