import type { Extension } from "@codemirror/state";
import { grammarForFileName } from "./grammar-table";

type Grammars = typeof import("./languages");

// The grammars are a large share of the bundle; the page boots without them and they arrive
// as a chunk of their own, once the project's tree shows or when the first file needs one.
let grammars: Grammars | null = null;
let loading: Promise<Grammars> | null = null;

/** Starts loading the grammars (once) and answers when they are in. */
export function loadGrammars(): Promise<Grammars> {
  loading ??= import("./languages").then((m) => (grammars = m));
  return loading;
}

const PLAIN: Extension = [];

/**
 * The grammar of a file as far as it can be had now: plain text while the grammars are still
 * loading (see grammarPending). The same object for the same grammar, so it compares by identity.
 */
export function languageNow(fileName: string): Extension {
  if (!grammarForFileName(fileName)) return PLAIN;
  return grammars ? grammars.languageForFileName(fileName) : PLAIN;
}

/** True when a file has a grammar that is not loaded yet. */
export function grammarPending(fileName: string): boolean {
  return grammars === null && grammarForFileName(fileName) !== null;
}
