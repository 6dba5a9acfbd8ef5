import { createContext, useContext, useSyncExternalStore } from "react";
import type { Reader } from "./reader";

/** The reader of the shell, provided by ReaderRoot. */
export const ReaderContext = createContext<Reader | null>(null);

/** The reader of the shell this view renders in. */
export function useReader(): Reader {
  const reader = useContext(ReaderContext);
  if (!reader) throw new Error("useReader outside ReaderRoot");
  return reader;
}

interface Subscribable<S> {
  subscribe(listener: () => void): () => void;
  getState(): S;
}

/** A store's state; re-renders when it changes. */
export function useStore<S>(store: Subscribable<S>): S {
  return useSyncExternalStore(store.subscribe, store.getState);
}
