import { describe, expect, it } from "vitest";
import { platformOf, rawFileUrl } from "./platform";

describe("platform", () => {
  it("percent-encodes every reserved character of a raw-file path", () => {
    expect(rawFileUrl("C:/a b/c#d.png", "http://127.0.0.1:1/__viewer_raw?t=x&path=")).toBe(
      "http://127.0.0.1:1/__viewer_raw?t=x&path=C%3A%2Fa%20b%2Fc%23d.png",
    );
  });

  it.each([
    ["windows", "windows"],
    ["linux", "linux"],
    [undefined, "linux"],
  ])("reads the platform flag %s as %s", (flag, platform) => {
    expect(platformOf(flag)).toBe(platform);
  });
});
