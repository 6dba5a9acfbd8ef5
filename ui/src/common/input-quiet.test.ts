import { describe, expect, it } from "vitest";
import { lastInputClock } from "./input-quiet";

describe("lastInputClock", () => {
  it("answers the time of the latest wheel, key, pointer or touch input", () => {
    let clock = 5;
    const listeners = new Map<string, () => void>();
    const target = { addEventListener: (type: string, fn: () => void) => listeners.set(type, fn) };
    const lastInput = lastInputClock(target as unknown as Window, () => clock);
    expect(lastInput()).toBe(-Infinity);
    expect([...listeners.keys()].sort()).toEqual(["keydown", "pointerdown", "touchstart", "wheel"]);
    listeners.get("wheel")!();
    clock = 9;
    expect(lastInput()).toBe(5);
    listeners.get("pointerdown")!();
    expect(lastInput()).toBe(9);
  });
});
