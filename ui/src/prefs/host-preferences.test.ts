import { describe, expect, it } from "vitest";
import { HostPreferences, type PreferencesHost } from "./host-preferences";

/** A host whose writes finish only when the test lets them. */
function scriptedHost(stored: unknown) {
  const writes: Record<string, string | null>[] = [];
  const finish: (() => void)[] = [];
  const host: PreferencesHost = {
    getPagePreferences: async () => ({ preferences: stored }),
    setPagePreferences: (values) => {
      writes.push(values);
      return new Promise<void>((resolve) => finish.push(resolve));
    },
  };
  const settle = async () => {
    while (finish.length > 0) {
      finish.shift()!();
      await new Promise((r) => setTimeout(r, 0));
    }
  };
  return { host, writes, settle };
}

describe("preferences kept by the host", () => {
  it("reads the stored strings and drops anything else", async () => {
    const { host } = scriptedHost({ a: "1", b: 2, c: null, d: "x" });
    const prefs = await HostPreferences.load(host);
    expect([prefs.getItem("a"), prefs.getItem("b"), prefs.getItem("d")]).toEqual(["1", null, "x"]);
  });

  it.each([
    ["a failing host", { getPagePreferences: () => Promise.reject(new Error("gone")) }],
    ["a host without preferences", { getPagePreferences: async () => null }],
    ["a list instead of an object", { getPagePreferences: async () => ({ preferences: ["a"] }) }],
  ])("starts empty with %s", async (_name, partial) => {
    const host = { setPagePreferences: async () => null, ...partial } as PreferencesHost;
    expect((await HostPreferences.load(host)).getItem("0")).toBeNull();
  });

  it("writes in order, gathering changes made while a write is under way", async () => {
    const { host, writes, settle } = scriptedHost({ width: "248" });
    const prefs = await HostPreferences.load(host);
    prefs.setItem("width", "248"); // unchanged: nothing to write
    prefs.setItem("width", "300");
    prefs.setItem("width", "320");
    prefs.setItem("lang", "de");
    expect(prefs.getItem("width")).toBe("320");
    await settle();
    expect(writes).toEqual([{ width: "300" }, { width: "320", lang: "de" }]);
  });

  it("keeps a value for the session when the host cannot store it", async () => {
    const host: PreferencesHost = {
      getPagePreferences: async () => ({ preferences: {} }),
      setPagePreferences: () => Promise.reject(new Error("disk full")),
    };
    const prefs = await HostPreferences.load(host);
    prefs.setItem("lang", "fr");
    await new Promise((r) => setTimeout(r, 0));
    expect(prefs.getItem("lang")).toBe("fr");
  });
});
