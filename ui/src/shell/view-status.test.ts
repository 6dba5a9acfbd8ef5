import { describe, expect, it } from "vitest";
import { INITIAL_VIEW_STATUS, mergeViewStatus } from "./view-status";

describe("view status", () => {
  const withFile = mergeViewStatus(INITIAL_VIEW_STATUS, {
    activeFile: { path: "/p/a.md", kind: "markdown" },
    tabCount: 1,
  });

  it("keeps the same object when a view publishes what is already known", () => {
    expect(mergeViewStatus(withFile, { tabCount: 1 })).toBe(withFile);
    expect(mergeViewStatus(withFile, { activeFile: { path: "/p/a.md", kind: "markdown" } })).toBe(
      withFile,
    );
    expect(mergeViewStatus(withFile, {})).toBe(withFile);
  });

  it("applies a change", () => {
    expect(mergeViewStatus(withFile, { tabCount: 2 }).tabCount).toBe(2);
    expect(mergeViewStatus(withFile, { activeFile: null }).activeFile).toBeNull();
    expect(
      mergeViewStatus(withFile, { activeFile: { path: "/p/a.md", kind: "text" } }).activeFile?.kind,
    ).toBe("text");
  });
});
