import type { LSPPlugin } from "@codemirror/lsp-client";
import type { EditorView } from "@codemirror/view";
import type { LspClients } from "./clients";
import type { DiagnosticsStore } from "./diagnostics";
import { livePlugin } from "./editor-extension";
import { fileUriOf, pathOfFileUri } from "./file-uri";
import { serverLanguageOf } from "./server-keys";

/** A place a server named: 1-based line, 0-based character. */
export interface ServerPlace {
  path: string;
  line: number;
  character: number;
  isDefinition: boolean;
}

export type ListHeader = "defs" | "implAndRefs" | "impl" | "refs" | "none";

/** What the server says a word leads to. */
export type ServerFinding =
  | { kind: "jump"; target: ServerPlace }
  | { kind: "list"; header: ListHeader; items: ServerPlace[] };

/** Without an answer from a server: none to ask, or it failed. */
export type ServerOutcome =
  ServerFinding | { kind: "no-server" } | { kind: "failed"; serverKey: string };

const WAIT_STEP_MS = 50;
const WAIT_LIMIT_MS = 950;

type Pos = { line?: unknown; character?: unknown };
type Range = { start?: Pos };
type LocationLike = {
  uri?: unknown;
  targetUri?: unknown;
  range?: Range;
  targetRange?: Range;
  targetSelectionRange?: Range;
};

/**
 * A definition-like answer (one location, a list of locations or of links) as places, one per
 * path and line.
 */
export function placesOf(result: unknown, isDefinition: boolean): ServerPlace[] {
  const list = Array.isArray(result) ? result : result ? [result] : [];
  const seen = new Set<string>();
  const out: ServerPlace[] = [];
  for (const raw of list as LocationLike[]) {
    if (typeof raw !== "object" || raw === null) continue;
    const uri = typeof raw.targetUri === "string" ? raw.targetUri : raw.uri;
    const path = typeof uri === "string" ? pathOfFileUri(uri) : null;
    const start = (raw.targetSelectionRange ?? raw.targetRange ?? raw.range)?.start;
    if (!path || typeof start?.line !== "number" || typeof start.character !== "number") continue;
    const line = start.line + 1;
    const key = `${line}\n${path}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ path, line, character: start.character, isDefinition });
  }
  return out;
}

/** What to do with the definitions and type definitions a server gave for a word. */
export function chooseDefinitions(
  defs: readonly ServerPlace[],
  typeDefs: readonly ServerPlace[],
  here: { path: string; line: number },
): ServerFinding | null {
  const away = (p: ServerPlace) => p.path !== here.path || p.line !== here.line;
  const defsAway = defs.filter(away);
  const typesAway = typeDefs.filter(away);
  // Standing on the declaration itself asks for its uses, not for its type (a function's
  // type definition is its return type, often in a library).
  const onDeclaration = defs.some((p) => !away(p));
  const useTypes = defsAway.length === 0 && typesAway.length > 0 && !onDeclaration;
  const chosen = defsAway.length > 0 ? defsAway : useTypes ? typesAway : defs;
  const targets = chosen.filter(away);
  if (targets.length === 1) return { kind: "jump", target: targets[0] };
  if (targets.length === 0) return null;
  return { kind: "list", header: "defs", items: targets };
}

/** The implementations, then the references, that are not on the word's own line. */
export function usagesList(
  impls: readonly ServerPlace[],
  refs: readonly ServerPlace[],
  here: { path: string; line: number },
): ServerFinding {
  const away = (p: ServerPlace) => p.path !== here.path || p.line !== here.line;
  const i = impls.filter(away);
  const seen = new Set(i.map((p) => `${p.line}\n${p.path}`));
  const r = refs.filter((p) => away(p) && !seen.has(`${p.line}\n${p.path}`));
  const header: ListHeader =
    i.length && r.length ? "implAndRefs" : i.length ? "impl" : r.length ? "refs" : "none";
  return { kind: "list", header, items: [...i, ...r] };
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export interface ServerNavigationDeps {
  clients: LspClients;
  diagnostics: DiagnosticsStore;
  root(): string | null;
}

/**
 * Definitions and references through the file's language server: waits briefly for a client,
 * asks, and retries once on a failure; "no-server" and "failed" leave the answer to the text
 * heuristic.
 */
export class ServerNavigation {
  constructor(private readonly deps: ServerNavigationDeps) {}

  async find(view: EditorView, path: string, pos: number): Promise<ServerOutcome> {
    const lang = serverLanguageOf(path);
    const root = this.deps.root();
    if (!lang || !root || this.deps.clients.hasNoServer(root, lang.serverKey))
      return { kind: "no-server" };
    const failed = { kind: "failed", serverKey: lang.serverKey } as const;
    for (let round = 0; round < 2; round++) {
      const plugin = await this.waitForPlugin(view, path);
      if (!plugin) {
        const none = this.deps.clients.hasNoServer(root, lang.serverKey);
        return none ? { kind: "no-server" } : failed;
      }
      try {
        return await this.ask(plugin, path, pos);
      } catch {
        // the server failed; one more try, through a fresh client if its session ended
      }
    }
    return failed;
  }

  private async waitForPlugin(view: EditorView, path: string): Promise<LSPPlugin | null> {
    const { clients, diagnostics } = this.deps;
    const uri = fileUriOf(path);
    const ready = () => {
      const p = livePlugin(view, clients);
      return p && p.uri === uri ? p : null;
    };
    const now = ready();
    if (now) return now;
    diagnostics.reconnectFor(uri)?.();
    for (let waited = 0; waited < WAIT_LIMIT_MS; waited += WAIT_STEP_MS) {
      await sleep(WAIT_STEP_MS);
      const p = ready();
      if (p) return p;
    }
    return null;
  }

  private async ask(plugin: LSPPlugin, path: string, pos: number): Promise<ServerFinding> {
    const { client } = plugin;
    client.sync();
    const params = { textDocument: { uri: plugin.uri }, position: plugin.toPosition(pos) };
    const here = { path, line: plugin.view.state.doc.lineAt(pos).number };
    const defs = placesOf(await client.request("textDocument/definition", params), true);
    // The type is only chosen when there is no definition at all (one on this very line is the
    // declaration itself); asking for it only then keeps the usual jump to one round trip.
    const typeDefs = !defs.length
      ? placesOf(
          await client.request("textDocument/typeDefinition", params).catch(() => null),
          true,
        )
      : [];
    const chosen = chooseDefinitions(defs, typeDefs, here);
    if (chosen) return chosen;
    // A failed implementation request counts as none (many servers have none); a failed
    // references request is a failure, not "no other references".
    const [refs, impls] = await Promise.all([
      client.request("textDocument/references", {
        ...params,
        context: { includeDeclaration: false },
      }),
      client.request("textDocument/implementation", params).catch(() => null),
    ]);
    return usagesList(placesOf(impls, true), placesOf(refs, false), here);
  }
}
