import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { languageForFileName } from "./languages";

/** The Markdown file's outline: front matter and its parts, the top-level blocks, YAML pairs. */
function outline(doc: string): string[] {
  const state = EditorState.create({ doc, extensions: [languageForFileName("notes.md")] });
  const names = new Set(["Frontmatter", "DashLine", "Pair", "HorizontalRule", "ATXHeading1"]);
  const out: string[] = [];
  ensureSyntaxTree(state, doc.length, 5000)!.iterate({
    enter: (n) => {
      if (names.has(n.name) || n.name.startsWith("Setext") || n.name === "Paragraph")
        out.push(`${n.name} ${n.from}-${n.to}`);
    },
  });
  return out;
}

describe("front matter in Markdown", () => {
  it.each([
    [
      "YAML between dash lines at the start, then Markdown",
      "---\na: 1\n---\n# H\n",
      ["Frontmatter 0-13", "DashLine 0-4", "Pair 4-8", "DashLine 9-13", "ATXHeading1 13-16"],
    ],
    ["left open: YAML to the end", "---\na: 1\n", ["Frontmatter 0-9", "DashLine 0-4", "Pair 4-8"]],
    [
      "closed at the end of the text",
      "---\n---",
      ["Frontmatter 0-7", "DashLine 0-4", "DashLine 4-7"],
    ],
    ["a dash line alone is a rule", "---\n", ["HorizontalRule 0-3"]],
    [
      "dashes with a trailing space are not front matter",
      "--- \na\n",
      ["HorizontalRule 0-4", "Paragraph 5-6"],
    ],
    [
      "not after the first line",
      "x\n\n---\na: 1\n---\n",
      ["Paragraph 0-1", "HorizontalRule 3-6", "SetextHeading2 7-15"],
    ],
  ])("%s", (_name, doc, expected) => {
    expect(outline(doc)).toEqual(expected);
  });

  it("stays put while the text after it is edited", () => {
    const doc = "---\ntitle: x\n---\n\n# Title\n\nText.\n";
    let state = EditorState.create({ doc, extensions: [languageForFileName("notes.md")] });
    ensureSyntaxTree(state, doc.length, 5000);
    state = state.update({ changes: { from: doc.length, insert: "More text.\n" } }).state;
    const tree = ensureSyntaxTree(state, state.doc.length, 5000)!;
    const front = tree.topNode.getChild("Frontmatter");
    expect([front?.from, front?.to, front?.getChildren("DashLine").length]).toEqual([0, 17, 2]);
  });
});
