import { yamlLanguage } from "@codemirror/lang-yaml";
import { parseMixed } from "@lezer/common";
import { tags } from "@lezer/highlight";
import type { BlockContext, Line, MarkdownConfig } from "@lezer/markdown";

const DASHES = "---";

/**
 * YAML front matter as a block of the Markdown grammar: a "---" first line, YAML up to the next
 * "---" line (or the end), read with the YAML grammar. Being a Markdown block, an edit anywhere
 * else reparses only the blocks around it, where a grammar wrapped around the whole document
 * would go over the document again at every keystroke. A "---" line with nothing after it is a
 * rule.
 */
export const markdownFrontmatter: MarkdownConfig = {
  defineNodes: [
    { name: "Frontmatter", block: true },
    { name: "DashLine", style: tags.meta },
    "FrontmatterContent",
  ],
  parseBlock: [
    {
      name: "Frontmatter",
      before: "HorizontalRule",
      parse(cx: BlockContext, line: Line): boolean {
        if (cx.lineStart !== 0 || line.text !== DASHES) return false;
        // Nodes reach the start of the next line, the line break included.
        const more = cx.nextLine();
        const contentFrom = cx.lineStart;
        if (!more || (line.text.length === 0 && !cx.nextLine())) {
          cx.addElement(cx.elt("HorizontalRule", 0, DASHES.length));
          return true;
        }
        const children = [cx.elt("DashLine", 0, contentFrom)];
        let contentTo = -1;
        do {
          if (line.text === DASHES) {
            contentTo = cx.lineStart;
            break;
          }
        } while (cx.nextLine());
        if (contentTo < 0) {
          children.push(cx.elt("FrontmatterContent", contentFrom, cx.lineStart));
        } else {
          children.push(cx.elt("FrontmatterContent", contentFrom, contentTo));
          cx.nextLine();
          children.push(cx.elt("DashLine", contentTo, cx.lineStart));
        }
        cx.addElement(cx.elt("Frontmatter", 0, cx.lineStart, children));
        return true;
      },
    },
  ],
  wrap: parseMixed((node) =>
    node.type.name === "FrontmatterContent" ? { parser: yamlLanguage.parser } : null,
  ),
};
