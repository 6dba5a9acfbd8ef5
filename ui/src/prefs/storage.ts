/** The slice of the Web Storage interface the page uses; tests pass a plain map. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export const STORAGE_KEYS = {
  langSetting: "viewer.langSetting.v1",
  recentProjects: "viewer.recentProjects.v1",
  sidebarWidth: "viewer.sidebarWidth.v1",
  mdSplitRatio: "viewer.mdSplitRatio.v1",
} as const;

export interface Range {
  readonly min: number;
  readonly max: number;
  readonly fallback: number;
}

/** Sidebar width in pixels. */
export const SIDEBAR_WIDTH: Range = { min: 200, max: 360, fallback: 248 };
/** Left pane of the markdown split, in percent. */
export const MD_SPLIT_RATIO: Range = { min: 28, max: 72, fallback: 50 };
export const MAX_RECENT_PROJECTS = 8;

/** The page's storage, or null where the web view refuses it. */
export function pageStorage(): KeyValueStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function readItem(storage: KeyValueStorage | null, key: string): string | null {
  try {
    return storage ? storage.getItem(key) : null;
  } catch {
    return null;
  }
}

/** Writing is best effort: a full or refused storage must never break the page. */
export function writeItem(storage: KeyValueStorage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // the value simply is not remembered
  }
}

/** A stored decimal number inside its range, else the range's default. */
export function parseInRange(text: string | null, range: Range): number {
  if (text == null || text.trim() === "") return range.fallback;
  const value = Number(text);
  return Number.isFinite(value) && value >= range.min && value <= range.max
    ? value
    : range.fallback;
}

export function readSidebarWidth(storage: KeyValueStorage | null): number {
  return Math.round(parseInRange(readItem(storage, STORAGE_KEYS.sidebarWidth), SIDEBAR_WIDTH));
}

export function writeSidebarWidth(storage: KeyValueStorage | null, width: number): void {
  writeItem(storage, STORAGE_KEYS.sidebarWidth, String(width));
}

export function readMdSplitRatio(storage: KeyValueStorage | null): number {
  return parseInRange(readItem(storage, STORAGE_KEYS.mdSplitRatio), MD_SPLIT_RATIO);
}

export function writeMdSplitRatio(storage: KeyValueStorage | null, percent: number): void {
  writeItem(storage, STORAGE_KEYS.mdSplitRatio, String(percent));
}

export interface RecentProject {
  path: string;
  name: string;
}

/** Newest first, no path twice, at most eight. */
export function withRecentProject(
  list: readonly RecentProject[],
  project: RecentProject,
): RecentProject[] {
  return [project, ...list.filter((p) => p.path !== project.path)].slice(0, MAX_RECENT_PROJECTS);
}

/** The stored list; entries of the wrong shape are dropped, an unreadable list is empty. */
export function parseRecentProjects(text: string | null): RecentProject[] {
  if (text == null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  let list: RecentProject[] = [];
  for (const entry of [...value].reverse()) {
    if (
      entry &&
      typeof entry === "object" &&
      typeof entry.path === "string" &&
      entry.path !== "" &&
      typeof entry.name === "string"
    ) {
      list = withRecentProject(list, { path: entry.path, name: entry.name });
    }
  }
  return list;
}

export function readRecentProjects(storage: KeyValueStorage | null): RecentProject[] {
  return parseRecentProjects(readItem(storage, STORAGE_KEYS.recentProjects));
}

export function writeRecentProjects(
  storage: KeyValueStorage | null,
  list: readonly RecentProject[],
): void {
  writeItem(storage, STORAGE_KEYS.recentProjects, JSON.stringify(list));
}
