import { describe, expect, it } from "vitest";
import { en } from "../i18n/locales/en";
import { MessageCatalogue } from "../i18n/message-catalogue";
import { BridgeClient, BridgeError } from "./bridge-client";

function setup(options: { locale?: "zh" | "en" | "zh-TW"; now?: () => number } = {}) {
  const sent: { id: string; action: string; params: Record<string, unknown> }[] = [];
  const catalogue = new MessageCatalogue(options.locale ?? "en", {
    storage: null,
    platform: "linux",
    preferredLanguages: () => [],
  });
  const bridge = new BridgeClient({
    send: () => (text) => sent.push(JSON.parse(text)),
    translate: (m) => catalogue.translateHostMessage(m),
    now: options.now ?? (() => 1700000000000),
  });
  return { bridge, sent };
}

describe("BridgeClient", () => {
  it("gives back-to-back requests distinct ids within one millisecond", () => {
    const { bridge, sent } = setup({ now: () => 42 });
    void bridge.readTree("/p");
    void bridge.readTree("/p");
    expect(sent.map((m) => m.id)).toEqual(["req_1_42", "req_2_42"]);
    expect(sent[0]).toEqual({ id: "req_1_42", action: "readTree", params: { path: "/p" } });
  });

  it("sends an empty params object and settles by id in any order", async () => {
    const { bridge, sent } = setup();
    const first = bridge.getInitialState();
    const second = bridge.openPath("/b");
    expect(sent[0].params).toEqual({});
    bridge.handleCallback(sent[1].id, true, { rootPath: "/b", rootName: "b" });
    bridge.handleCallback(sent[0].id, true, { rootPath: null, rootName: null });
    await expect(second).resolves.toEqual({ rootPath: "/b", rootName: "b" });
    await expect(first).resolves.toEqual({ rootPath: null, rootName: null });
    expect(bridge.pendingCount).toBe(0);
  });

  it("sends notifications with the empty id and ignores callbacks that match nothing", () => {
    const { bridge, sent } = setup();
    bridge.setAppLanguage("system", "en");
    expect(sent[0]).toEqual({
      id: "",
      action: "setAppLanguage",
      params: { setting: "system", locale: "en" },
    });
    const pending = bridge.readTree("/p");
    bridge.handleCallback("", true, null);
    bridge.handleCallback("req_99_1", false, { error: "x" });
    expect(bridge.pendingCount).toBe(1);
    void pending;
  });

  it("asks for the tree's changes since the newest tree it keeps", async () => {
    const { bridge, sent } = setup();
    const first = bridge.readTree("/p", { compact: true });
    expect(sent[0].params).toEqual({ path: "/p", compact: true, since: 0 });
    bridge.handleCallback(sent[0].id, true, { base: "/p", entries: [["src", ["a.ts"]]], tag: 7 });
    const { tree: before } = await first;

    const second = bridge.readTree("/p", { compact: true });
    expect(sent[1].params).toEqual({ path: "/p", compact: true, since: 7 });
    bridge.handleCallback(sent[1].id, true, { base: "/p", entries: [1, "b.ts"], since: 7, tag: 8 });
    const { tree } = await second;
    expect(tree.map((n) => n.path)).toEqual(["/p/src", "/p/b.ts"]);
    expect(tree[0]).toBe(before[0]);

    // Changes to a tree it no longer keeps: it asks for the whole tree.
    const third = bridge.readTree("/p", { compact: true });
    expect(sent[2].params.since).toBe(8);
    bridge.handleCallback(sent[2].id, true, { base: "/p", entries: [2], since: 3, tag: 9 });
    await Promise.resolve();
    expect(sent[3].params).toEqual({ path: "/p", compact: true, since: 0 });
    bridge.handleCallback(sent[3].id, true, { base: "/p", entries: ["c.ts"], tag: 10 });
    expect((await third).tree.map((n) => n.path)).toEqual(["/p/c.ts"]);
    void bridge.readTree("/p", { compact: true });
    expect(sent[4].params.since).toBe(10);
  });

  it("settles a request only once", async () => {
    const { bridge, sent } = setup();
    const request = bridge.readTextRaw("/f");
    bridge.handleCallback(sent[0].id, true, { content: "a" });
    bridge.handleCallback(sent[0].id, false, { error: "late" });
    await expect(request).resolves.toEqual({ content: "a" });
  });

  it.each([
    ["zh", { error: "Folder not found" }, "找不到该文件夹"],
    ["zh-TW", { error: "Folder not found" }, "找不到此資料夾"],
    ["en", "Invalid name", "Invalid name"],
    ["en", { error: "permission denied" }, "permission denied"],
    ["en", null, en.operationFailed],
    ["zh", { other: 1 }, "操作失败"],
  ] as const)("fails in %s with the translated host text for %j", async (locale, data, text) => {
    const { bridge, sent } = setup({ locale });
    const request = bridge.openPath("/missing");
    bridge.handleCallback(sent[0].id, false, data);
    const error = await request.then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(BridgeError);
    expect((error as BridgeError).message).toBe(text);
  });

  it("treats failures of the data-only requests as empty", async () => {
    const { bridge, sent } = setup();
    const timeline = bridge.getFileTimeline("/r", "/r/a");
    const tours = bridge.listTours("/r");
    const windows = bridge.listOpenWindows();
    bridge.handleCallback(sent[0].id, false, { error: "no" });
    bridge.handleCallback(sent[1].id, true, {});
    bridge.handleCallback(sent[2].id, false, null);
    await expect(timeline).resolves.toEqual([]);
    await expect(tours).resolves.toEqual([]);
    await expect(windows).resolves.toEqual([]);
  });

  it("fails at once without a host instead of waiting for ever", async () => {
    const bridge = new BridgeClient({ send: () => undefined, translate: (m) => `T:${m}` });
    expect(bridge.isNative).toBe(false);
    await expect(bridge.getInitialState()).rejects.toThrow("T:Request failed");
    expect(bridge.pendingCount).toBe(0);
    expect(() => bridge.closeWindow()).not.toThrow();
  });
});
