import type { Messages } from "./messages";

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** "just now", "5m ago", … and past 30 days the local month and day. */
export function relativeAge(thenMs: number, nowMs: number, t: Messages): string {
  const age = nowMs - thenMs;
  if (age < 45 * SECOND) return t.justNow;
  // From 45 s on, a minute has as good as passed: never "0m ago".
  if (age < HOUR) return t.minutesAgo(Math.max(1, Math.floor(age / MINUTE)));
  if (age < DAY) return t.hoursAgo(Math.floor(age / HOUR));
  if (age < 30 * DAY) return t.daysAgo(Math.floor(age / DAY));
  const then = new Date(thenMs);
  return t.monthDay(then.getMonth() + 1, then.getDate());
}
