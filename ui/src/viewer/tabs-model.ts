import { isHelpPath, relativeTo } from "../common/paths";

/** An open tab. An unpinned tab is the preview tab; there is at most one. */
export interface Tab {
  path: string;
  name: string;
  pinned: boolean;
}

export const RECENT_LIMIT = 32;

/**
 * Adds or pins a tab. An existing tab stays where it is; a new pinned tab goes before the
 * preview tab; a new preview tab takes the old preview's place.
 */
export function upsertTab(tabs: readonly Tab[], path: string, name: string, pin: boolean): Tab[] {
  const at = tabs.findIndex((t) => t.path === path);
  if (at >= 0) {
    if (!pin || tabs[at].pinned) return tabs as Tab[];
    return tabs.map((t, i) => (i === at ? { ...t, pinned: true } : t));
  }
  const fresh: Tab = { path, name, pinned: pin };
  const preview = tabs.findIndex((t) => !t.pinned);
  if (preview < 0) return [...tabs, fresh];
  const next = tabs.slice();
  if (pin) next.splice(preview, 0, fresh);
  else next[preview] = fresh;
  return next;
}

export function pinTab(tabs: readonly Tab[], path: string): Tab[] {
  return upsertTab(tabs, path, "", true);
}

/** Moves a path to the front of the recently-used list, keeping at most 32 entries. */
export function touchRecent(recent: readonly string[], path: string): string[] {
  return [path, ...recent.filter((p) => p !== path)].slice(0, RECENT_LIMIT);
}

/**
 * The tab to show after the tab at closedIndex was removed: the most recently used remaining
 * tab, else the tab now at that index, else the last one, else none.
 */
export function pickAfterClose(
  remaining: readonly Tab[],
  closedIndex: number,
  recent: readonly string[],
): string | null {
  const open = new Set(remaining.map((t) => t.path));
  const used = recent.find((p) => open.has(p));
  if (used) return used;
  if (remaining.length === 0) return null;
  return remaining[Math.min(closedIndex, remaining.length - 1)].path;
}

/** The neighbour of the active tab (or of the first) by delta, wrapping; null with under two. */
export function cycleTab(
  tabs: readonly Tab[],
  active: string | null,
  delta: 1 | -1,
): string | null {
  if (tabs.length < 2) return null;
  const from = Math.max(
    0,
    tabs.findIndex((t) => t.path === active),
  );
  return tabs[(from + delta + tabs.length) % tabs.length].path;
}

/** Tabs that Close Others closes: all but the kept one, and never one with unsaved text. */
export function closeOthersTargets(
  tabs: readonly Tab[],
  keep: string,
  isDirty: (path: string) => boolean,
): string[] {
  return tabs.filter((t) => t.path !== keep && !isDirty(t.path)).map((t) => t.path);
}

/** Tabs that Close Tabs to the Right closes, again sparing unsaved ones. */
export function closeRightTargets(
  tabs: readonly Tab[],
  from: string,
  isDirty: (path: string) => boolean,
): string[] {
  const at = tabs.findIndex((t) => t.path === from);
  if (at < 0) return [];
  return tabs
    .slice(at + 1)
    .filter((t) => !isDirty(t.path))
    .map((t) => t.path);
}

/** Pins the dragged tab and moves it to the index of the tab it was dropped on. */
export function moveTab(tabs: readonly Tab[], path: string, toIndex: number): Tab[] {
  const from = tabs.findIndex((t) => t.path === path);
  if (from < 0) return tabs as Tab[];
  const next = tabs.slice();
  const [moved] = next.splice(from, 1);
  next.splice(Math.max(0, Math.min(toIndex, next.length)), 0, { ...moved, pinned: true });
  return next;
}

/** A suffix for a tab whose name another tab shares. */
export type TabSuffix = { kind: "dir"; text: string } | { kind: "root" };

/**
 * Suffixes that tell same-named tabs apart: the shortest run of trailing folder names
 * (relative to the root) that no other same-named tab shares, or the whole relative folder.
 */
export function tabSuffixes(tabs: readonly Tab[], root: string | null): Map<string, TabSuffix> {
  const byName = new Map<string, Tab[]>();
  for (const t of tabs) {
    if (isHelpPath(t.path)) continue;
    const group = byName.get(t.name);
    if (group) group.push(t);
    else byName.set(t.name, [t]);
  }
  const out = new Map<string, TabSuffix>();
  for (const group of byName.values()) {
    if (group.length < 2) continue;
    const dirs = group.map((t) => {
      const rel = relativeTo(root, t.path);
      const parts = rel.split("/").filter((p) => p !== "");
      return parts.slice(0, -1);
    });
    group.forEach((tab, i) => {
      const mine = dirs[i];
      if (mine.length === 0) {
        out.set(tab.path, { kind: "root" });
        return;
      }
      for (let k = 1; k <= mine.length; k++) {
        const run = mine.slice(-k).join("/");
        const shared = dirs.some(
          (d, j) => j !== i && d.length >= k && d.slice(-k).join("/") === run,
        );
        if (!shared || k === mine.length) {
          out.set(tab.path, { kind: "dir", text: run });
          return;
        }
      }
    });
  }
  return out;
}
