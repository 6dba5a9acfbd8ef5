import type { CompletionSource } from "@codemirror/autocomplete";
import { Facet } from "@codemirror/state";

/**
 * What the features of an editor read of it and add to it. Kept apart from the editor's set-up,
 * which comes with the code view's chunk, so that the features can be loaded with the page.
 */

/** The file an editor state was made for, read by features whose extensions depend on it. */
export const editorFile = Facet.define<string, string>({ combine: (paths) => paths[0] ?? "" });

/**
 * Completion sources a feature brings (the language server's); the first one that answers wins,
 * and the words of the document complete when none does.
 */
export const completionSources = Facet.define<CompletionSource>();
