const DRIVE = /^[A-Za-z]:/;

/** The path with "/" separators and an upper-case drive letter. */
function normalized(path: string): string {
  const slashed = path.replace(/\\/g, "/");
  return DRIVE.test(slashed) ? slashed[0].toUpperCase() + slashed.slice(1) : slashed;
}

/** The file URI of a path, each segment encoded. */
export function fileUriOf(path: string): string {
  const p = normalized(path);
  if (DRIVE.test(p)) {
    const [drive, ...rest] = p.split("/");
    return `file:///${drive}/${rest.map(encodeURIComponent).join("/")}`;
  }
  const absolute = p.startsWith("/") ? p : `/${p}`;
  return `file://${absolute.split("/").map(encodeURIComponent).join("/")}`;
}

/** The path a file URI names; null for other schemes or broken encoding. */
export function pathOfFileUri(uri: string): string | null {
  if (!uri.startsWith("file://")) return null;
  let rest = uri.slice("file://".length);
  const slash = rest.indexOf("/");
  // A host part other than empty or localhost is not a local file.
  const authority = slash < 0 ? rest : rest.slice(0, slash);
  if (authority !== "" && authority.toLowerCase() !== "localhost") return null;
  rest = slash < 0 ? "/" : rest.slice(slash);
  let path: string;
  try {
    path = decodeURIComponent(rest);
  } catch {
    return null;
  }
  if (/^\/[A-Za-z]:/.test(path)) path = path.slice(1);
  return normalized(path);
}

/** The workspace folder of a project root, as servers expect it. */
export function workspaceFolderOf(root: string): { uri: string; name: string } {
  const trimmed = normalized(root).replace(/\/+$/, "");
  const name = trimmed.slice(trimmed.lastIndexOf("/") + 1);
  return { uri: fileUriOf(root), name: name && !DRIVE.test(name) ? name : "project" };
}
