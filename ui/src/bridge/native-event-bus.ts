/** One field of an event's payload, or undefined when the payload is not an object. */
export function payloadField(payload: unknown, key: string): unknown {
  return typeof payload === "object" && payload !== null
    ? (payload as Record<string, unknown>)[key]
    : undefined;
}

export type NativeEventListener = (name: string, payload: unknown) => void;

/** Host events fan out to every listener, in the order they subscribed. */
export class NativeEventBus {
  private readonly listeners = new Set<NativeEventListener>();

  subscribe(listener: NativeEventListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Listener errors are not caught: a faulty listener shows up instead of failing silently. */
  emit(name: string, payload: unknown): void {
    for (const listener of [...this.listeners]) listener(name, payload);
  }
}
