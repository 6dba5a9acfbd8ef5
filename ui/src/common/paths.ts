/** Path helpers for the "/"-separated absolute paths the host sends. */

export function baseName(path: string): string {
  const cut = path.lastIndexOf("/");
  return cut < 0 ? path : path.slice(cut + 1);
}

/** The folder holding a path; "" for a bare name. */
export function parentDir(path: string): string {
  const cut = path.lastIndexOf("/");
  if (cut < 0) return "";
  return cut === 0 ? "/" : path.slice(0, cut);
}

/** True when path is dir itself or lies below it. */
export function isAtOrUnder(path: string, dir: string): boolean {
  if (path === dir) return true;
  const prefix = dir.endsWith("/") ? dir : `${dir}/`;
  return path.startsWith(prefix);
}

/** The path relative to the root, or the path itself when it lies outside. */
export function relativeTo(root: string | null, path: string): string {
  if (!root) return path;
  const prefix = root.endsWith("/") ? root : `${root}/`;
  return path.startsWith(prefix) ? path.slice(prefix.length) : path;
}

/** Every folder between the root (excluded) and the path (excluded), outermost first. */
export function ancestorsBelowRoot(root: string, path: string): string[] {
  const rel = relativeTo(root, path);
  if (rel === path) return [];
  const parts = rel.split("/");
  const out: string[] = [];
  let acc = root.endsWith("/") ? root.slice(0, -1) : root;
  for (let i = 0; i < parts.length - 1; i++) {
    acc = `${acc}/${parts[i]}`;
    out.push(acc);
  }
  return out;
}

export const HELP_PREFIX = "viewer://";

export function isHelpPath(path: string): boolean {
  return path.startsWith(HELP_PREFIX);
}
