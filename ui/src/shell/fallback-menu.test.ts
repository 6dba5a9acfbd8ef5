import { describe, expect, it } from "vitest";
import { clampMenuPosition } from "./FallbackMenu";

describe("context menu placement", () => {
  const viewport = { width: 1000, height: 600 };
  const small = { width: 224, height: 112 };
  it.each([
    [100, 100, small, { left: 100, top: 100 }],
    [990, 100, small, { left: 768, top: 100 }],
    [2, 3, small, { left: 8, top: 8 }],
    [100, 590, small, { left: 100, top: 480 }],
    [100, 590, { width: 224, height: 1040 }, { left: 100, top: 8 }],
    [600, 100, { width: 420, height: 112 }, { left: 572, top: 100 }],
    [600, 100, { width: 1200, height: 112 }, { left: 8, top: 100 }],
  ])("opens at (%d, %d) with size %o inside the window", (x, y, size, position) => {
    expect(clampMenuPosition(x, y, size, viewport)).toEqual(position);
  });
});
