import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { readStreamedText, TEXT_LIMIT_BYTES } from "./streamed-text";

/** Answers each path with its bytes, written in pieces of 7 bytes (splitting characters). */
const bodies = new Map<string, Buffer>();
let server: Server;
let base = "";

beforeAll(async () => {
  server = createServer((req, res) => {
    const body = bodies.get(req.url ?? "");
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": "application/octet-stream" });
    for (let at = 0; at < body.length; at += at < 64 ? 7 : 1 << 20) {
      res.write(body.subarray(at, at + (at < 64 ? 7 : 1 << 20)));
    }
    res.end();
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

describe("readStreamedText", () => {
  const text = "\uFEFFconst é = '日本語 😀';\n".repeat(2000);
  const cases: Array<[string, Buffer, string, string | null]> = [
    ["well-formed, byte-order mark kept", Buffer.from(text), text.slice(0, 40), text],
    [
      "ill-formed bytes",
      Buffer.concat([Buffer.from("ok\n"), Buffer.from([0xff, 0x0a])]),
      "ok\n",
      null,
    ],
    ["changed since its start was read", Buffer.from(text), "other start\n", null],
    ["a zero byte early on", Buffer.from(`a\n\0${text}`), "a\n", null],
    ["over the text limit", Buffer.alloc(TEXT_LIMIT_BYTES + 1, 0x61), "a", null],
  ];

  it.each(cases)("%s", async (name, body, start, expected) => {
    const path = `/${encodeURIComponent(name)}`;
    bodies.set(path, body);
    const answer = await readStreamedText(base + path, start);
    if (expected === null) expect(answer).toBeNull();
    else expect(answer).toEqual({ content: expected, size: body.length });
  });

  it("gives nothing for a missing file or a server that is gone", async () => {
    expect(await readStreamedText(`${base}/missing`, "")).toBeNull();
    expect(await readStreamedText("http://127.0.0.1:1/none", "")).toBeNull();
  });
});
