import "./explorer.css";
import {
  memo,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactElement,
  type MouseEvent,
} from "react";
import { markedRuns } from "./fuzzy";
import { FolderIcon } from "../common/Icons";
import type { MenuLine } from "../shell/menu-model";
import { useCatalogue, useShell } from "../shell/shell-context";
import { isHelpPath, parentDir, relativeTo } from "../common/paths";
import { useReader, useStore } from "../reader/use-reader";
import { MUTED_NAMES, renameSelection } from "../common/file-kind";
import { FileIcon } from "../common/FileIcon";
import type { InlineEditor } from "./explorer-store";
import { useFilterText, useTreeRows } from "./tree-rows";
import { lineTops, treeLines, type TreeLine } from "./tree-lines";
import { useDrawnRange } from "./use-drawn-range";

/** Left padding of a row and the indent per depth level, in pixels. */
const ROW_PAD = 10;
const INDENT = 14;

const Chevron = ({ open }: { open: boolean }) => (
  <svg
    className={`tree-chevron${open ? " open" : ""}`}
    viewBox="0 0 16 16"
    width="16"
    height="16"
    aria-hidden="true"
  >
    <path
      d="M6 4l4 4-4 4"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.4"
      strokeLinecap="round"
      strokeLinejoin="round"
    />
  </svg>
);

interface RowProps {
  path: string;
  name: string;
  dir: boolean;
  open: boolean;
  depth: number;
  marks: number[] | undefined;
  selected: boolean;
  dirty: boolean;
  muted: boolean;
  onClick(path: string, dir: boolean, event: MouseEvent): void;
  onDoubleClick(path: string, dir: boolean): void;
  onMenu(path: string, dir: boolean, event: MouseEvent): void;
}

const Row = memo(function Row(p: RowProps) {
  return (
    <div
      className={`tree-row${p.selected ? " selected" : ""}${p.muted ? " muted" : ""}${p.dir ? " dir" : " file"}`}
      style={{ paddingLeft: ROW_PAD + p.depth * INDENT }}
      title={p.name}
      role="treeitem"
      aria-selected={p.selected}
      aria-expanded={p.dir ? p.open : undefined}
      data-path={p.path}
      onClick={(event) => p.onClick(p.path, p.dir, event)}
      onDoubleClick={() => p.onDoubleClick(p.path, p.dir)}
      onContextMenu={(event) => p.onMenu(p.path, p.dir, event)}
    >
      {p.dir ? <Chevron open={p.open} /> : <FileIcon name={p.name} />}
      <span className="tree-label">
        {markedRuns(p.name, p.marks).map(([text, marked], i) =>
          marked ? (
            <mark key={i} className="tree-mark">
              {text}
            </mark>
          ) : (
            <span key={i}>{text}</span>
          ),
        )}
      </span>
      {p.dirty ? <span className="tree-dirty" aria-hidden="true" /> : null}
    </div>
  );
});

function EditorRow({ editor, depth, dir }: { editor: InlineEditor; depth: number; dir: boolean }) {
  const { explorer } = useReader();
  const shell = useShell();
  const state = useStore(explorer);
  const { t } = useCatalogue(shell.catalogue);
  const input = useRef<HTMLInputElement>(null);
  const busy = useRef(false);
  const text = useRef(editor.initial);
  const [iconName, setIconName] = useState(editor.initial || "untitled");

  useLayoutEffect(() => {
    const el = input.current;
    if (!el) return;
    el.value = editor.initial;
    text.current = editor.initial;
    el.focus();
    if (editor.mode === "rename") el.setSelectionRange(...renameSelection(editor.initial));
  }, [editor.seq]);

  const commit = async () => {
    if (busy.current) return;
    busy.current = true;
    await explorer.commitEditor(text.current);
    busy.current = false;
  };

  return (
    <div className="tree-editor" style={{ paddingLeft: ROW_PAD + depth * INDENT }}>
      <div className="tree-editor-line">
        {dir ? <FolderIcon className="tree-editor-folder" /> : <FileIcon name={iconName} />}
        <input
          ref={input}
          className={`tree-editor-input${state.editorError ? " invalid" : ""}`}
          spellCheck={false}
          autoComplete="off"
          placeholder={
            editor.mode === "create-dir"
              ? t.newFolderNamePlaceholder
              : editor.mode === "create-file"
                ? t.newFileNamePlaceholder
                : undefined
          }
          onChange={(event) => {
            text.current = event.target.value;
            setIconName(event.target.value.trim().split("/").pop() || "untitled");
            explorer.clearEditorError();
          }}
          onKeyDown={(event) => {
            event.stopPropagation();
            if (event.key === "Enter") {
              event.preventDefault();
              void commit();
            } else if (event.key === "Escape") {
              event.preventDefault();
              busy.current = true;
              explorer.cancelEditor();
            }
          }}
          onBlur={() => {
            if (explorer.state.editor?.seq === editor.seq) void commit();
          }}
        />
      </div>
      {state.editorError ? <div className="tree-editor-error">{state.editorError}</div> : null}
    </div>
  );
}

