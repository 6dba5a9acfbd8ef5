import { useEffect, type DependencyList } from "react";

/**
 * The code view and everything built on the editor (the features' editor extensions, the
 * language clients) come as one chunk of their own: the start screen and the tree do not need
 * them, so the page boots without parsing them. The page asks for the chunk right after its first
 * paint, or when a file is shown first.
 */
export type EditorCode = typeof import("./editor-code");

let code: EditorCode | null = null;
let loading: Promise<EditorCode> | null = null;
const arrivals = new Set<(code: EditorCode) => void>();

/** Fetches the chunk once (again after a failed attempt) and answers it. */
export function loadEditorCode(): Promise<EditorCode> {
  loading ??= import("./editor-code").then(
    (loaded) => {
      code = loaded;
      const waiting = [...arrivals];
      arrivals.clear();
      for (const use of waiting) use(loaded);
      return loaded;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** The chunk, when it is in. An editor on the page means it is. */
export function editorCodeNow(): EditorCode | null {
  return code;
}

/**
 * Runs `use` with the chunk as soon as it is in (at once when it is), without asking for it; the
 * returned function cancels a call still waiting. Callers waiting when the chunk arrives run
 * before any code view is made with it.
 */
export function onEditorCode(use: (code: EditorCode) => void): () => void {
  if (code) {
    use(code);
    return () => undefined;
  }
  arrivals.add(use);
  return () => arrivals.delete(use);
}

/** An effect that needs the chunk: runs once it is in, undone like any effect. */
export function useEditorCodeEffect(
  effect: (code: EditorCode) => () => void,
  deps: DependencyList,
): void {
  useEffect(() => {
    let undo: (() => void) | null = null;
    const cancel = onEditorCode((loaded) => (undo = effect(loaded)));
    return () => {
      cancel();
      undo?.();
    };
  }, deps); // the caller names what the effect depends on
}
