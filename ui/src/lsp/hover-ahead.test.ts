import type { Transport } from "@codemirror/lsp-client";
import { Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { HOVER_AHEAD_KEPT_MS, ViewerLspClient } from "./hover-ahead";
import { ViewerWorkspace } from "./workspace";

/** A client on a server that answers each hover with its own number. */
async function connected(hoverProvider = true) {
  const hovers: unknown[] = [];
  const handlers = new Set<(m: string) => void>();
  const answer = (id: unknown, result: unknown) => {
    const text = JSON.stringify({ jsonrpc: "2.0", id, result });
    queueMicrotask(() => handlers.forEach((h) => h(text)));
  };
  const transport: Transport = {
    send(message) {
      const m = JSON.parse(message);
      if (m.method === "initialize") answer(m.id, { capabilities: { hoverProvider } });
      if (m.method === "textDocument/hover") {
        hovers.push(m.params);
        answer(m.id, { contents: `hover ${hovers.length}` });
      }
    },
    subscribe: (h) => handlers.add(h),
    unsubscribe: (h) => handlers.delete(h),
  };
  let workspace!: ViewerWorkspace;
  const client = new ViewerLspClient({
    rootUri: "file:///w",
    workspace: (c) => (workspace = new ViewerWorkspace(c)),
  });
  let now = 0;
  client.now = () => now;
  await client.connect(transport).initializing;
  const view = { state: { doc: Text.of(["int a;"]) }, plugin: () => null } as unknown as EditorView;
  workspace.openFile("file:///w/a.cpp", "cpp", view);
  const hover = (character: number) =>
    client.request<unknown, { contents: string }>("textDocument/hover", {
      textDocument: { uri: "file:///w/a.cpp" },
      position: { line: 0, character },
    });
  return { client, workspace, hovers, hover, tick: (ms: number) => (now += ms) };
}

describe("ViewerLspClient asks hovers ahead", () => {
  it("gives the tooltip's request the answer asked ahead for the same place and text", async () => {
    const s = await connected();
    s.client.askHoverAhead("file:///w/a.cpp", { line: 0, character: 4 });
    s.client.askHoverAhead("file:///w/a.cpp", { line: 0, character: 4 }); // still resting
    expect((await s.hover(4)).contents).toBe("hover 1");
    expect(s.hovers).toHaveLength(1);
    // Taken once: the next request asks the server.
    expect((await s.hover(4)).contents).toBe("hover 2");
  });

  it.each([
    ["another place", () => {}, 5],
    [
      "a newer version of the text",
      (s: Awaited<ReturnType<typeof connected>>) => {
        s.workspace.files[0].version++;
      },
      4,
    ],
    [
      "an answer kept too long",
      (s: Awaited<ReturnType<typeof connected>>) => {
        s.tick(HOVER_AHEAD_KEPT_MS + 1);
      },
      4,
    ],
  ])("asks the server again for %s", async (_name, change, character) => {
    const s = await connected();
    s.client.askHoverAhead("file:///w/a.cpp", { line: 0, character: 4 });
    change(s);
    expect((await s.hover(character)).contents).toBe("hover 2");
    expect(s.hovers).toHaveLength(2);
  });

  it("asks nothing of a server without hovers", async () => {
    const s = await connected(false);
    s.client.askHoverAhead("file:///w/a.cpp", { line: 0, character: 4 });
    await new Promise((r) => setTimeout(r, 0));
    expect(s.hovers).toHaveLength(0);
  });
});
