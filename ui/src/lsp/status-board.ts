import type { Messages } from "../i18n/messages";
import { displayNameOf } from "./server-keys";
import { indexingDetail, localizedStatus } from "./status-text";

/** What the header says about one server. */
type ServerNote =
  /** The host's "installing" or "indexing" status with its text. */
  | { kind: "host"; detail: string }
  /** The server reports work in progress (building its index). */
  | { kind: "progress"; tokens: Set<string> }
  /** The server ended during the session. */
  | { kind: "stopped" };

/**
 * The language servers' state for the header's whisper: the newest note of any server is
 * shown; each note goes when what it reports is over.
 */
export class StatusBoard {
  /** In order of arrival; the last one is shown. */
  private readonly notes = new Map<string, ServerNote>();
  private readonly listeners = new Set<() => void>();

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** An "lspStatus" event: installing and indexing are shown, anything else ends them. */
  hostStatus(serverKey: string, status: string, detail: string): void {
    if (status === "installing" || status === "indexing")
      this.put(serverKey, { kind: "host", detail });
    else if (this.notes.get(serverKey)?.kind === "host") this.remove(serverKey);
  }

  /** A work-done progress report of the server (begin, report or end). */
  progress(serverKey: string, token: string, kind: string): void {
    const note = this.notes.get(serverKey);
    const tokens = note?.kind === "progress" ? note.tokens : new Set<string>();
    if (kind === "end") {
      if (note?.kind !== "progress") return;
      tokens.delete(token);
      if (tokens.size === 0) this.remove(serverKey);
      else this.changed();
      return;
    }
    if (kind !== "begin" && !tokens.has(token)) return;
    tokens.add(token);
    if (note?.kind === "progress" && kind !== "begin") return;
    this.put(serverKey, { kind: "progress", tokens });
  }

  stopped(serverKey: string): void {
    this.put(serverKey, { kind: "stopped" });
  }

  /** A fresh client for the server: its earlier notes are over. */
  connected(serverKey: string): void {
    if (this.notes.get(serverKey)?.kind !== "host") this.remove(serverKey);
  }

  /** The server is still building its index: an empty answer means nothing yet. */
  isIndexing(serverKey: string): boolean {
    const note = this.notes.get(serverKey);
    return note?.kind === "progress" || (note?.kind === "host" && /索引/u.test(note.detail));
  }

  /** The whisper: the newest note in the interface language, or "". */
  text(t: Messages): string {
    const last = [...this.notes].pop();
    if (!last) return "";
    const [key, note] = last;
    if (note.kind === "host") return localizedStatus(note.detail, t);
    if (note.kind === "progress") return localizedStatus(indexingDetail(key), t);
    return t.lspStopped(displayNameOf(key));
  }

  private put(serverKey: string, note: ServerNote): void {
    this.notes.delete(serverKey);
    this.notes.set(serverKey, note);
    this.changed();
  }

  private remove(serverKey: string): void {
    if (this.notes.delete(serverKey)) this.changed();
  }

  private changed(): void {
    for (const l of [...this.listeners]) l();
  }
}
