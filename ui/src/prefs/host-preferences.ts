import type { KeyValueStorage } from "./storage";

/** The host's side of the page's preferences. */
export interface PreferencesHost {
  getPagePreferences(): Promise<{ preferences?: unknown } | null>;
  setPagePreferences(values: Record<string, string | null>): Promise<unknown>;
}

/**
 * The page's preferences as the host keeps them (one file shared by the user's windows), read
 * once before the first render and written through key by key. Writes from this window reach the
 * host in order: changes made while one write is under way go together in the next.
 */
export class HostPreferences implements KeyValueStorage {
  private readonly values = new Map<string, string>();
  private pending = new Map<string, string | null>();
  private writing = false;

  private constructor(
    private readonly host: PreferencesHost,
    initial: Record<string, string>,
  ) {
    for (const [key, value] of Object.entries(initial)) this.values.set(key, value);
  }

  /** The stored preferences; a host that cannot answer leaves them empty for this session. */
  static async load(host: PreferencesHost): Promise<HostPreferences> {
    let initial: Record<string, string> = {};
    try {
      initial = stringEntries((await host.getPagePreferences())?.preferences);
    } catch {
      // start with the defaults; later changes are still stored
    }
    return new HostPreferences(host, initial);
  }

  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    if (this.values.get(key) === value) return;
    this.values.set(key, value);
    this.pending.set(key, value);
    void this.flush();
  }

  private async flush(): Promise<void> {
    if (this.writing || this.pending.size === 0) return;
    this.writing = true;
    const batch = Object.fromEntries(this.pending);
    this.pending = new Map();
    try {
      await this.host.setPagePreferences(batch);
    } catch {
      // Best effort, like any preference store: the value holds for this session.
    } finally {
      this.writing = false;
    }
    if (this.pending.size > 0) await this.flush();
  }
}

function stringEntries(value: unknown): Record<string, string> {
  if (!value || typeof value !== "object" || Array.isArray(value)) return {};
  return Object.fromEntries(
    Object.entries(value as Record<string, unknown>).filter(
      (entry): entry is [string, string] => typeof entry[1] === "string",
    ),
  );
}
