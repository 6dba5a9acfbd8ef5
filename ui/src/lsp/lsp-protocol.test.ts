import { ChangeSet, Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { NativeEventBus } from "../bridge/native-event-bus";
import { LspClients } from "./clients";
import { DiagnosticsStore, editorDiagnostics } from "./diagnostics";
import { chooseDefinitions, placesOf, usagesList } from "./server-navigation";
import { StatusBoard } from "./status-board";
import {
  answerServerRequest,
  LARGE_MESSAGE_CHARS,
  LspTransport,
  SERVER_ENDED,
  withWorkspaceFolders,
} from "./transport";

describe("LspTransport", () => {
  it("gives initialize the project as its workspace folder and leaves other messages alone", () => {
    const init = {
      jsonrpc: "2.0",
      id: 0,
      method: "initialize",
      params: { rootUri: "file:///w/shop", capabilities: { workspace: { applyEdit: true } } },
    };
    const out = withWorkspaceFolders(init, "/w/shop") as { params: Record<string, unknown> };
    expect(out.params.workspaceFolders).toEqual([{ uri: "file:///w/shop", name: "shop" }]);
    expect(out.params.capabilities).toEqual({
      workspace: { applyEdit: true, workspaceFolders: true, configuration: true },
    });
    const given = { ...init, params: { ...init.params, workspaceFolders: null } };
    expect(withWorkspaceFolders(given, "/w/shop")).toBe(given);
    const other = { jsonrpc: "2.0", method: "initialized", params: {} };
    expect(withWorkspaceFolders(other, "/w/shop")).toBe(other);
  });

  it.each([
    ["workspace/configuration", { items: [{}, { section: "x" }, {}] }, [{}, {}, {}]],
    ["workspace/workspaceFolders", undefined, [{ uri: "file:///w/shop", name: "shop" }]],
    ["window/workDoneProgress/create", { token: "t" }, null],
    ["client/registerCapability", { registrations: [] }, null],
  ])("answers the server's %s", (method, params, result) => {
    expect(answerServerRequest({ jsonrpc: "2.0", id: 7, method, params }, "/w/shop")).toEqual({
      jsonrpc: "2.0",
      id: 7,
      result,
    });
  });

  it("answers server requests itself, passes the rest on and fails what waits when it ends", () => {
    const sent: string[] = [];
    const heard: unknown[] = [];
    const t = new LspTransport("cpp_1", "/w/shop", (_id, m) => sent.push(m));
    t.subscribe((m) => heard.push(JSON.parse(m)));
    t.send(JSON.stringify({ jsonrpc: "2.0", id: 1, method: "textDocument/hover", params: {} }));
    t.send(JSON.stringify({ jsonrpc: "2.0", id: 2, method: "textDocument/definition" }));
    t.receive(JSON.stringify({ jsonrpc: "2.0", id: 9, method: "workspace/configuration" }));
    t.receive(JSON.stringify({ jsonrpc: "2.0", id: 1, result: null }));
    t.receive(JSON.stringify({ jsonrpc: "2.0", method: "$/progress", params: {} }));
    expect(sent.map((m) => JSON.parse(m).id)).toEqual([1, 2, 9]);
    expect(heard).toHaveLength(2);
    t.close();
    expect(heard[2]).toEqual({
      jsonrpc: "2.0",
      id: 2,
      error: { code: SERVER_ENDED, message: "The language server has stopped" },
    });
    expect(() => t.send("{}")).toThrow();
    t.receive(JSON.stringify({ jsonrpc: "2.0", id: 2, result: null }));
    expect(heard).toHaveLength(3);
  });

  it("passes notifications on as written and waits for no answer to them", () => {
    const sent: string[] = [];
    const heard: unknown[] = [];
    const t = new LspTransport("ts_1", "/w/shop", (_id, m) => sent.push(m));
    t.subscribe((m) => heard.push(m));
    const open = JSON.stringify({
      jsonrpc: "2.0",
      method: "textDocument/didOpen",
      params: { textDocument: { uri: "file:///w/shop/a.ts", text: 'let id = "x";\n' } },
    });
    t.send(open);
    t.send('{"jsonrpc":"2.0","method":"initialized","params":{}}');
    expect(sent).toEqual([open, '{"jsonrpc":"2.0","method":"initialized","params":{}}']);
    t.close();
    expect(heard).toEqual([]);
  });

  it("sends a whole document in a task of its own, keeping the order of what follows", async () => {
    const sent: string[] = [];
    const t = new LspTransport("ts_1", "/w/shop", (_id, m) => sent.push(m));
    const big = (n: number) =>
      JSON.stringify({
        jsonrpc: "2.0",
        method: "textDocument/didOpen",
        params: {
          textDocument: { uri: `file:///w/shop/${n}.ts`, text: "x".repeat(LARGE_MESSAGE_CHARS) },
        },
      });
    const small = '{"jsonrpc":"2.0","method":"initialized","params":{}}';
    t.send(small);
    t.send(big(1));
    t.send(small);
    t.send(big(2));
    t.send(small);
    expect(sent).toEqual([small]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sent).toEqual([small, big(1), small]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sent).toEqual([small, big(1), small, big(2), small]);

    // Once the session ends, what was held back goes nowhere.
    t.send(big(3));
    t.close();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sent).toHaveLength(5);
  });
});

