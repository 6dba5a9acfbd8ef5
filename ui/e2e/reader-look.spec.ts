// Screenshots of the reader in both themes, for looking at: tabs with a suffix and an unsaved
// edit, highlighted code with the find bar, the content search pane, and an image.
import { crc32, deflateSync } from "node:zlib";
import { afterEach, describe, it } from "vitest";
import {
  expectEqual,
  openProject,
  row,
  screenshot,
  waitForEditor,
  type ReaderSession,
} from "./reader-support";

/** A small RGBA picture: a colour ramp with see-through checks, to show the checkerboard. */
function rampPng(width: number, height: number): Buffer {
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    const at = y * (width * 4 + 1);
    for (let x = 0; x < width; x++) {
      const px = at + 1 + x * 4;
      rows[px] = Math.round((x / width) * 255);
      rows[px + 1] = Math.round((y / height) * 255);
      rows[px + 2] = 200;
      rows[px + 3] = (Math.floor(x / 8) + Math.floor(y / 8)) % 2 ? 255 : 70;
    }
  }
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const FILES = {
  "README.md": "# Sample\n\nA project to look at.\n",
  "src/app.ts": [
    'import { render } from "./view";',
    "",
    "/** Starts the app. */",
    "export async function start(options: { debug: boolean }): Promise<number> {",
    "  const answer = 42; // the answer",
    '  render(document.getElementById("root"), { answer, label: `Ready: ${options.debug}` });',
    "  return answer * 2.5;",
    "}",
    "",
  ].join("\n"),
  "src/index.ts": 'export * from "./app";\n',
  "lib/index.ts": 'export * from "../src";\n',
  "scripts/player.gd":
    'extends Node2D\n\n@export var speed := 300.0\n\nfunc _ready() -> void:\n\tprint("ready")\n',
  "ramp.png": rampPng(96, 64),
};

let s: ReaderSession | null = null;
afterEach(async () => {
  const errors = s?.pageErrors.map(String) ?? [];
  await s?.stop();
  s = null;
  expectEqual(errors, [], "page errors");
});

describe.each(["light", "dark"] as const)("the reader in the %s theme", (scheme) => {
  it("draws tabs, code, the find bar and the search pane", async () => {
    s = await openProject(FILES, scheme);
    const { page } = s;
    await row(s, "src").click();
    await row(s, "lib").click();
    await row(s, "scripts").click();
    await row(s, "src/index.ts").dblclick();
    await row(s, "lib/index.ts").dblclick();
    await row(s, "scripts/player.gd").dblclick();
    await waitForEditor(page, "player.gd");
    await page.locator(".code-view .cm-content").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("# edited");
    await row(s, "src/app.ts").click();
    await waitForEditor(page, "app.ts");
    await page.keyboard.press("Control+f");
    await page.keyboard.type("answer");
    await page.locator(".find-bar-count").waitFor();
    await screenshot(page, `reader-code-${scheme}`);

    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+Shift+f");
    await page.locator(".search-field-input").fill("export");
    await page.locator(".search-row").first().waitFor();
    await page.locator(".search-row").first().click();
    await screenshot(page, `reader-search-${scheme}`);

    await row(s, "ramp.png").click();
    await page.locator(".image-view-img").waitFor();
    await page.keyboard.press("Control+=");
    await screenshot(page, `reader-image-${scheme}`);
  });
});
