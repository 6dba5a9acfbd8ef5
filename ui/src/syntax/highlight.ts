import { syntaxHighlighting } from "@codemirror/language";
import { tagHighlighter, tags as t } from "@lezer/highlight";

/**
 * Highlighting by class only: the colours of the "tok-*" classes come from the theme's syntax
 * tokens, so the code view follows light and dark without rebuilding editors. More specific
 * tags win, which is how function and type names escape the plain variable colour.
 */
const codeRules = [
  {
    tag: [
      t.keyword,
      t.modifier,
      t.operatorKeyword,
      t.controlKeyword,
      t.definitionKeyword,
      t.moduleKeyword,
    ],
    class: "tok-keyword",
  },
  { tag: [t.atom, t.bool, t.null, t.self, t.meta, t.annotation], class: "tok-keyword" },
  {
    tag: [
      t.string,
      t.special(t.string),
      t.character,
      t.regexp,
      t.escape,
      t.attributeValue,
      t.docString,
    ],
    class: "tok-string",
  },
  { tag: [t.number, t.integer, t.float, t.unit, t.color], class: "tok-number" },
  {
    tag: [
      t.function(t.variableName),
      t.function(t.propertyName),
      t.function(t.definition(t.variableName)),
      t.function(t.standard(t.variableName)),
      t.macroName,
    ],
    class: "tok-function",
  },
  {
    tag: [t.typeName, t.className, t.namespace, t.tagName, t.standard(t.typeName)],
    class: "tok-type",
  },
  { tag: [t.propertyName, t.attributeName, t.labelName], class: "tok-property" },
  { tag: [t.punctuation, t.operator, t.bracket, t.separator, t.derefOperator], class: "tok-punct" },
  { tag: [t.comment, t.lineComment, t.blockComment, t.docComment], class: "tok-comment" },
];

/** Markdown's own two, which the live preview leaves to its decorations. */
const markdownRules = [
  {
    tag: [t.heading, t.heading1, t.heading2, t.heading3, t.heading4, t.heading5, t.heading6],
    class: "tok-md-heading",
  },
  { tag: [t.link, t.url], class: "tok-md-link" },
];

export const tokenClasses = tagHighlighter([...codeRules, ...markdownRules]);

export const tokenHighlighting = syntaxHighlighting(tokenClasses);

/** The code classes without Markdown's heading and link colours. */
export const proseHighlighting = syntaxHighlighting(tagHighlighter(codeRules));
