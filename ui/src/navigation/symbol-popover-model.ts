import { parentDir, relativeTo } from "../common/paths";

/** Items a popover lists at most. */
export const POPOVER_MAX_ITEMS = 40;
/** Where a popover goes when the word's place on screen is unknown. */
export const UNKNOWN_ANCHOR: Anchor = { x: 320, top: 160, bottom: 180 };

export interface Anchor {
  x: number;
  top: number;
  bottom: number;
}

export interface PopoverItem {
  path: string;
  fileName: string;
  relativeDir: string;
  /** 1-based. */
  line: number;
  character: number;
  lineText: string;
  isDefinition: boolean;
}

export interface PopoverState {
  symbol: string;
  header: string;
  /** A line under the header saying how the places were found, when that is not the norm. */
  note?: string;
  anchor: Anchor;
  from: { path: string; line: number; character: number };
  items: PopoverItem[];
  selected: number;
}

/**
 * The folder an item shows: inside the root, or for installed packages the part after the last
 * "/node_modules/" (or "node_modules" itself for a file right inside it).
 */
export function relativeDirOf(root: string | null, path: string): string {
  const marker = "/node_modules/";
  const at = path.lastIndexOf(marker);
  if (at >= 0) {
    const inside = parentDir(path.slice(at + marker.length - 1));
    return inside === "/" || inside === "" ? "node_modules" : inside.replace(/^\//, "");
  }
  const dir = parentDir(path);
  if (!root) return dir;
  return dir === root || `${dir}/` === root ? "" : relativeTo(root, dir);
}

/** Labels for the rows: the file name, with its folder when two listed paths share the name. */
export function rowLabels(items: readonly PopoverItem[]): string[] {
  const pathsByName = new Map<string, Set<string>>();
  for (const i of items) {
    const set = pathsByName.get(i.fileName) ?? new Set<string>();
    set.add(i.path);
    pathsByName.set(i.fileName, set);
  }
  return items.map((i) =>
    (pathsByName.get(i.fileName)?.size ?? 0) > 1 && i.relativeDir
      ? `${i.relativeDir}/${i.fileName}`
      : i.fileName,
  );
}

/** Width of the popover plus its margin from the window's right edge. */
const POPOVER_SPAN = 436;
const EDGE = 16;
const ROOM = 260;
const GAP = 4;

/** Where the popover's box goes: below the word unless only the space above fits it. */
export function placePopover(
  anchor: Anchor,
  win: { width: number; height: number },
): { left: number; top?: number; bottom?: number } {
  const left = Math.max(EDGE, Math.min(anchor.x, win.width - POPOVER_SPAN));
  const below = win.height - anchor.bottom;
  if (below < ROOM && anchor.top > ROOM) return { left, bottom: win.height - anchor.top + GAP };
  return { left, top: anchor.bottom + GAP };
}
