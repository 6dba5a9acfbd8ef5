import { Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { jsonSlices, jsonWithSlices, TEXT_SLOT } from "./json-slices";

/** Texts whose escaping could go wrong at a slice's edge, cut into slices of 7 characters. */
const TEXTS: Array<[string, string]> = [
  ["empty", ""],
  ["quotes, backslashes and controls", 'a "b" \\c\td\u0001\u001f\u007f/'.repeat(5)],
  ["surrogate pairs on every edge", "ab😀é𝄞x".repeat(9)],
  ["a pair at the very end", "123456😀"],
  ["lone surrogates", "a\ud800b\udc00c\ud83d".repeat(4)],
  ["line and paragraph separators", "x\u2028y\u2029z\n".repeat(6)],
  ["lines", "line one\nline two\n\n  indented\n".repeat(4)],
];

const message = (text: string) => ({
  jsonrpc: "2.0",
  method: "textDocument/didOpen",
  params: { textDocument: { uri: "file:///w/a%20b.ts", languageId: "ts", text, version: 3 } },
});

describe("jsonSlices", () => {
  it.each(TEXTS)("joins to the JSON of the whole text: %s", (_name, raw) => {
    const doc = Text.of(raw.split("\n"));
    const slices = [...jsonSlices(message(TEXT_SLOT), doc, 7)];
    expect(slices.join("")).toBe(JSON.stringify(message(doc.toString())));
    // The text's own slices stay small: the work of each is bounded.
    for (const slice of slices.slice(1, -1)) expect(slice.length).toBeLessThanOrEqual(7 * 6);
  });

  it("reads the text only as slices are asked for", () => {
    const doc = Text.of(["x".repeat(100)]);
    let read = 0;
    const counting = Object.create(doc, {
      sliceString: {
        value: (from: number, to: number) => {
          read += to - from;
          return doc.sliceString(from, to);
        },
      },
    }) as Text;
    const slices = jsonSlices(message(TEXT_SLOT), counting, 10);
    slices.next();
    slices.next();
    expect(read).toBe(10);
  });

  it("refuses a value without the slot", () => {
    expect(() => [...jsonSlices({ a: 1 }, Text.of(["x"]))]).toThrow();
  });
});

describe("jsonWithSlices", () => {
  it.each(TEXTS)("writes the envelope the whole message would get: %s", async (_name, raw) => {
    const doc = Text.of(raw.split("\n"));
    const inner = [...jsonSlices(message(TEXT_SLOT), doc, 5)];
    const params = { sessionId: "ts_1", message: TEXT_SLOT };
    // A budget of nothing: every slice in a task of its own.
    const envelope = await jsonWithSlices({ id: "", action: "lspSend", params }, inner, -1);
    const whole = JSON.stringify(message(doc.toString()));
    expect(envelope).toBe(
      JSON.stringify({ id: "", action: "lspSend", params: { sessionId: "ts_1", message: whole } }),
    );
  });

  it("gives the page a turn between slices once a task has run its budget", async () => {
    let clock = 0;
    let turns = 0;
    const timer = setInterval(() => turns++, 0);
    function* slow() {
      for (let i = 0; i < 4; i++) {
        clock += 5;
        yield "ab";
      }
    }
    const out = await jsonWithSlices({ s: TEXT_SLOT }, slow(), 8, () => clock);
    clearInterval(timer);
    expect(out).toBe('{"s":"abababab"}');
    expect(turns).toBeGreaterThan(0);
  });

  it("sends nothing when the slices fail", async () => {
    function* failing() {
      yield "a";
      throw new Error("ended");
    }
    await expect(jsonWithSlices({ s: TEXT_SLOT }, failing(), -1)).rejects.toThrow("ended");
  });
});
