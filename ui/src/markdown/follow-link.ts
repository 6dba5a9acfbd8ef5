import { linkTarget } from "./links";

/** Where the Markdown views send the links a reader follows. */
export interface LinkRoutes {
  /** An address for the system's browser or mail program (`openExternal`). */
  openExternal(url: string): void;
  /** A project file, opened as a preview tab. */
  openFile(path: string): void;
}

/** Follows a link of the Markdown file at `mdPath`; in-page anchors go to `toAnchor`. */
export function followLink(
  href: string,
  mdPath: string,
  routes: LinkRoutes,
  toAnchor: (slug: string) => void,
): void {
  const target = linkTarget(href, mdPath);
  if (!target) return;
  if (target.kind === "anchor") toAnchor(target.slug);
  else if (target.kind === "external") routes.openExternal(target.url);
  else routes.openFile(target.path);
}
