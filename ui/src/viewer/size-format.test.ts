import { describe, expect, it } from "vitest";
import { formatSize } from "./size-format";

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10239, "10.0 KB"],
    [10240, "10 KB"],
    [1024 * 1023, "1023 KB"],
    [1024 * 1024 - 1, "1024 KB"],
    [1024 * 1024, "1.0 MB"],
    [5 * 1024 * 1024 + 300_000, "5.3 MB"],
  ])("%i bytes -> %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});
