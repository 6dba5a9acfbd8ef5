import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HelpStore } from "./help-store";
import { COPIED_MS, FLASH_MS } from "./onboarding";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("HelpStore", () => {
  it("names the launcher until the host tells the companion's path, and keeps it on failure", async () => {
    let answer: Promise<unknown> = Promise.resolve({
      cliPath: "/home/u/.viewer/bin/vantle",
      lastClientName: "Cursor",
      lastConnectedAt: 42.9,
    });
    const store = new HelpStore({ getMcpOnboardingInfo: () => answer }, "linux", async () => true);
    expect(store.state.cliPath).toBe("vantle");
    await store.refreshOnboarding();
    expect(store.state.cliPath).toBe("/home/u/.viewer/bin/vantle");
    expect(store.state.hostAgent).toEqual({ lastClientName: "Cursor", lastConnectedAt: 42.9 });
    answer = Promise.reject(new Error("no host"));
    await store.refreshOnboarding();
    expect(store.state.cliPath).toBe("/home/u/.viewer/bin/vantle");
  });

  it("asks the host once while a request is under way", async () => {
    const ask = vi.fn(() =>
      Promise.resolve({ cliPath: "/x", lastClientName: null, lastConnectedAt: 0 }),
    );
    const store = new HelpStore({ getMcpOnboardingInfo: ask }, "windows", async () => true);
    expect(store.state.cliPath).toBe("vantle.cmd");
    await Promise.all([store.refreshOnboarding(), store.refreshOnboarding()]);
    expect(ask).toHaveBeenCalledTimes(1);
  });

  it("copies, flashes, reads Copied for a while and starts waiting, even when copying failed", async () => {
    const copied: string[] = [];
    const store = new HelpStore(
      { getMcpOnboardingInfo: async () => null },
      "linux",
      async (text) => {
        copied.push(text);
        return false;
      },
    );
    await store.copyPrompt("prompt");
    expect(copied).toEqual(["prompt"]);
    expect(store.state).toMatchObject({ copied: true, flash: true, waiting: true });
    vi.advanceTimersByTime(FLASH_MS);
    expect(store.state.flash).toBe(false);
    vi.advanceTimersByTime(COPIED_MS - FLASH_MS);
    expect(store.state).toMatchObject({ copied: false, waiting: true });
  });
});