/** The project tree in the sidebar. */
export function ProjectTree() {
  const reader = useReader();
  const { explorer, viewer, services } = reader;
  const shell = useShell();
  const state = useStore(explorer);
  const vstate = useStore(viewer);
  const { t } = useCatalogue(shell.catalogue);
  // A filter over a large project shows thousands of rows: they are drawn in a render that the
  // next key interrupts, so typing never waits for them.
  const filterText = useDeferredValue(useFilterText());
  const rows = useTreeRows(explorer, state, filterText);
  const container = useRef<HTMLDivElement>(null);
  const root = shell.project?.rootPath ?? "";
  const filtering = filterText.trim() !== "";
  const helpActive = vstate.activePath !== null && isHelpPath(vstate.activePath);

  useEffect(() => {
    reader.treeElement = container.current;
    return () => {
      if (reader.treeElement === container.current) reader.treeElement = null;
    };
  }, [reader]);

  const lines = useMemo(
    () => treeLines(rows, root, state.editor, state.expanded, filtering),
    [rows, root, state.editor, state.expanded, filtering],
  );
  const tops = useMemo(() => lineTops(lines), [lines]);
  const firstLine = useRef<HTMLDivElement>(null);
  const { start, end, show } = useDrawnRange(container, firstLine, tops);
  const editorAt = state.editor ? lines.findIndex((line) => line.kind === "editor") : -1;

  // Keep the selected row in sight.
  const selected = state.selection?.path;
  useLayoutEffect(() => {
    if (!selected) return;
    const at = lines.findIndex((l) => l.kind === "row" && l.row.shown.node.path === selected);
    if (at >= 0) show(at);
  }, [selected]);

  const latest = useRef({ rows, t });
  latest.current = { rows, t };

  const copy = (text: string) => void navigator.clipboard?.writeText(text).catch(() => {});

  const handlers = useMemo(
    () => ({
      onClick(path: string, dir: boolean, event: MouseEvent) {
        container.current?.focus({ preventScroll: true });
        explorer.select(path, dir ? "directory" : "file");
        if (dir) void explorer.toggle(path, event.altKey);
        else void viewer.openFile(path);
      },
      onDoubleClick(path: string, dir: boolean) {
        if (!dir) void viewer.openFile(path, true, { pin: true });
      },
      onMenu(path: string, dir: boolean, event: MouseEvent) {
        event.preventDefault();
        event.stopPropagation();
        explorer.select(path, dir ? "directory" : "file");
        const { t } = latest.current;
        const target = dir ? path : parentDir(path);
        const items: MenuLine[] = [
          { kind: "item", id: "new-file", label: t.newFile, shortcut: "Ctrl+N" },
          { kind: "item", id: "new-folder", label: t.newFolder, shortcut: "Ctrl+Shift+N" },
          { kind: "separator" },
          { kind: "item", id: "rename", label: t.rename, shortcut: "Enter" },
          { kind: "item", id: "copy-path", label: t.copyPath },
          { kind: "item", id: "copy-rel", label: t.copyRelativePath },
        ];
        if (services.isNative)
          items.push(
            { kind: "separator" },
            { kind: "item", id: "reveal", label: t.revealInExplorer },
          );
        items.push(
          { kind: "separator" },
          {
            kind: "item",
            id: "trash",
            label: t.moveToRecycleBinWin,
            shortcut: "Del",
            danger: true,
          },
        );
        services.openContextMenu(event.clientX, event.clientY, items, (id) => {
          const rootPath = services.current().project?.rootPath ?? null;
          if (id === "new-file") void explorer.startCreate("file", target);
          else if (id === "new-folder") void explorer.startCreate("directory", target);
          else if (id === "rename") explorer.startRename(path);
          else if (id === "copy-path") copy(path);
          else if (id === "copy-rel") copy(relativeTo(rootPath, path));
          else if (id === "reveal") services.bridge.revealInFinder(path);
          else if (id === "trash") void explorer.trash(path);
        });
      },
    }),
    [explorer, viewer, reader],
  );

  const onBackgroundMenu = (event: MouseEvent) => {
    event.preventDefault();
    const items: MenuLine[] = [
      { kind: "item", id: "new-file", label: t.newFile, shortcut: "Ctrl+N" },
      { kind: "item", id: "new-folder", label: t.newFolder, shortcut: "Ctrl+Shift+N" },
    ];
    shell.openContextMenu(event.clientX, event.clientY, items, (id) => {
      void explorer.startCreate(id === "new-folder" ? "directory" : "file", root);
    });
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== container.current || state.editor) return;
    const sel = explorer.state.selection;
    const node = sel ? explorer.node(sel.path) : null;
    const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
    if (event.key === "Enter" && plain) {
      event.preventDefault();
      explorer.startRename();
    } else if ((event.key === "ArrowDown" || event.key === "ArrowUp") && plain) {
      event.preventDefault();
      explorer.moveSelection(rows, event.key === "ArrowDown" ? 1 : -1);
    } else if (event.key === "ArrowRight" && plain && node?.kind === "directory") {
      event.preventDefault();
      if (!state.expanded.has(node.path)) void explorer.expand(node.path);
    } else if (event.key === "ArrowLeft" && plain && node?.kind === "directory") {
      event.preventDefault();
      explorer.collapse(node.path);
    } else if (
      event.key.length === 1 &&
      !event.ctrlKey &&
      !event.altKey &&
      !event.metaKey &&
      event.key !== " "
    ) {
      event.preventDefault();
      shell.setGlobalSearchOpen(false);
      shell.setQuickFilter(true, event.key);
    }
  };

  const drawLine = (line: TreeLine): ReactElement => {
    if (line.kind === "editor") {
      const { editor, depth, dir } = line;
      return <EditorRow key={`editor-${editor.seq}`} editor={editor} depth={depth} dir={dir} />;
    }
    if (line.kind === "empty") {
      return (
        <div
          key={`${line.path}/:empty`}
          className="tree-empty-dir"
          style={{ paddingLeft: ROW_PAD + line.depth * INDENT + 20 }}
        >
          {t.emptyDirInline}
        </div>
      );
    }
    const { row, open } = line;
    const n = row.shown.node;
    const dir = n.kind === "directory";
    return (
      <Row
        key={n.path}
        path={n.path}
        name={n.name}
        dir={dir}
        open={open}
        depth={row.depth}
        marks={row.shown.marks}
        selected={!helpActive && state.selection?.path === n.path}
        dirty={!dir && vstate.dirty.has(n.path)}
        muted={MUTED_NAMES.has(n.name)}
        {...handlers}
      />
    );
  };

  // The drawn lines with a spacer for each run left out. The editor is always drawn: leaving it
  // would drop what was typed in it.
  const out: ReactElement[] = [];
  let drawnTo = 0;
  const draw = (index: number) => {
    if (index > drawnTo) {
      out.push(
        <div
          key={`gap-${drawnTo}`}
          aria-hidden="true"
          style={{ height: tops[index] - tops[drawnTo] }}
        />,
      );
    }
    out.push(drawLine(lines[index]));
    drawnTo = index + 1;
  };
  if (editorAt >= 0 && editorAt < start) draw(editorAt);
  for (let i = start; i < end; i++) draw(i);
  if (editorAt >= end) draw(editorAt);
  if (drawnTo < lines.length) {
    out.push(
      <div
        key="gap-end"
        aria-hidden="true"
        style={{ height: tops[lines.length] - tops[drawnTo] }}
      />,
    );
  }

  const tree = shell.tree;
  let hint: string | null = null;
  if (tree && rows.length === 0 && !state.editor) {
    hint = filtering ? t.noMatchingFiles : tree.length === 0 ? t.emptyFolderHint : null;
  }

  return (
    <div
      ref={container}
      className="project-tree"
      role="tree"
      tabIndex={0}
      onKeyDown={onKeyDown}
      onContextMenu={onBackgroundMenu}
    >
      <div ref={firstLine} />
      {out}
      {hint ? <div className="tree-hint">{hint}</div> : null}
    </div>
  );
}

/** The offer to undo the last deletion. */
export function UndoBar() {
  const { explorer } = useReader();
  const shell = useShell();
  const state = useStore(explorer);
  const { t } = useCatalogue(shell.catalogue);
  if (!state.trashUndo) return null;
  return (
    <div className="undo-bar" role="status">
      <span className="undo-bar-text" title={state.trashUndo.name}>
        {t.movedToRecycleBinWin}
      </span>
      <button type="button" className="undo-bar-button" onClick={() => void explorer.undoTrash()}>
        {t.undoLabel}
        <span className="undo-bar-key">Ctrl+Z</span>
      </button>
    </div>
  );
}
