import DOMPurify, { type DOMPurify as Purifier } from "dompurify";
import { resolveImageSource } from "./links";
import { headingSlug } from "./slug";

/**
 * Elements a Markdown file may not bring into the page: besides script (always dropped), none of
 * these can run, submit, embed another document, restyle the page or redirect it.
 */
const FORBID_TAGS = [
  "style",
  "form",
  "iframe",
  "frame",
  "frameset",
  "object",
  "embed",
  "base",
  "meta",
  "link",
  "textarea",
  "select",
  "dialog",
  "template",
  "portal",
];
/** Attributes that submit, open other browsing contexts or trigger page actions. */
const FORBID_ATTR = [
  "action",
  "formaction",
  "target",
  "popover",
  "popovertarget",
  "popovertargetaction",
  "command",
  "commandfor",
  "srcdoc",
];
const DIRECT_SRC = /^(https?|data|blob):/i;

let purifier: Purifier | null = null;
/** The file being sanitised, for resolving the sources of its raw <img> elements. */
let currentPath = "";
let currentRawBase: string | undefined;

function instance(): Purifier {
  if (purifier) return purifier;
  const p = DOMPurify(window);
  p.addHook("uponSanitizeElement", (node, data) => {
    // The only form control that survives is a checkbox (task lists); it submits nowhere.
    if (data.tagName === "input" && (node as Element).getAttribute("type") !== "checkbox") {
      node.parentNode?.removeChild(node);
    }
  });
  p.addHook("uponSanitizeAttribute", (node, data) => {
    // Heading anchors are plain slugs (lower case, no punctuation): they cannot shadow the
    // page's globals, so they are kept even where they match a document property ("images").
    if (data.attrName === "id" && /^H[1-6]$/.test(node.nodeName)) {
      if (data.attrValue === headingSlug(data.attrValue)) data.forceKeepAttr = true;
    }
  });
  p.addHook("afterSanitizeAttributes", (node) => {
    if (node.nodeName !== "IMG") return;
    const img = node as HTMLImageElement;
    const src = img.getAttribute("src");
    const base = currentRawBase ?? window.__VIEWER_RAW_BASE__ ?? "";
    if (src !== null && !DIRECT_SRC.test(src.trim()) && !(base && src.startsWith(base))) {
      img.setAttribute("src", resolveImageSource(src, currentPath, currentRawBase));
    }
    img.setAttribute("loading", "lazy");
  });
  purifier = p;
  return p;
}

/**
 * Rendered Markdown made safe for the page: no scripts, event handlers, script URLs, forms,
 * frames or embedded documents; relative image sources of raw HTML resolved like Markdown ones.
 */
export function sanitizeHtml(html: string, mdPath: string, rawBase?: string): string {
  currentPath = mdPath;
  currentRawBase = rawBase;
  return instance().sanitize(html, { FORBID_TAGS, FORBID_ATTR });
}

/**
 * `sanitizeHtml` as nodes, ready to go into the page: the sanitised tree itself, without
 * writing it out as text and parsing it again.
 */
export function sanitizedNodes(html: string, mdPath: string, rawBase?: string): ChildNode[] {
  currentPath = mdPath;
  currentRawBase = rawBase;
  const fragment = instance().sanitize(html, {
    FORBID_TAGS,
    FORBID_ATTR,
    RETURN_DOM_FRAGMENT: true,
  });
  return fragment ? [...fragment.childNodes] : [];
}
