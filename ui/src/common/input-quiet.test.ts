import { describe, expect, it } from "vitest";
import { inputQuiet, lastInputClock } from "./input-quiet";

describe("inputQuiet", () => {
  it("waits until input has stopped for the quiet time, counting input that comes meanwhile", async () => {
    const listeners = new Map<string, () => void>();
    const target = { addEventListener: (type: string, fn: () => void) => listeners.set(type, fn) };
    const lastInput = lastInputClock(target as unknown as Window);
    const start = performance.now();
    listeners.get("wheel")!();
    setTimeout(() => listeners.get("keydown")!(), 20);
    await inputQuiet(40, lastInput);
    expect(performance.now() - start).toBeGreaterThanOrEqual(59);
  });

  it("goes at once when no input ever came", async () => {
    const start = performance.now();
    await inputQuiet(1000, () => -Infinity);
    expect(performance.now() - start).toBeLessThan(100);
  });
});
