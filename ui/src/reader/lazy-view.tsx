import { Suspense, createElement, lazy, type ComponentType } from "react";

/**
 * A view whose code is a chunk of its own: the page fetches and evaluates it the first time the
 * view shows, or earlier through `preload` once the project's tree shows, so the start-up does not
 * parse what the first screen does not show.
 */
export interface LazyView<P> {
  View: ComponentType<P>;
  preload(): Promise<unknown>;
}

export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): LazyView<P> {
  let loading: Promise<{ default: ComponentType<P> }> | null = null;
  let loaded: ComponentType<P> | null = null;
  const preload = () =>
    (loading ??= load().then(
      (View) => {
        loaded = View;
        return { default: View };
      },
      (error: unknown) => {
        // A chunk that failed to arrive is asked for again the next time.
        loading = null;
        throw error;
      },
    ));
  const Loaded = lazy(preload) as ComponentType<P>;
  // Once the chunk is in, the view renders at once: the lazy component would still suspend once,
  // and React holds back what a boundary shows after its fallback. Decided below the boundary, so
  // a retry after suspending takes the loaded view too and nothing is mounted twice.
  const Now = (props: P) => (loaded ? createElement(loaded, props) : <Loaded {...props} />);
  // Nothing shows in the view's place for the moment its chunk takes to arrive.
  const View = (props: P) => (
    <Suspense fallback={null}>
      <Now {...props} />
    </Suspense>
  );
  return { View, preload };
}
