import { Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { BridgeClient } from "../bridge/bridge-client";
import { ViewerLspClient } from "./hover-ahead";
import { LARGE_MESSAGE_CHARS, LspTransport } from "./transport";
import { ViewerWorkspace } from "./workspace";

/**
 * A client on a transport to the page's real bridge, whose envelopes are kept as the host would
 * get them; the server answers initialize.
 */
async function connected() {
  const envelopes: string[] = [];
  const bridge = new BridgeClient({
    send: () => (text) => envelopes.push(text),
    translate: (m) => m,
  });
  const transport = new LspTransport(
    "ts_1",
    "/w",
    (id, message) => bridge.lspSend(id, message),
    (id, slices) => bridge.lspSendInSlices(id, slices),
  );
  let workspace!: ViewerWorkspace;
  const client = new ViewerLspClient({
    rootUri: "file:///w",
    workspace: (c) => (workspace = new ViewerWorkspace(c)),
  });
  const init = client.connect(transport).initializing;
  const initialize = JSON.parse(JSON.parse(envelopes[0]).params.message);
  transport.receive(
    JSON.stringify({ jsonrpc: "2.0", id: initialize.id, result: { capabilities: {} } }),
  );
  await init;
  const messages = () => envelopes.map((e) => JSON.parse(e).params.message as string);
  const settled = async () => {
    for (let i = 0; i < 200; i++) await new Promise((r) => setTimeout(r, 0));
  };
  return { client, workspace, envelopes, messages, settled };
}

const editor = (doc: Text) => ({ state: { doc }, plugin: () => null }) as unknown as EditorView;

/** Megabytes of text with what JSON escapes, and surrogate pairs all over. */
function bigDoc(): Text {
  const lines: string[] = [];
  for (let i = 0, size = 0; size < 3 * LARGE_MESSAGE_CHARS; i++) {
    lines.push(`const s${i} = "q\\"😀\t${"é".repeat(i % 7)}"; // 𝄞 ${i}`.repeat(40));
    size += lines[i].length + 1;
  }
  return Text.of(lines);
}

describe("ViewerLspClient opens a large document", () => {
  it("gives the server the exact whole text, in order with what follows", async () => {
    const s = await connected();
    const doc = bigDoc();
    s.workspace.openFile("file:///w/big.ts", "typescript", editor(doc));
    void s.client.request("textDocument/hover", {
      textDocument: { uri: "file:///w/big.ts" },
      position: { line: 0, character: 1 },
    });
    await s.settled();
    const [, , open, hover] = s.messages();
    // Byte for byte what the client itself would have written, in the envelope notify gives it.
    const whole = JSON.stringify({
      jsonrpc: "2.0",
      method: "textDocument/didOpen",
      params: {
        textDocument: {
          uri: "file:///w/big.ts",
          languageId: "typescript",
          text: doc.toString(),
          version: 0,
        },
      },
    });
    expect(open === whole).toBe(true);
    expect(
      s.envelopes[2] ===
        JSON.stringify({
          id: "",
          action: "lspSend",
          params: { sessionId: "ts_1", message: whole },
        }),
    ).toBe(true);
    expect(JSON.parse(hover).method).toBe("textDocument/hover");
  });

  it("opens a small document the client's own way", async () => {
    const s = await connected();
    s.workspace.openFile("file:///w/a.ts", "typescript", editor(Text.of(["let a = 1;"])));
    await Promise.resolve();
    await Promise.resolve();
    expect(JSON.parse(s.messages()[2]).params.textDocument.text).toBe("let a = 1;");
  });
});
