import { isAtOrUnder } from "../common/paths";

/** Where a record of a renamed path goes: its new path, or null when it is not affected. */
export type PathMove = (path: string) => string | null;

/** A record kept per file path that must follow renames and forget deleted files. */
export interface PathEntry {
  rekey(moved: PathMove): void;
  purge(gone: (path: string) => boolean): void;
  /** The paths it holds a record for. */
  recordedPaths(): Iterable<string>;
}

/**
 * Every per-path record of the reader, under a name. A rename or a deletion in the tree goes
 * through `rekey` and `purge` here, so a record registered once can never be left behind.
 */
export class PathRegistry {
  private readonly entries = new Map<string, PathEntry>();

  register<E extends PathEntry>(name: string, entry: E): E {
    if (this.entries.has(name)) throw new Error(`per-path state "${name}" registered twice`);
    this.entries.set(name, entry);
    return entry;
  }

  /** The registered records by name. */
  all(): ReadonlyMap<string, PathEntry> {
    return this.entries;
  }

  /** Moves every record of a path and of everything below it to the new path. */
  rekey(oldPath: string, newPath: string): PathMove {
    const moved: PathMove = (p) =>
      p === oldPath ? newPath : isAtOrUnder(p, oldPath) ? newPath + p.slice(oldPath.length) : null;
    for (const entry of this.entries.values()) entry.rekey(moved);
    return moved;
  }

  /** Forgets every record at or below a path. */
  purge(path: string): (p: string) => boolean {
    const gone = (p: string) => isAtOrUnder(p, path);
    for (const entry of this.entries.values()) entry.purge(gone);
    return gone;
  }
}

/**
 * A map from path to value whose records follow renames. With `publish` each change makes a new
 * snapshot (for state that views render); without it the map changes in place.
 */
export class PathMap<V> implements PathEntry {
  private map = new Map<string, V>();

  constructor(private readonly publish?: (snapshot: ReadonlyMap<string, V>) => void) {}

  get(path: string): V | undefined {
    return this.map.get(path);
  }
  has(path: string): boolean {
    return this.map.has(path);
  }
  set(path: string, value: V): void {
    this.update((m) => m.set(path, value));
  }
  delete(path: string): void {
    if (this.map.has(path)) this.update((m) => m.delete(path));
  }
  clear(): void {
    if (this.map.size > 0) this.update((m) => m.clear());
  }
  snapshot(): ReadonlyMap<string, V> {
    return this.map;
  }
  recordedPaths(): Iterable<string> {
    return this.map.keys();
  }

  rekey(moved: PathMove): void {
    if (![...this.map.keys()].some((p) => moved(p) !== null)) return;
    this.update((m) => {
      for (const [key, value] of [...m.entries()]) {
        const to = moved(key);
        if (to === null) continue;
        m.delete(key);
        m.set(to, value);
      }
    });
  }
  purge(gone: (path: string) => boolean): void {
    if (![...this.map.keys()].some(gone)) return;
    this.update((m) => {
      for (const key of [...m.keys()]) if (gone(key)) m.delete(key);
    });
  }

  private update(change: (map: Map<string, V>) => void): void {
    if (this.publish) {
      const next = new Map(this.map);
      change(next);
      this.map = next;
      this.publish(next);
    } else change(this.map);
  }
}