describe("LspTransport with a message in slices", () => {
  const small = (id: number) =>
    JSON.stringify({ jsonrpc: "2.0", id, method: "textDocument/hover" });

  function setup() {
    const sent: string[] = [];
    let release: () => void = () => {};
    const t = new LspTransport(
      "ts_1",
      "/w/shop",
      (_id, m) => sent.push(m),
      async (_id, slices) => {
        const parts: string[] = [];
        for (const slice of slices) {
          parts.push(slice);
          // Each slice in a task of its own, as the bridge writes them.
          await new Promise<void>((resolve) => (release = resolve));
        }
        sent.push(parts.join(""));
      },
    );
    const step = async () => {
      release();
      await new Promise((resolve) => setTimeout(resolve, 0));
    };
    return { t, sent, step };
  }

  it("keeps what follows behind it until it has gone", async () => {
    const { t, sent, step } = setup();
    t.send(small(1));
    t.sendInSlices(["{", '"a":1', "}"]);
    t.send(small(2));
    expect(sent).toEqual([small(1)]);
    for (let i = 0; i < 4; i++) await step();
    expect(sent).toEqual([small(1), '{"a":1}', small(2)]);
    t.send(small(3));
    expect(sent).toHaveLength(4);
  });

  it("sends nothing of it, nor what follows, once the session ends while it is written", async () => {
    const { t, sent, step } = setup();
    t.sendInSlices(["{", '"a":1', "}"]);
    t.send(small(2));
    await step();
    await step();
    t.close();
    for (let i = 0; i < 3; i++) await step();
    expect(sent).toEqual([]);
    expect(() => t.sendInSlices(["{}"])).toThrow();
  });
});

describe("server answers as places", () => {
  const loc = (uri: string, line: number, character = 0) => ({
    uri,
    range: { start: { line, character }, end: { line, character: character + 3 } },
  });

  it("reads locations and links, one per path and line", () => {
    expect(placesOf(loc("file:///p/a.ts", 4, 2), true)).toEqual([
      { path: "/p/a.ts", line: 5, character: 2, isDefinition: true },
    ]);
    const link = {
      targetUri: "file:///p/b.ts",
      targetRange: { start: { line: 0, character: 0 } },
      targetSelectionRange: { start: { line: 1, character: 9 } },
    };
    expect(placesOf([link, loc("file:///p/b.ts", 1, 4), { nonsense: 1 }, null], false)).toEqual([
      { path: "/p/b.ts", line: 2, character: 9, isDefinition: false },
    ]);
    expect(placesOf(null, true)).toEqual([]);
  });

  const here = { path: "/p/main.ts", line: 3 };
  const at = (path: string, line: number) => ({ path, line, character: 0, isDefinition: true });

  it.each([
    ["one definition elsewhere jumps", [at("/p/a.ts", 1)], [], "jump"],
    ["the type stands in when there is no definition", [], [at("/p/t.ts", 9)], "jump"],
    [
      "on its own declaration its type is not wanted",
      [at("/p/main.ts", 3)],
      [at("/p/t.ts", 9)],
      null,
    ],
    ["several definitions are listed", [at("/p/a.ts", 1), at("/p/b.ts", 2)], [], "list"],
    ["only this line: no answer, references next", [at("/p/main.ts", 3)], [], null],
    ["nothing at all: references next", [], [], null],
  ])("%s", (_name, defs, types, kind) => {
    const r = chooseDefinitions(defs, types, here);
    expect(r?.kind ?? null).toBe(kind);
    // Navigation asks for the types only when there is no definition: the same choice.
    expect(chooseDefinitions(defs, defs.length ? [] : types, here)).toEqual(r);
  });

  it("lists implementations before references, without this line or repeats", () => {
    const refs = [at("/p/main.ts", 3), at("/p/a.ts", 1), at("/p/c.ts", 7)].map((p) => ({
      ...p,
      isDefinition: false,
    }));
    const r = usagesList([at("/p/a.ts", 1)], refs, here);
    expect(r).toMatchObject({ kind: "list", header: "implAndRefs" });
    if (r.kind === "list") expect(r.items.map((p) => p.path)).toEqual(["/p/a.ts", "/p/c.ts"]);
    expect(usagesList([], refs, here)).toMatchObject({ header: "refs" });
    expect(usagesList([at("/p/x.ts", 2)], [], here)).toMatchObject({ header: "impl" });
    expect(usagesList([], [at("/p/main.ts", 3)], here)).toMatchObject({ header: "none" });
  });
});

