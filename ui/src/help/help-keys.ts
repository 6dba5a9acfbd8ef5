import type { KeyInput } from "../shell/keymap";

export type HelpPage = "shortcuts" | "mcp";

export type HelpKeyOutcome =
  { type: "filter"; filter: string } | { type: "close" } | { type: "copy" } | null;

/**
 * Keys while a help page is shown (the caller skips them while a field has the focus):
 * Escape clears the shortcut filter or closes the page; on the shortcut page plain typing edits
 * the filter; on the guide Ctrl+C without a selection copies the prompt. null: not taken.
 */
export function helpPageKey(
  page: HelpPage,
  key: KeyInput,
  filter: string,
  hasSelection: boolean,
): HelpKeyOutcome {
  if (key.key === "Escape") {
    return page === "shortcuts" && filter !== ""
      ? { type: "filter", filter: "" }
      : { type: "close" };
  }
  if (page === "mcp") {
    const ctrlOnly = key.ctrlKey && !key.metaKey && !key.altKey && !key.shiftKey;
    return ctrlOnly && key.key.toLowerCase() === "c" && !hasSelection ? { type: "copy" } : null;
  }
  if (key.ctrlKey || key.metaKey || key.altKey) return null;
  if (key.key === "Backspace") return { type: "filter", filter: [...filter].slice(0, -1).join("") };
  if ([...key.key].length === 1 && key.key !== "/")
    return { type: "filter", filter: filter + key.key };
  return null;
}
