/** Quiet time after the last keystroke before the query goes to the host. */
export const SEARCH_DEBOUNCE_MS = 150;
/** Matches listed per file before its "more" button. */
export const GROUP_PREVIEW_ROWS = 5;

export interface ContentMatch {
  line: number;
  column: number;
  lineText: string;
  matchOffset: number;
  matchLength: number;
}

export interface ContentFileGroup {
  path: string;
  name: string;
  relativePath: string;
  dirPath: string;
  totalInFile: number;
  matches: ContentMatch[];
}

export interface ContentSearchResult {
  totalMatches: number;
  totalFiles: number;
  truncated: boolean;
  files: ContentFileGroup[];
}

const EMPTY_RESULT: ContentSearchResult = {
  totalMatches: 0,
  totalFiles: 0,
  truncated: false,
  files: [],
};

function asResult(value: unknown): ContentSearchResult {
  if (!value || typeof value !== "object") return EMPTY_RESULT;
  const v = value as Partial<ContentSearchResult>;
  const files = Array.isArray(v.files) ? v.files.filter((f) => f && Array.isArray(f.matches)) : [];
  return {
    totalMatches: typeof v.totalMatches === "number" ? v.totalMatches : 0,
    totalFiles: typeof v.totalFiles === "number" ? v.totalFiles : files.length,
    truncated: v.truncated === true,
    files,
  };
}

export interface SearchBridge {
  searchContent(rootPath: string, query: string): Promise<unknown>;
}

export interface SearchHooks {
  root(): string | null;
  showHit(path: string, line: number, query: string, pin: boolean): void;
  close(): void;
}

/** A match row as listed: its group, the match, and its key. */
export interface SearchRow {
  group: ContentFileGroup;
  match: ContentMatch;
  key: string;
}

export interface SearchState {
  query: string;
  result: ContentSearchResult | null;
  busy: boolean;
  collapsed: ReadonlySet<string>;
  /** Groups showing all of their matches. */
  expanded: ReadonlySet<string>;
  /** Index into the visible rows; -1 for none. */
  selection: number;
  activeHitKey: string | null;
}

export const hitKey = (path: string, m: ContentMatch): string => `${path}:${m.line}:${m.column}`;

/** The content search pane: debounced queries, superseded answers dropped, grouped rows. */
export class GlobalSearchStore {
  state: SearchState = {
    query: "",
    result: null,
    busy: false,
    collapsed: new Set(),
    expanded: new Set(),
    selection: -1,
    activeHitKey: null,
  };
  private readonly listeners = new Set<() => void>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  /** Bumped for every search sent or cancelled; an answer for an older one is dropped. */
  private generation = 0;

  constructor(
    private readonly bridge: SearchBridge,
    private readonly hooks: SearchHooks,
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getState = (): SearchState => this.state;

  private set(partial: Partial<SearchState>): void {
    this.state = { ...this.state, ...partial };
    for (const l of [...this.listeners]) l();
  }

  setQuery(query: string): void {
    clearTimeout(this.timer);
    this.generation++;
    if (!query.trim()) {
      this.set({ query, result: null, busy: false, selection: -1 });
      return;
    }
    this.set({ query });
    this.timer = setTimeout(() => void this.run(), SEARCH_DEBOUNCE_MS);
  }

  /** The pane opened again: search for a kept query that has no result yet. */
  opened(): void {
    if (this.state.query.trim() && !this.state.result && !this.state.busy) void this.run();
  }

  private async run(): Promise<void> {
    const root = this.hooks.root();
    const query = this.state.query.trim();
    if (!root || !query) return;
    const generation = ++this.generation;
    this.set({ busy: true });
    let result: ContentSearchResult;
    try {
      result = asResult(await this.bridge.searchContent(root, query));
    } catch {
      result = EMPTY_RESULT;
    }
    if (generation !== this.generation) return;
    this.set({ result, busy: false, collapsed: new Set(), expanded: new Set(), selection: -1 });
  }

  /** The match rows shown, in order. */
  rows(): SearchRow[] {
    const { result, collapsed, expanded } = this.state;
    if (!result) return [];
    const rows: SearchRow[] = [];
    for (const group of result.files) {
      if (collapsed.has(group.path)) continue;
      const shown = expanded.has(group.path)
        ? group.matches
        : group.matches.slice(0, GROUP_PREVIEW_ROWS);
      for (const match of shown) rows.push({ group, match, key: hitKey(group.path, match) });
    }
    return rows;
  }

  toggleGroup(path: string): void {
    const collapsed = new Set(this.state.collapsed);
    if (!collapsed.delete(path)) collapsed.add(path);
    this.set({ collapsed, selection: -1 });
  }

  showAll(path: string): void {
    const expanded = new Set(this.state.expanded);
    expanded.add(path);
    this.set({ expanded });
  }

  /** Down from no selection picks the first row; Up stops at the first. */
  moveSelection(delta: 1 | -1): void {
    const count = this.rows().length;
    if (count === 0) return;
    const at = this.state.selection;
    const next = at < 0 ? 0 : Math.max(0, Math.min(count - 1, at + delta));
    this.set({ selection: next });
  }

  /** Enter: the selected row, or the first. */
  jumpSelected(): void {
    const rows = this.rows();
    const row = rows[this.state.selection] ?? rows[0];
    if (row) this.jump(row, false);
  }

  jump(row: SearchRow, pin: boolean): void {
    this.set({ activeHitKey: row.key });
    this.hooks.showHit(row.group.path, row.match.line, this.state.query, pin);
  }

  /** Escape clears a query, or closes the pane when there is none. */
  escape(): void {
    if (this.state.query !== "") this.setQuery("");
    else this.hooks.close();
  }

  /** A project was opened: its results go; the query stays. */
  reset(): void {
    clearTimeout(this.timer);
    this.generation++;
    this.set({
      result: null,
      busy: false,
      collapsed: new Set(),
      expanded: new Set(),
      selection: -1,
      activeHitKey: null,
    });
  }
}
