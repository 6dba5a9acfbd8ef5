import { describe, expect, it } from "vitest";
import { clampMenuPosition } from "./FallbackMenu";

describe("context menu placement", () => {
  const viewport = { width: 1000, height: 600 };
  it.each([
    [100, 100, 4, { left: 100, top: 100 }],
    [990, 100, 4, { left: 768, top: 100 }],
    [2, 3, 4, { left: 8, top: 8 }],
    [100, 590, 4, { left: 100, top: 480 }],
    [100, 590, 40, { left: 100, top: 8 }],
  ])("opens at (%d, %d) with %d items inside the window", (x, y, count, position) => {
    expect(clampMenuPosition(x, y, count, viewport)).toEqual(position);
  });
});
