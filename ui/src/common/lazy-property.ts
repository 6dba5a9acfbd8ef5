/**
 * Gives `target` an enumerable property `key` whose value is computed on its first read and kept
 * from then on. Large trees build their deeper levels this way: only what is read gets built,
 * while the object still looks like a plain record to every reader (spread, equality, JSON).
 */
export function defineLazy<T extends object>(target: T, key: string, compute: () => unknown): void {
  Object.defineProperty(target, key, {
    enumerable: true,
    configurable: true,
    get() {
      const value = compute();
      Object.defineProperty(target, key, {
        value,
        enumerable: true,
        configurable: true,
        writable: true,
      });
      return value;
    },
  });
}
