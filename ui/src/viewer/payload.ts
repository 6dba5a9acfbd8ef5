/** A file as the host hands it to the viewer. */
export interface FilePayload {
  path: string;
  name: string;
  kind: "code" | "markdown" | "image" | "binary";
  /** Text of "code" and "markdown" payloads; absent for images and binaries. */
  content?: string;
  size: number;
  mtimeMs: number;
  /**
   * Only the first lines of a large text, shown while the rest is read: never saved, edited,
   * searched or handed on as the file's text.
   */
  partial?: true;
}

/** The payload holding another whole text of the file (saved, restored): never partial. */
export function withWholeText(
  p: FilePayload,
  text: { content: string; size: number; mtimeMs: number },
): FilePayload {
  return {
    path: p.path,
    name: p.name,
    kind: p.kind,
    content: text.content,
    size: text.size,
    mtimeMs: text.mtimeMs,
  };
}

/** A host answer that looks like a payload, or null. */
export function asPayload(value: unknown): FilePayload | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.path !== "string" || typeof v.name !== "string") return null;
  const kind = v.kind === "markdown" || v.kind === "image" || v.kind === "binary" ? v.kind : "code";
  return {
    path: v.path,
    name: v.name,
    kind,
    content: typeof v.content === "string" ? v.content : undefined,
    size: typeof v.size === "number" ? v.size : 0,
    mtimeMs: typeof v.mtimeMs === "number" ? v.mtimeMs : 0,
    ...(v.partial === true ? { partial: true as const } : {}),
  };
}

export const isSvgName = (name: string): boolean => name.toLowerCase().endsWith(".svg");

/** Payloads whose text the code view shows and edits (an SVG only once flipped to source). */
export function isTextPayload(p: FilePayload, svgSource: boolean): boolean {
  if (p.kind === "code" || p.kind === "markdown") return true;
  return p.kind === "image" && isSvgName(p.name) && svgSource && p.content !== undefined;
}

/** The last payload read per path, for the bound project. */
export class PayloadCache {
  private readonly map = new Map<string, FilePayload>();

  get(path: string): FilePayload | undefined {
    return this.map.get(path);
  }
  set(payload: FilePayload): void {
    this.map.set(payload.path, payload);
  }
  delete(path: string): void {
    this.map.delete(path);
  }
  /** Drops the entries at or below a path. */
  purge(isGone: (path: string) => boolean): void {
    for (const key of [...this.map.keys()]) if (isGone(key)) this.map.delete(key);
  }
  /** Moves entries to new paths; `moved` answers the new path, or null for entries that stay. */
  rekey(moved: (path: string) => string | null): void {
    for (const [key, entry] of [...this.map.entries()]) {
      const to = moved(key);
      if (to === null) continue;
      this.map.delete(key);
      this.map.set(to, { ...entry, path: to, name: to.slice(to.lastIndexOf("/") + 1) });
    }
  }
  clear(): void {
    this.map.clear();
  }
  recordedPaths(): Iterable<string> {
    return this.map.keys();
  }
}

/** A text that can be turned into a string when asked (an editor's document). */
export interface TextSource {
  readonly length: number;
  toString(): string;
}

/**
 * Unsaved text per file. Holding text equal to the file's content is the same as holding none.
 * Listeners hear only when the set of edited files changes, not on every keystroke. An editor's
 * document is kept as it is and made a string only when read, so that a keystroke in a large
 * file does not copy the whole text.
 */
export class DirtyBuffers {
  private readonly texts = new Map<string, string | TextSource>();
  private readonly listeners = new Set<() => void>();
  private pathsSnapshot: ReadonlySet<string> = new Set();

  get(path: string): string | undefined {
    const text = this.texts.get(path);
    if (text === undefined || typeof text === "string") return text;
    const made = text.toString();
    this.texts.set(path, made);
    return made;
  }
  has(path: string): boolean {
    return this.texts.has(path);
  }
  /** The set of edited paths; a new object whenever it changes. */
  get paths(): ReadonlySet<string> {
    return this.pathsSnapshot;
  }

  /** Stores an edit; text equal to the saved content removes the entry. */
  set(path: string, text: string | TextSource, saved: string | undefined): void {
    // Only a text as long as the saved one can equal it.
    if (saved !== undefined && text.length === saved.length && text.toString() === saved) {
      this.delete(path);
      return;
    }
    const had = this.texts.has(path);
    this.texts.set(path, text);
    if (!had) this.changed();
  }
  delete(path: string): void {
    if (this.texts.delete(path)) this.changed();
  }
  purge(isGone: (path: string) => boolean): void {
    let any = false;
    for (const key of [...this.texts.keys()]) {
      if (isGone(key)) {
        this.texts.delete(key);
        any = true;
      }
    }
    if (any) this.changed();
  }
  rekey(moved: (path: string) => string | null): void {
    let any = false;
    for (const [key, text] of [...this.texts.entries()]) {
      const to = moved(key);
      if (to === null) continue;
      this.texts.delete(key);
      this.texts.set(to, text);
      any = true;
    }
    if (any) this.changed();
  }
  entries(): Array<[string, string]> {
    return [...this.texts.keys()].map((path) => [path, this.get(path)!]);
  }
  recordedPaths(): Iterable<string> {
    return this.texts.keys();
  }
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  private changed(): void {
    this.pathsSnapshot = new Set(this.texts.keys());
    for (const l of [...this.listeners]) l();
  }
}
