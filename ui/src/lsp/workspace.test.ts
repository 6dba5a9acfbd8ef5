import { LSPClient, type Transport } from "@codemirror/lsp-client";
import { Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { PARK_LIMIT, PARK_MS, ViewerWorkspace, type ParkingClock } from "./workspace";

type Sent = { method?: string; params?: Record<string, unknown> };

/** A client on a server that answers initialize and records every document notification. */
async function connected() {
  const sent: Sent[] = [];
  const handlers = new Set<(m: string) => void>();
  const transport: Transport = {
    send(message) {
      const m = JSON.parse(message);
      if (m.method === "initialize") {
        const answer = JSON.stringify({ jsonrpc: "2.0", id: m.id, result: { capabilities: {} } });
        queueMicrotask(() => handlers.forEach((h) => h(answer)));
      } else if (m.method?.startsWith("textDocument/")) sent.push(m);
    },
    subscribe: (h) => handlers.add(h),
    unsubscribe: (h) => handlers.delete(h),
  };
  const timers = new Map<number, { fn: () => void; at: number }>();
  let now = 0;
  let next = 1;
  const clock: ParkingClock = {
    setTimeout(fn, ms) {
      timers.set(next, { fn, at: now + ms });
      return next++;
    },
    clearTimeout: (h) => timers.delete(h as number),
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, t] of [...timers]) {
      if (t.at <= now) {
        timers.delete(id);
        t.fn();
      }
    }
  };
  let workspace!: ViewerWorkspace;
  const client = new LSPClient({
    rootUri: "file:///w",
    workspace: (c) => (workspace = new ViewerWorkspace(c, clock)),
  });
  await client.connect(transport).initializing;
  const flush = () => new Promise((r) => setTimeout(r, 0));
  const methods = Object.assign(
    async () => {
      await flush();
      return sent.splice(0).map((m) => {
        const doc = m.params?.textDocument as { uri: string; version?: number };
        return `${m.method!.slice("textDocument/".length)} ${doc.uri.slice("file:///w/".length)}`;
      });
    },
    { flush },
  );
  return { workspace, sent, methods, advance, timers };
}

/** An editor as the workspace sees it: a document and no plugins of its own. */
const editor = (...lines: string[]) =>
  ({ state: { doc: Text.of(lines) }, plugin: () => null }) as unknown as EditorView;

const uri = (name: string) => `file:///w/${name}`;

describe("ViewerWorkspace keeps closed documents open for a while", () => {
  it("takes a parked document back without a new open, sending new text only when it changed", async () => {
    const s = await connected();
    const a = editor("int a;");
    s.workspace.openFile(uri("a.cpp"), "cpp", a);
    expect(await s.methods()).toEqual(["didOpen a.cpp"]);
    s.workspace.closeFile(uri("a.cpp"), a);
    expect(s.workspace.getFile(uri("a.cpp"))?.getView()).toBeNull();

    const same = editor("int a;");
    s.workspace.openFile(uri("a.cpp"), "cpp", same);
    s.workspace.closeFile(uri("a.cpp"), editor("int a;")); // not the editor showing it
    expect(await s.methods()).toEqual([]);
    expect(s.workspace.getFile(uri("a.cpp"))?.getView()).toBe(same);

    s.workspace.closeFile(uri("a.cpp"), same);
    const edited = editor("int c;");
    s.workspace.openFile(uri("a.cpp"), "cpp", edited);
    await s.methods.flush();
    expect(s.sent).toEqual([
      expect.objectContaining({
        method: "textDocument/didChange",
        params: {
          textDocument: { uri: uri("a.cpp"), version: 1 },
          contentChanges: [{ text: "int c;" }],
        },
      }),
    ]);
    expect(s.workspace.getFile(uri("a.cpp"))?.getView()).toBe(edited);
  });

  it("closes a parked document after its time, beyond the limit, and when it changes on disk", async () => {
    const s = await connected();
    const views = Array.from({ length: PARK_LIMIT + 2 }, (_, i) => editor(`int v${i};`));
    views.forEach((v, i) => s.workspace.openFile(uri(`f${i}.h`), "cpp", v));
    await s.methods();

    views.forEach((v, i) => s.workspace.closeFile(uri(`f${i}.h`), v));
    expect(await s.methods()).toEqual(["didClose f0.h", "didClose f1.h"]);

    s.workspace.releaseParked((u) => u === uri("f5.h"));
    expect(await s.methods()).toEqual(["didClose f5.h"]);

    s.advance(PARK_MS - 1);
    expect(await s.methods()).toEqual([]);
    // Shown again: no longer parked, so its time no longer runs.
    s.workspace.openFile(uri("f2.h"), "cpp", views[2]);
    s.advance(1);
    expect((await s.methods()).sort()).toEqual(
      [3, 4, 6, 7, 8, 9].map((i) => `didClose f${i}.h`).sort(),
    );
    expect(s.timers.size).toBe(0);
    expect(s.workspace.files.map((f) => f.uri)).toEqual([uri("f2.h")]);

    // A document shown again after it was closed is opened afresh.
    s.workspace.openFile(uri("f0.h"), "cpp", views[0]);
    expect(await s.methods()).toEqual(["didOpen f0.h"]);
  });
});
