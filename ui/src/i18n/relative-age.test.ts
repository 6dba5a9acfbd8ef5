import { describe, expect, it } from "vitest";
import { en } from "./locales/en";
import { zh } from "./locales/zh";
import { relativeAge } from "./relative-age";

const now = new Date(2026, 5, 20, 12, 0, 0).getTime();
const s = 1000;
const m = 60 * s;
const h = 60 * m;
const d = 24 * h;

describe("relative age", () => {
  it.each([
    [0, "just now"],
    [44 * s, "just now"],
    [45 * s, "1m ago"],
    [119 * s, "1m ago"],
    [59 * m, "59m ago"],
    [60 * m, "1h ago"],
    [23 * h + 59 * m, "23h ago"],
    [24 * h, "1d ago"],
    [29 * d, "29d ago"],
    [-5 * s, "just now"],
  ])("%d ms ago reads %j", (age, text) => {
    expect(relativeAge(now - age, now, en)).toBe(text);
  });

  it("gives the local month and day past thirty days", () => {
    const then = new Date(2026, 0, 3, 9, 30).getTime();
    expect(relativeAge(then, now, en)).toBe("Jan 3");
    expect(relativeAge(then, now, zh)).toBe("1月3日");
  });
});
