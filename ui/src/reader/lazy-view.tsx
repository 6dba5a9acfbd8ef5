import { Suspense, lazy, type ComponentType } from "react";

/**
 * A view whose code is a chunk of its own: the page fetches and evaluates it the first time the
 * view shows, or earlier through `preload` once the first paint is done, so the start-up does not
 * parse what the first screen does not show.
 */
export interface LazyView<P> {
  View: ComponentType<P>;
  preload(): Promise<unknown>;
}

export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): LazyView<P> {
  let loading: Promise<{ default: ComponentType<P> }> | null = null;
  const preload = () =>
    (loading ??= load().then(
      (View) => ({ default: View }),
      (error: unknown) => {
        // A chunk that failed to arrive is asked for again the next time.
        loading = null;
        throw error;
      },
    ));
  const Loaded = lazy(preload) as ComponentType<P>;
  // Nothing shows in the view's place for the moment its chunk takes to arrive.
  const View = (props: P) => (
    <Suspense fallback={null}>
      <Loaded {...props} />
    </Suspense>
  );
  return { View, preload };
}
