import type { Extension } from "@codemirror/state";

/**
 * The editor extensions features add to every code view (tour marks, history, language
 * client), keyed by feature. `current()` keeps its identity until a contribution changes, so
 * an editor reconfigures only then.
 */
export class EditorExtensions {
  private readonly byFeature = new Map<string, Extension>();
  private combined: readonly Extension[] = [];
  private readonly listeners = new Set<() => void>();

  /** Adds or replaces a feature's extension; the returned function withdraws it. */
  register(feature: string, extension: Extension): () => void {
    this.byFeature.set(feature, extension);
    this.changed();
    return () => {
      if (this.byFeature.get(feature) !== extension) return;
      this.byFeature.delete(feature);
      this.changed();
    };
  }

  current = (): Extension => this.combined;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private changed(): void {
    this.combined = [...this.byFeature.values()];
    for (const l of [...this.listeners]) l();
  }
}
