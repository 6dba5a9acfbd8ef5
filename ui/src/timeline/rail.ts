import type { Messages } from "../i18n/messages";
import { de } from "../i18n/locales/de";
import { en } from "../i18n/locales/en";
import { es } from "../i18n/locales/es";
import { fr } from "../i18n/locales/fr";
import { ja } from "../i18n/locales/ja";
import { ko } from "../i18n/locales/ko";
import { zh } from "../i18n/locales/zh";
import { zhTW } from "../i18n/locales/zh-TW";
import type { TimelineEntry } from "./timeline-entry";

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;

const two = (n: number) => String(n).padStart(2, "0");

/** Local hour and minute, "09:05". */
export function clockTime(ms: number): string {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

function sameDay(a: Date, b: Date): boolean {
  return (
    a.getFullYear() === b.getFullYear() &&
    a.getMonth() === b.getMonth() &&
    a.getDate() === b.getDate()
  );
}

function dayBefore(d: Date): Date {
  const out = new Date(d.getFullYear(), d.getMonth(), d.getDate());
  out.setDate(out.getDate() - 1);
  return out;
}

/** When an entry was recorded: "just now", "5m ago", the clock time today, then dated. */
export function entryTimeText(ms: number, now: number, t: Messages): string {
  const age = now - ms;
  if (age < MINUTE) return t.justNow;
  if (age < HOUR) return t.minutesAgo(Math.floor(age / MINUTE));
  const then = new Date(ms);
  const today = new Date(now);
  if (sameDay(then, today)) return clockTime(ms);
  if (sameDay(then, dayBefore(today))) return t.yesterdayAt(clockTime(ms));
  return t.monthDayAt(then.getMonth() + 1, then.getDate(), clockTime(ms));
}

/** The header of a day on the rail. */
export function dayLabel(ms: number, now: number, t: Messages): string {
  const then = new Date(ms);
  const today = new Date(now);
  if (sameDay(then, today)) return t.todayLabel;
  if (sameDay(then, dayBefore(today))) return t.yesterdayLabel;
  return t.monthDay(then.getMonth() + 1, then.getDate());
}

export interface RailGroup {
  label: string;
  /** Indexes into the entries (0 = newest), in order. */
  indexes: number[];
}

/** The entries (newest first) grouped by local calendar day. */
export function groupByDay(
  entries: readonly TimelineEntry[],
  now: number,
  t: Messages,
): RailGroup[] {
  const groups: RailGroup[] = [];
  let lastKey = "";
  entries.forEach((entry, index) => {
    const d = new Date(entry.timestamp);
    const key = `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
    if (key !== lastKey || groups.length === 0) {
      groups.push({ label: dayLabel(entry.timestamp, now, t), indexes: [] });
      lastKey = key;
    }
    groups[groups.length - 1].indexes.push(index);
  });
  return groups;
}

export type DotKind = "baseline" | "external" | "latest" | "plain";

/** The mark of an entry's dot on the rail. */
export function dotKind(entry: TimelineEntry, index: number): DotKind {
  if (entry.source === "init") return "baseline";
  if (entry.source === "external") return "external";
  return index === 0 ? "latest" : "plain";
}

/** Every language's "Restored from …" as the text before and after the label. */
const RESTORED_FROM_FORMS: readonly { before: string; after: string }[] = (() => {
  const marker = "\u0000";
  const forms = [en, zh, zhTW, ja, ko, fr, de, es].map((table) => {
    const [before, after = ""] = table.sourceRestoredFrom(marker).split(marker);
    return { before: before.trim(), after: after.trim() };
  });
  return forms.filter(
    (f, i) => forms.findIndex((g) => g.before === f.before && g.after === f.after) === i,
  );
})();

/**
 * A restore's label without "Restored from" in any interface language, leading or trailing,
 * so that restoring a restore does not nest the phrase.
 */
export function stripRestoredFrom(label: string): string {
  let text = label.trim();
  for (let changed = true; changed;) {
    changed = false;
    for (const { before, after } of RESTORED_FROM_FORMS) {
      if (before && text.startsWith(before)) {
        text = text.slice(before.length).trim();
        changed = true;
      }
      if (after && text.endsWith(after)) {
        text = text.slice(0, text.length - after.length).trim();
        changed = true;
      }
    }
  }
  return text;
}

/** What recorded an entry, in words. */
export function sourceLabel(entry: TimelineEntry, t: Messages): string {
  switch (entry.source) {
    case "external":
      return t.sourceAiExternal;
    case "save":
      return t.sourceSaved;
    case "restore": {
      const label = entry.label ? stripRestoredFrom(entry.label) : "";
      return label ? t.sourceRestoredFrom(label) : t.sourceRestored;
    }
    default:
      return t.sourceBaseline;
  }
}

export type CompareBanner = "latest" | "baseline" | null;

export interface ComparePick {
  /** Index of the older text (0 = newest entry). */
  oldIndex: number;
  newIndex: number;
  banner: CompareBanner;
  /** The oldest version on its own: drawn whole, unfolded. */
  whole: boolean;
}

/** Which two versions the diff compares for the selected index. */
export function pickCompare(selected: number, count: number, compareLatest: boolean): ComparePick {
  if (compareLatest && selected > 0) {
    return { oldIndex: selected, newIndex: 0, banner: "latest", whole: false };
  }
  if (selected + 1 < count) {
    return { oldIndex: selected + 1, newIndex: selected, banner: null, whole: false };
  }
  return { oldIndex: selected, newIndex: selected, banner: "baseline", whole: true };
}
