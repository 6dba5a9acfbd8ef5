import { describe, expect, it } from "vitest";
import { linkTarget, resolveAgainst, resolveImageSource } from "./links";
import { headingLineBySlug, headingSlug } from "./slug";
import { buildSourceLineMap, lineToY, yToLine } from "./source-line-map";
import { markdownView, toggledReaderSource, toggledSplit } from "./markdown-mode";
import { ratioAt } from "./split-sync";
import { toggleTask } from "./task-toggle";

const RAW = "http://127.0.0.1:9/__viewer_raw?t=k&path=";
const raw = (path: string) => RAW + encodeURIComponent(path);

describe("heading slugs", () => {
  it.each([
    ["Getting Started", "getting-started"],
    ["  Install & Run  ", "install-run"],
    ["API <code>v2</code> (beta)", "api-v2-beta"],
    ["安装 Guide 指南", "安装-guide-指南"],
    ["snake_case-and-dash", "snake_case-and-dash"],
    ["Tabs\tand   spaces", "tabsand-spaces"],
    ["!!!", ""],
  ])("%j becomes %j", (text, slug) => {
    expect(headingSlug(text)).toBe(slug);
  });

  it("is stable on its own output", () => {
    for (const text of ["Getting Started", "安装 Guide", "a -- b"]) {
      expect(headingSlug(headingSlug(text))).toBe(headingSlug(text));
    }
  });
});

describe("image sources", () => {
  const md = "/home/u/proj/docs/guide/intro.md";
  it.each([
    ["../img/a.png", raw("/home/u/proj/docs/img/a.png")],
    ["./shots/b%20c.png?raw=1#x", raw("/home/u/proj/docs/guide/shots/b c.png")],
    ["bad%E0.png", raw("/home/u/proj/docs/guide/bad%E0.png")],
    ["/srv/logo.png", raw("/srv/logo.png")],
    ["../../../../../../etc/x.png", raw("/home/etc/x.png")],
    [" https://example.com/a.png ", "https://example.com/a.png"],
    ["HTTP://example.com/a.png", "HTTP://example.com/a.png"],
    ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
  ])("%j loads from %j", (src, url) => {
    expect(resolveImageSource(src, md, RAW)).toBe(url);
  });

  it("never climbs above the first folder", () => {
    expect(resolveAgainst("/a/b", "../../../c")).toBe("/a/c");
    expect(resolveAgainst("/a", "././/b/../c")).toBe("/a/c");
  });
});

describe("link targets", () => {
  const md = "/p/docs/README.md";
  it.each([
    ["#Getting%20Started", { kind: "anchor", slug: "getting-started" }],
    ["#usage", { kind: "anchor", slug: "usage" }],
    ["https://example.com/x?y#z", { kind: "external", url: "https://example.com/x?y#z" }],
    ["MAILTO:me@example.com", { kind: "external", url: "MAILTO:me@example.com" }],
    ["../CHANGELOG.md#v2", { kind: "file", path: "/p/CHANGELOG.md" }],
    ["guide%20one.md", { kind: "file", path: "/p/docs/guide one.md" }],
    ["/p/a%20b.md", { kind: "file", path: "/p/a%20b.md" }],
    ["javascript:alert(1)", null],
    ["JavaScript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["?q=1", null],
    ["  ", null],
  ])("%j leads to %j", (href, target) => {
    expect(linkTarget(href, md)).toEqual(target);
  });
});

describe("toggling a task", () => {
  const doc = [
    "# Plan",
    "- [ ] first",
    "```md",
    "- [ ] inside a fence",
    "```",
    "~~~~",
    "- [x] tilde fence, closed only by four or more",
    "~~~",
    "- [ ] still fenced",
    "~~~~~",
    "> - [x] quoted second",
    "1. [ ] numbered third",
    "  * [X] nested fourth",
    "- [] not a task",
    "- [ ]no space is not a task",
  ].join("\n");

  it.each([
    [0, 1, "- [x] first"],
    [1, 10, "> - [ ] quoted second"],
    [2, 11, "1. [x] numbered third"],
    [3, 12, "  * [ ] nested fourth"],
  ])("flips task %i on line index %i only", (ordinal, index, expected) => {
    const out = toggleTask(doc, ordinal)!;
    const lines = out.split("\n");
    const before = doc.split("\n");
    expect(lines[index]).toBe(expected);
    expect(lines.filter((l, i) => l !== before[i])).toHaveLength(1);
  });

  it("answers null past the last task", () => {
    expect(toggleTask(doc, 4)).toBeNull();
  });
});

describe("source-line map", () => {
  it("maps blocks in order, skipping ones that would go back up", () => {
    const map = buildSourceLineMap(
      [
        { start: 1, end: 1, top: 0, bottom: 40 },
        { start: 3, end: 6, top: 60, bottom: 160 },
        { start: 2, end: 2, top: 170, bottom: 180 },
        { start: 8, end: 7, top: 200, bottom: 220 },
      ],
      10,
      500,
    );
    expect(map).toEqual([
      { line: 1, y: 0 },
      { line: 1, y: 0 },
      { line: 2, y: 40 },
      { line: 3, y: 60 },
      { line: 7, y: 160 },
      { line: 8, y: 200 },
      { line: 9, y: 220 },
      { line: 11, y: 500 },
    ]);
  });

  it("interpolates both ways", () => {
    const map = buildSourceLineMap([{ start: 3, end: 6, top: 100, bottom: 300 }], 10, 600);
    expect(lineToY(map, 5)).toBe(200);
    expect(yToLine(map, 200)).toBe(5);
    expect(lineToY(map, 2)).toBe(50);
    expect(yToLine(map, 10_000)).toBe(11);
    expect(lineToY(map, 0)).toBe(0);
  });
});

describe("finding a heading by its slug", () => {
  const doc = "intro\n#nospace\n    # indented code\n   ## Getting **Started** ##\n# Usage\n";
  it.each([
    ["getting-started", 4],
    ["usage", 5],
    ["nospace", null],
    ["indented-code", null],
  ])("%j is on line %j", (slug, line) => {
    expect(headingLineBySlug(doc, slug)).toBe(line);
  });
});

describe("the split's sash", () => {
  it.each([
    [100, 28],
    [300, 30],
    [512.34, 51.2],
    [999, 72],
    [-50, 28],
  ])("a pointer at x=%d of a 1000 px split sets %d %%", (x, ratio) => {
    expect(ratioAt(x, 0, 1000)).toBe(ratio);
  });
});

describe("what shows a Markdown file", () => {
  it.each([
    ["preview", false, "live"],
    ["preview", true, "code"],
    ["split", false, "split"],
    ["split", true, "split"],
    ["source", false, "code"],
    ["source", true, "code"],
  ] as const)("%s with a tour step here: %s", (mode, stepHere, view) => {
    expect(markdownView(mode, stepHere)).toBe(view);
  });

  it("toggles between reader and source, and in and out of the split", () => {
    expect([toggledReaderSource("split"), toggledReaderSource("source")]).toEqual([
      "source",
      "preview",
    ]);
    expect([toggledSplit("source"), toggledSplit("split")]).toEqual(["split", "preview"]);
  });
});