describe("editorDiagnostics", () => {
  const doc = Text.of(["int main() {", "  retrun 0;", "}"]);
  const d = (line: number, from: number, to: number, severity?: number) => ({
    range: { start: { line, character: from }, end: { line, character: to } },
    severity,
    message: `m${severity}`,
  });

  it("places, grades and clamps what the server published, skipping what cannot be read", () => {
    const none = ChangeSet.empty(doc.length);
    const out = editorDiagnostics(
      [d(1, 2, 8, 1), d(0, 0, 3, 2), d(2, 0, 99, 3), d(0, 4, 8, 4), d(0, 1, 2), d(9, 0, 1, 1), {}],
      doc,
      none,
      doc.length,
    );
    expect(out.map((x) => [x.from, x.to, x.severity])).toEqual([
      [15, 21, "error"],
      [0, 3, "warning"],
      [25, 26, "info"],
      [4, 8, "hint"],
      [1, 2, "hint"],
    ]);
  });

  it("carries positions through edits made since the server saw the text", () => {
    const edit = ChangeSet.of([{ from: 0, insert: "// x\n" }], doc.length);
    const now = edit.apply(doc);
    const [moved] = editorDiagnostics([d(1, 2, 8, 1)], doc, edit, now.length);
    expect(now.sliceString(moved.from, moved.to)).toBe("retrun");
    const cut = ChangeSet.of([{ from: 13, to: doc.length }], doc.length);
    const [clamped] = editorDiagnostics([d(1, 2, 8, 1)], doc, cut, 13);
    expect([clamped.from, clamped.to]).toEqual([13, 13]);
  });
});

/** A bridge whose sessions are answered by a tiny in-page server. */
function fakeHost(available = true) {
  const bus = new NativeEventBus();
  const sent: Array<{ method?: string; id?: unknown; params?: Record<string, unknown> }> = [];
  let ensured = 0;
  const bridge = {
    async lspEnsureSession(_root: string, serverKey: string) {
      ensured++;
      return { sessionId: `${serverKey}_${ensured}`, available };
    },
    lspSend(sessionId: string, message: string) {
      const m = JSON.parse(message);
      sent.push(m);
      if (m.method === "initialize") {
        queueMicrotask(() =>
          bus.emit("lspMessage", {
            sessionId,
            message: JSON.stringify({ jsonrpc: "2.0", id: m.id, result: { capabilities: {} } }),
          }),
        );
      }
    },
    async lspSendInSlices(sessionId: string, slices: Iterable<string>) {
      this.lspSend(sessionId, [...slices].join(""));
    },
  };
  const diagnostics = new DiagnosticsStore();
  const status = new StatusBoard();
  const clients = new LspClients(bridge, bus, diagnostics, status);
  return { bus, sent, clients, status, ensured: () => ensured };
}

describe("LspClients", () => {
  it("shares one attempt, initializes with the folder and starts afresh after the session ends", async () => {
    const host = fakeHost();
    const [a, b] = await Promise.all([
      host.clients.clientFor("/w/shop", "cpp"),
      host.clients.clientFor("/w/shop", "cpp"),
    ]);
    expect(a).not.toBeNull();
    expect(a).toBe(b);
    expect(host.ensured()).toBe(1);
    const init = host.sent.find((m) => m.method === "initialize")!;
    expect(init.params!.workspaceFolders).toEqual([{ uri: "file:///w/shop", name: "shop" }]);
    expect(host.sent.some((m) => m.method === "initialized")).toBe(true);

    let closed: unknown = null;
    host.clients.onClientClosed((c) => (closed = c));
    host.bus.emit("lspSessionClosed", { sessionId: "cpp_1" });
    expect(closed).toBe(a);
    expect(host.clients.isLive(a!)).toBe(false);
    expect(host.status.text({ lspStopped: (n: string) => `stopped ${n}` } as never)).toBe(
      "stopped C/C++",
    );
    const c = await host.clients.clientFor("/w/shop", "cpp");
    expect(c).not.toBe(a);
    expect(host.clients.isLive(c!)).toBe(true);
    expect(host.ensured()).toBe(2);
  });

  it("marks a key without a server and asks again next time", async () => {
    const host = fakeHost(false);
    expect(await host.clients.clientFor("/w/shop", "go")).toBeNull();
    expect(host.clients.hasNoServer("/w/shop", "go")).toBe(true);
    expect(host.clients.hasNoServer("/w/shop", "cpp")).toBe(false);
    await host.clients.clientFor("/w/shop", "go");
    expect(host.ensured()).toBe(2);
  });

  it("takes the servers' progress and diagnostics", async () => {
    const host = fakeHost();
    await host.clients.clientFor("/w/shop", "cpp");
    const note = (method: string, params: unknown) =>
      host.bus.emit("lspMessage", {
        sessionId: "cpp_1",
        message: JSON.stringify({ jsonrpc: "2.0", method, params }),
      });
    note("$/progress", { token: "backgroundIndexProgress", value: { kind: "begin", title: "x" } });
    expect(host.status.isIndexing("cpp")).toBe(true);
    note("$/progress", { token: "backgroundIndexProgress", value: { kind: "end" } });
    expect(host.status.isIndexing("cpp")).toBe(false);
    note("window/showMessage", { type: 1, message: "never shown" });
  });
});
