import { describe, expect, it } from "vitest";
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

  it("leaves a browser without the check alone", () => {
    const none = {};
    capParseSlices(none);
    expect(none).toEqual({});
  });
});
