import { rawFileUrl } from "../platform";
import { parentDir } from "../common/paths";
import { headingSlug } from "./slug";

/** What a link in a Markdown file leads to. */
export type MarkdownTarget =
  | { kind: "anchor"; slug: string }
  | { kind: "external"; url: string }
  | { kind: "file"; path: string };

const DIRECT_IMAGE = /^(https?|data):/i;
const EXTERNAL_LINK = /^(https?|mailto):/i;
/** Any other URL scheme (two letters or more, so that a drive letter is not one). */
const OTHER_SCHEME = /^[a-z][a-z0-9+.-]+:/i;

function decodeOrRaw(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The part before any "#" or "?". */
function withoutSuffix(ref: string): string {
  const cut = ref.search(/[#?]/);
  return cut < 0 ? ref : ref.slice(0, cut);
}

/**
 * A relative reference resolved against a folder: empty and "." segments are skipped and ".."
 * drops one folder, but never the last one, so a link cannot climb to the file system's root.
 */
export function resolveAgainst(dir: string, ref: string): string {
  const lead = dir.startsWith("/") ? "/" : "";
  const parts = dir.split("/").filter((s) => s !== "" && s !== ".");
  for (const seg of ref.split("/")) {
    if (seg === "" || seg === ".") continue;
    if (seg === "..") {
      if (parts.length > 1) parts.pop();
      continue;
    }
    parts.push(seg);
  }
  return lead + parts.join("/");
}

/** The path a project reference in the Markdown file at `mdPath` names. */
function projectPath(ref: string, mdPath: string, decode: boolean): string {
  const bare = withoutSuffix(ref);
  const text = decode ? decodeOrRaw(bare) : bare;
  return text.startsWith("/") ? text : resolveAgainst(parentDir(mdPath), text);
}

/**
 * The URL an image source loads from: web and data URLs as they are, anything else as a project
 * file relative to the Markdown file, through the host's raw-file route.
 */
export function resolveImageSource(src: string, mdPath: string, rawBase?: string): string {
  const trimmed = src.trim();
  if (DIRECT_IMAGE.test(trimmed)) return trimmed;
  return rawFileUrl(projectPath(trimmed, mdPath, true), rawBase);
}

/**
 * Where a link leads: an in-page heading, an outside address opened by the system, or a project
 * file. Other schemes (javascript:, file: and the like) lead nowhere: a Markdown file is outside
 * input and must not steer the page.
 */
export function linkTarget(href: string, mdPath: string): MarkdownTarget | null {
  const ref = href.trim();
  if (ref === "") return null;
  if (ref.startsWith("#")) return { kind: "anchor", slug: headingSlug(decodeOrRaw(ref.slice(1))) };
  if (EXTERNAL_LINK.test(ref)) return { kind: "external", url: ref };
  if (OTHER_SCHEME.test(ref)) return null;
  if (withoutSuffix(ref) === "") return null;
  return { kind: "file", path: projectPath(ref, mdPath, !ref.startsWith("/")) };
}
