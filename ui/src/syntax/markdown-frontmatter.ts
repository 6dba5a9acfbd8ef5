import { yamlLanguage } from "@codemirror/lang-yaml";
import { tags } from "@lezer/highlight";
import type { BlockContext, Line, MarkdownConfig } from "@lezer/markdown";

const DASHES = "---";

function rule(cx: BlockContext): boolean {
  cx.addElement(cx.elt("HorizontalRule", 0, DASHES.length));
  return true;
}

/**
 * YAML front matter as a block of the Markdown grammar: a "---" first line, YAML up to the next
 * "---" line (or the end), read with the YAML grammar into the block. Being a Markdown block, an
 * edit anywhere else reparses only the blocks around it, where a grammar wrapped around the
 * whole document would go over the document again at every keystroke; and the YAML tree goes in
 * whole, since a mixed-language pass would walk the whole document's tree at every keystroke too.
 * A "---" line with nothing after it is a rule.
 */
export const markdownFrontmatter: MarkdownConfig = {
  defineNodes: [
    { name: "Frontmatter", block: true },
    { name: "DashLine", style: tags.meta },
  ],
  parseBlock: [
    {
      name: "Frontmatter",
      before: "HorizontalRule",
      parse(cx: BlockContext, line: Line): boolean {
        if (cx.lineStart !== 0 || line.text !== DASHES) return false;
        // Nodes reach the start of the next line, the line break included.
        if (!cx.nextLine()) return rule(cx);
        const contentFrom = cx.lineStart;
        const lines: string[] = [];
        if (line.text.length === 0) {
          if (!cx.nextLine()) return rule(cx);
          lines.push("");
        }
        let closed = false;
        do {
          if (line.text === DASHES) {
            closed = true;
            break;
          }
          lines.push(line.text);
        } while (cx.nextLine());
        const yaml = lines.join("\n") + (closed && lines.length > 0 ? "\n" : "");
        const children = [
          cx.elt("DashLine", 0, contentFrom),
          cx.elt(yamlLanguage.parser.parse(yaml), contentFrom),
        ];
        if (closed) {
          const closeFrom = cx.lineStart;
          cx.nextLine();
          children.push(cx.elt("DashLine", closeFrom, cx.lineStart));
        }
        cx.addElement(cx.elt("Frontmatter", 0, cx.lineStart, children));
        return true;
      },
    },
  ],
};
