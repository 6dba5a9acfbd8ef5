import { describe, expect, it } from "vitest";
import { INPUT_RECENT_MS, lastInputClock } from "../common/input-quiet";
import { capParseSlices, type InputScheduling } from "./parse-slices";

describe("capParseSlices", () => {
  it("ends a task's parse slice after the budget, or at once when input is pending", async () => {
    let clock = 0;
    let input = false;
    const scheduling: InputScheduling = { isInputPending: () => input };
    capParseSlices(scheduling, () => clock, 10);

    // One task: the first ask starts the slice.
    clock = 100;
    expect(scheduling.isInputPending()).toBe(false);
    clock = 109;
    expect(scheduling.isInputPending()).toBe(false);
    clock = 110;
    expect(scheduling.isInputPending()).toBe(true);

    // The next task starts a slice of its own.
    await Promise.resolve();
    clock = 500;
    expect(scheduling.isInputPending()).toBe(false);
    input = true;
    expect(scheduling.isInputPending()).toBe(true);
  });

  it("gives slices the longer budget once input has not come for a while", async () => {
    let clock = 0;
    const listeners = new Map<string, () => void>();
    const target = { addEventListener: (type: string, fn: () => void) => listeners.set(type, fn) };
    const lastInput = lastInputClock(target as unknown as Window, () => clock);
    const scheduling: InputScheduling = { isInputPending: () => false };
    capParseSlices(scheduling, () => clock, 10, 30, lastInput);
    const sliceLength = async () => {
      await Promise.resolve();
      const start = clock;
      while (!scheduling.isInputPending()) clock += 1;
      return clock - start;
    };

    // Nothing yet: the long slice.
    expect(await sliceLength()).toBe(30);
    // A turn of the wheel: short slices until it is a while ago.
    listeners.get("wheel")!();
    expect(await sliceLength()).toBe(10);
    clock += INPUT_RECENT_MS;
    expect(await sliceLength()).toBe(30);
    listeners.get("keydown")!();
    expect(await sliceLength()).toBe(10);
  });

  it("leaves a browser without the check alone", () => {
    const none = {};
    capParseSlices(none);
    expect(none).toEqual({});
  });
});
