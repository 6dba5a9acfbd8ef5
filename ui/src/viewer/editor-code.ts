import { EditorView } from "@codemirror/view";

/**
 * The code view's chunk (see editor-code-loader.ts and vite.config.ts): the code editor and what
 * the features add to it, reached through the loader.
 */
export { CodeView } from "./CodeView";
export { gotoExtension } from "../navigation/goto-extension";
export { LanguageClient } from "../lsp/language-client";
export { loadGrammars } from "../syntax/language-loader";
export { tourEditorExtension } from "../tour/tour-editor";

/** The editor an element of the page belongs to, if any. */
export function editorOf(element: HTMLElement): EditorView | null {
  return EditorView.findFromDOM(element);
}
