import { diagnosticCount, setDiagnostics, type Diagnostic } from "@codemirror/lint";
import { LSPPlugin } from "@codemirror/lsp-client";
import type { ChangeDesc, Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";

/** A diagnostic as a server publishes it; anything else in the list is skipped. */
interface ServerDiagnostic {
  range?: {
    start?: { line?: unknown; character?: unknown };
    end?: { line?: unknown; character?: unknown };
  };
  severity?: unknown;
  message?: unknown;
}

const SEVERITIES: Record<number, Diagnostic["severity"]> = { 1: "error", 2: "warning", 3: "info" };

function offsetIn(
  doc: Text,
  pos: { line?: unknown; character?: unknown } | undefined,
): number | null {
  if (!pos || typeof pos.line !== "number" || typeof pos.character !== "number") return null;
  if (pos.line < 0 || pos.line >= doc.lines) return null;
  const line = doc.line(pos.line + 1);
  return line.from + Math.max(0, Math.min(pos.character, line.length));
}

/**
 * A server's diagnostics on the current text: positions read in the document the server saw and
 * carried through the edits made since, clamped to the text; unreadable entries are skipped.
 */
export function editorDiagnostics(
  list: readonly unknown[],
  synced: Text,
  since: ChangeDesc,
  docLength: number,
): Diagnostic[] {
  const out: Diagnostic[] = [];
  for (const raw of list) {
    const d = raw as ServerDiagnostic;
    if (typeof d !== "object" || d === null) continue;
    const start = offsetIn(synced, d.range?.start);
    const end = offsetIn(synced, d.range?.end);
    if (start === null || end === null) continue;
    const from = Math.min(Math.max(0, since.mapPos(start, 1)), docLength);
    const to = Math.min(Math.max(from, since.mapPos(end, -1)), docLength);
    const severity = (typeof d.severity === "number" && SEVERITIES[d.severity]) || "hint";
    out.push({ from, to, severity, message: String(d.message ?? "") });
  }
  return out;
}

interface Registered {
  view: EditorView;
  reconnect: () => void;
}

/**
 * The servers' last diagnostics per document and the editors showing them. Lists are kept while
 * hidden, so turning them on shows them at once.
 */
export class DiagnosticsStore {
  private readonly lists = new Map<string, readonly unknown[]>();
  private readonly editors = new Map<string, Registered>();
  private shown = false;

  get isShown(): boolean {
    return this.shown;
  }

  publish(uri: string, list: readonly unknown[]): void {
    this.lists.set(uri, list);
    this.render(uri);
  }

  /** An editor shows the document; the returned function forgets it. */
  register(uri: string, view: EditorView, reconnect: () => void): () => void {
    const entry = { view, reconnect };
    this.editors.set(uri, entry);
    return () => {
      if (this.editors.get(uri) === entry) this.editors.delete(uri);
    };
  }

  /** The editor's way to connect again, for navigation that wants a client now. */
  reconnectFor(uri: string): (() => void) | null {
    return this.editors.get(uri)?.reconnect ?? null;
  }

  setShown(shown: boolean): void {
    this.shown = shown;
    for (const uri of this.editors.keys()) this.render(uri);
  }

  /** Draws the stored list in the document's editor, or clears it when nothing should show. */
  render(uri: string): void {
    const entry = this.editors.get(uri);
    if (!entry) return;
    const { view } = entry;
    const list = this.lists.get(uri);
    const plugin = LSPPlugin.get(view);
    const items =
      this.shown && list && plugin && plugin.uri === uri
        ? editorDiagnostics(list, plugin.syncedDoc, plugin.unsyncedChanges, view.state.doc.length)
        : [];
    if (items.length === 0 && diagnosticCount(view.state) === 0) return;
    view.dispatch(setDiagnostics(view.state, items));
  }
}
