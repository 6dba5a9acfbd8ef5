import { isEditable } from "../common/editable";
import { useEffect } from "react";
import { toggledReaderSource, toggledSplit } from "../markdown/markdown-mode";
import type { KeyInput } from "../shell/keymap";
import { useCommand, useShellState } from "../shell/shell-context";
import type { FileKind } from "../shell/view-status";
import { isHelpPath } from "../common/paths";
import { isSvgName, type FilePayload } from "../viewer/payload";
import { useReader, useStore } from "./use-reader";

function shownKind(p: FilePayload): FileKind {
  if (p.kind === "markdown") return "markdown";
  if (p.kind === "binary") return "binary";
  if (p.kind === "image") return isSvgName(p.name) ? "svg" : "image";
  return "text";
}

/**
 * Connects the reader to the shell for as long as the shell lives: the commands of the menus
 * and keys, the shell's flows (project reset, README first, changes on disk, image zoom), the
 * delete and undo keys, and the status the menus read. Renders nothing.
 */
export function ReaderRuntime() {
  const reader = useReader();
  const { viewer, explorer, search, services } = reader;
  const { hooks, commands } = services;
  const shell = useShellState();
  const state = useStore(viewer);

  useEffect(() => {
    const offs = [
      hooks.onProjectReset(() => {
        viewer.reset();
        explorer.reset();
        search.reset();
      }),
      hooks.setInitialFileOpener((path) => void viewer.openFile(path)),
      hooks.onFsChanged((paths) => void viewer.refreshAfterChange(paths)),
      hooks.setImageZoom((step) => viewer.zoomImage(step)),
      hooks.onAfterZoomKey((key) => treeKey(key)),
    ];
    // Delete and undo act on the tree's selection anywhere outside fields and editors.
    const treeKey = (key: KeyInput): boolean => {
      if (!services.current().project || isEditable(document.activeElement)) return false;
      const mods = key.ctrlKey || key.metaKey || key.altKey || key.shiftKey;
      const ctrlOnly = key.ctrlKey && !key.metaKey && !key.altKey && !key.shiftKey;
      if ((key.key === "Delete" && !mods) || (key.key === "Backspace" && ctrlOnly)) {
        if (!explorer.state.selection) return false;
        void explorer.trash();
        return true;
      }
      if (ctrlOnly && key.key.toLowerCase() === "z" && explorer.state.trashUndo) {
        void explorer.undoTrash();
        return true;
      }
      return false;
    };
    return () => offs.forEach((off) => off());
  }, [hooks, viewer, explorer, search, services]);

  useEffect(() => {
    explorer.treeReplaced();
  }, [shell.tree, explorer]);

  useEffect(() => {
    services.setEditedFiles(state.dirty);
  }, [state.dirty]);

  // Opening the content search shows the sidebar it lives in.
  const searchOpen = shell.flags.globalSearchOpen;
  useEffect(() => {
    if (searchOpen && services.current().flags.sidebarCollapsed)
      services.setSidebarCollapsed(false);
  }, [searchOpen]);

  // The status the menus and the keyboard map read.
  const active = state.activePath;
  const p = state.payload;
  const fileShown = active !== null && !isHelpPath(active) && p !== null && p.path === active;
  const kind = fileShown ? shownKind(p!) : null;
  const imageShown = kind === "image" || (kind === "svg" && !state.svgSource.has(active!));
  const mdMode = active ? viewer.markdownMode(active) : "preview";
  useEffect(() => {
    services.publishViewStatus({
      tabCount: state.tabs.length,
      hasActiveTab: active !== null,
      activeFile: fileShown && kind ? { path: active!, kind } : null,
      imageShown,
      markdownSplit: kind === "markdown" && mdMode === "split",
    });
  }, [state.tabs.length, active, fileShown, kind, imageShown, mdMode]);

  useCommand(commands, "save", () => void viewer.save());
  useCommand(commands, "save-all", () => void viewer.saveAll());
  useCommand(commands, "close-tab", () => {
    if (viewer.state.activePath) void viewer.closeActive();
    else services.bridge.closeWindow();
  });
  useCommand(commands, "find-in-file", () => {
    const s = services.current().status;
    if (s.routeMapOpen || s.timelineOpen) return;
    viewer.openFind();
  });
  useCommand(commands, "new-file", () => void explorer.startCreate("file"));
  useCommand(commands, "new-folder", () => void explorer.startCreate("directory"));
  useCommand(commands, "prev-tab", () => viewer.cycle(-1));
  useCommand(commands, "next-tab", () => viewer.cycle(1));
  useCommand(commands, "toggle-md", () => {
    const shown = viewer.state.payload;
    if (!shown || shown.path !== viewer.state.activePath) return;
    if (shown.kind === "image" && isSvgName(shown.name)) void viewer.toggleSvgSource();
    else if (shown.kind === "markdown") {
      viewer.setMarkdownMode(shown.path, toggledReaderSource(viewer.markdownMode(shown.path)));
    }
  });
  useCommand(commands, "toggle-md-split", () => {
    const shown = viewer.state.payload;
    if (!shown || shown.path !== viewer.state.activePath || shown.kind !== "markdown") return;
    viewer.setMarkdownMode(shown.path, toggledSplit(viewer.markdownMode(shown.path)));
  });

  return null;
}
