import { describe, expect, it } from "vitest";
import { markdownToHtml, renderInParts } from "./render";

const RAW = "http://127.0.0.1:9/raw?path=";
const base = { path: "/p/docs/guide.md", copyLabel: "Copy", rawBase: RAW };

describe("rendering", () => {
  it("gives headings their slug as id, from the text without markup", () => {
    const html = markdownToHtml("# Getting **Started**\n\n## 安装 Guide\n", base);
    expect(html).toContain('<h1 id="getting-started">Getting <strong>Started</strong></h1>');
    expect(html).toContain('<h2 id="安装-guide">');
  });

  it("wraps fenced code with its language, a copy button and highlighting", () => {
    const code = 'const a = "<b>";';
    const html = markdownToHtml("```ts title\n" + code + "\n```\n", base);
    expect(html).toContain('<div class="md-code-wrap"><div class="md-code-actions">');
    expect(html).toContain('<span class="md-code-lang">ts</span>');
    expect(html).toContain(`data-copy-code="${encodeURIComponent(code)}"`);
    expect(html).toContain('<span class="hljs-keyword">const</span>');
    expect(html).not.toContain("<b>");
  });

  it("escapes code in languages it does not know", () => {
    const html = markdownToHtml("```brainfk\n<x>&\n```\n", base);
    expect(html).toContain("&lt;x&gt;&amp;");
    expect(html).not.toContain("hljs-");
  });

  it("numbers task checkboxes across the document, live only when asked", () => {
    const md = "- [ ] a\n- [x] b\n\n> - [ ] c\n";
    const still = markdownToHtml(md, base);
    expect(still.match(/disabled/g)).toHaveLength(3);
    const live = markdownToHtml(md, { ...base, liveTasks: true });
    expect(live).not.toContain("disabled");
    expect(
      [...live.matchAll(/data-task-ord="(\d)"( checked)?/g)].map((m) => m[1] + !!m[2]),
    ).toEqual(["0false", "1true", "2false"]);
  });

  it("resolves images against the file and loads web images directly", () => {
    const html = markdownToHtml('![Logo](../img/a.png "The logo") ![b](https://x.org/b.png)', base);
    expect(html).toContain(
      `<img src="${RAW}${encodeURIComponent("/p/img/a.png")}" alt="Logo" title="The logo" loading="lazy">`,
    );
    expect(html).toContain('<img src="https://x.org/b.png" alt="b" loading="lazy">');
  });

  it("renders GitHub tables and strikethrough, single line breaks as spaces", () => {
    const html = markdownToHtml("| a | b |\n|---|--:|\n| 1 | 2 |\n\none\ntwo ~~three~~\n", base);
    expect(html).toContain("<table>");
    expect(html).toContain('<td align="right">2</td>');
    expect(html).toContain("<p>one\ntwo <del>three</del></p>");
  });

  it("labels each top-level block with its source lines", () => {
    const md =
      "\r\n# Title\r\n\r\nPara one\r\nstill one\r\n\r\n```\r\ncode\r\n```\r\n\r\n[ref]: https://x.org\r\n- [ ] [task][ref]\r\n- [x] done\r\n\r\n\r\n| a |\r\n|---|\r\n| 1 |\r\n";
    const html = markdownToHtml(md, { ...base, sourceLines: true, liveTasks: true });
    const labels = [
      ...html.matchAll(/<(\w+) data-source-line="(\d+)" data-source-end-line="(\d+)"/g),
    ].map((m) => `${m[1]}:${m[2]}-${m[3]}`);
    expect(labels).toEqual(["h1:2-2", "p:4-5", "div:7-9", "ul:12-13", "table:16-18"]);
    expect(html).toContain('<a href="https://x.org">task</a>');
    expect(html).toContain('data-task-ord="1" checked');
  });
});

describe("rendering a long text in parts", () => {
  const opts = { ...base, sourceLines: true, liveTasks: true };

  it.each([
    ["cuts only at headings after a blank line, outside fences", 5, 3],
    ["keeps a short text whole", 1e6, 1],
    ["cuts at every heading it may", 0, 3],
  ])("shows what the whole render shows: %s", (_name, size, count) => {
    const md =
      "# A\r\n\r\nSee [the site][site].\r\n\r\n- [ ] one\r\n\r\n- [x] two\r\n\r\n```\r\ncode\r\n\r\n# not a heading\r\n```\r\n\r\n" +
      "## B\r\n\r\n- [ ] three\r\n\r\n<!-- note -->\r\n\r\n### C\r\n\r\n| a |\r\n|---|\r\n| 1 |\r\n\r\n[site]: https://x.org\r\n";
    const shown: string[] = [];
    for (const step of renderInParts(md, opts, { first: size, rest: size }))
      if (step) shown[step.index] = step.html;
    expect(shown.join("\n")).toBe(markdownToHtml(md, opts));
    expect(shown).toHaveLength(count);
  });

  it.each([
    [
      "a <details> block",
      "<details>\n<summary>More</summary>\n\n# Inside\n\ntext\n\n</details>",
      2,
    ],
    ["a comment", "<!--\n\n# Hidden\n\n-->", 2],
    ["a <pre> block", "<pre>\n\n# Kept\n\n</pre>", 2],
    ["a nested <div>", "<div>\n<div>\n\n# A\n\n</div>\n\n# B\n\n</div>", 2],
    ["a <div> left open", "<div>\n\n# A", 1],
  ])("never ends a part inside %s", (_name, html, count) => {
    const md = `${html}\n\n# After\n\nlast\n`;
    const shown: string[] = [];
    for (const step of renderInParts(md, opts, { first: 0, rest: 0 }))
      if (step) shown[step.index] = step.html;
    expect(shown.join("\n")).toBe(markdownToHtml(md, opts));
    // Every heading that may start a part does: only the one after the HTML is left.
    expect(shown).toHaveLength(count);
  });

  it("shows the first part first, and again once links further down resolve it", () => {
    const md = "# A\n\n[x][site]\n\n## B\n\ntext\n\n[site]: https://x.org\n";
    const order: Array<[number, boolean]> = [];
    for (const step of renderInParts(md, opts, { first: 1, rest: 1 }))
      if (step) order.push([step.index, step.html.includes("https://x.org")]);
    expect(order).toEqual([
      [0, false],
      [0, true],
      [1, false],
    ]);
  });
});
