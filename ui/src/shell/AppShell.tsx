import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type PointerEvent as ReactPointerEvent,
} from "react";
import type { BridgeClient } from "../bridge/bridge-client";
import type { NativeEventBus } from "../bridge/native-event-bus";
import type { OpenWindow, Project, TreeNode } from "../bridge/types";
import { asProject } from "../bridge/types";
import { parseLangSetting, type LangSetting } from "../i18n/languages";
import type { MessageCatalogue } from "../i18n/message-catalogue";
import type { Platform } from "../platform";
import {
  SIDEBAR_WIDTH,
  readRecentProjects,
  readSidebarWidth,
  withRecentProject,
  writeRecentProjects,
  writeSidebarWidth,
  type KeyValueStorage,
  type RecentProject,
} from "../prefs/storage";
import { CommandRegistry, type CommandId } from "./commands";
import { ContentPane } from "./ContentPane";
import { dragRegionHandler } from "./drag-region";
import { FallbackMenu, type MenuOverlay } from "./FallbackMenu";
import { KeyboardIcon, SparkIcon } from "./Icons";
import { resolveGlobalKey } from "./keymap";
import { buildMenus, interpretMenuChoice, type Menu, type MenuLine } from "./menu-model";
import {
  ShellContext,
  useCatalogue,
  type AgentConnection,
  type ShellApi,
  type ShellFlags,
} from "./shell-context";
import { ShellHooks } from "./shell-hooks";
import { Sidebar } from "./Sidebar";
import { INITIAL_VIEW_STATUS, mergeViewStatus, type ViewStatus } from "./view-status";
import type { ShellViews } from "./views";
import { WelcomeScreen } from "./WelcomeScreen";
import { WindowsMenuBar } from "./WindowsMenuBar";

/** Font size of code and text, in pixels; not remembered across starts. */
export const FONT_SIZE = { min: 11, max: 20, initial: 13 } as const;
/** Markdown text follows the code size, two pixels larger, up to this size. */
const MD_FONT_SIZE_MAX = 22;
/** Dragging the sidebar's edge further left than this collapses the sidebar. */
const SIDEBAR_COLLAPSE_X = 160;
const TOAST_MS = 1200;

export interface AppShellProps {
  bridge: BridgeClient;
  bus: NativeEventBus;
  catalogue: MessageCatalogue;
  platform: Platform;
  storage: KeyValueStorage | null;
  views?: ShellViews;
}

function clampFontSize(size: number): number {
  return Math.min(FONT_SIZE.max, Math.max(FONT_SIZE.min, size));
}

/** An event's project: rootPath is required, rootName defaults to the last path element. */
function projectOfEvent(payload: unknown): Project | null {
  if (!payload || typeof payload !== "object") return null;
  const { rootPath, rootName } = payload as Record<string, unknown>;
  if (typeof rootPath !== "string" || rootPath === "") return null;
  const name = typeof rootName === "string" ? rootName : (rootPath.split("/").pop() ?? rootPath);
  return { rootPath, rootName: name };
}

function payloadField(payload: unknown, key: string): unknown {
  return payload && typeof payload === "object"
    ? (payload as Record<string, unknown>)[key]
    : undefined;
}

function sameMembers(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  if (a.size !== b.size) return false;
  for (const item of a) if (!b.has(item)) return false;
  return true;
}

/** Host events that drive the same commands as the in-page menu. */
const EVENT_COMMANDS: Readonly<Record<string, CommandId>> = {
  openTourHistory: "tour-history",
  toggleGlobalSearch: "global-search",
  openShortcuts: "shortcuts",
  openMcpGuide: "mcp-guide",
  copyMcpPrompt: "mcp-copy",
  menuSave: "save",
  menuSaveAll: "save-all",
  closeTabOrWindow: "close-tab",
  prevTab: "prev-tab",
  nextTab: "next-tab",
  focusFilter: "filter",
  toggleTimeline: "timeline",
  toggleMarkdownMode: "toggle-md",
  toggleMarkdownSplit: "toggle-md-split",
  toggleSidebar: "toggle-sidebar",
  toggleHiddenFiles: "toggle-hidden",
  toggleWordWrap: "toggle-wrap",
  navigateBack: "nav-back",
  navigateForward: "nav-forward",
  newFile: "new-file",
  newFolder: "new-folder",
};

/** The root component: window-level state, project opening, menus, keys and layout. */
export function AppShell({ bridge, bus, catalogue, platform, storage, views = {} }: AppShellProps) {
  const { t, locale, setting } = useCatalogue(catalogue);
  const commands = useMemo(() => new CommandRegistry(), []);
  const hooks = useMemo(() => new ShellHooks(), []);
  useSyncExternalStore(
    (listener) => commands.subscribe(listener),
    () => commands.revision,
  );
  const isNative = useMemo(() => bridge.isNative, [bridge]);

  const [project, setProject] = useState<Project | null>(null);
  const [tree, setTree] = useState<TreeNode[] | null>(null);
  const [recent, setRecent] = useState<RecentProject[]>(() => readRecentProjects(storage));
  const [sidebarWidth, setSidebarWidth] = useState(() => readSidebarWidth(storage));
  const [sidebarCollapsed, setSidebarCollapsed] = useState(false);
  const [resizing, setResizing] = useState(false);
  const [fontSize, setFontSize] = useState<number>(FONT_SIZE.initial);
  const [wordWrap, setWordWrap] = useState(false);
  const [showHidden, setShowHidden] = useState(true);
  const [diagnostics, setDiagnostics] = useState(false);
  const [globalSearchOpen, setGlobalSearchOpenState] = useState(false);
  const [quickFilterOpen, setQuickFilterOpen] = useState(false);
  const [filterText, setFilterText] = useState("");
  const [dropHighlight, setDropHighlight] = useState(false);
  const [menuOverlay, setMenuOverlay] = useState<MenuOverlay | null>(null);
  const [statusWhisper, setStatusWhisper] = useState("");
  const [toast, setToast] = useState("");
  const [errorBanner, setErrorBanner] = useState<string | null>(null);
  const [status, setStatus] = useState<ViewStatus>(INITIAL_VIEW_STATUS);
  const [windows, setWindows] = useState<OpenWindow[] | null>(null);
  const [lastAgent, setLastAgent] = useState<AgentConnection | null>(null);
  const [editedFiles, setEditedFiles] = useState<ReadonlySet<string>>(() => new Set());

  const mounted = useRef(true);
  /** Bumped at every project opening; answers for an older opening are dropped. */
  const openGeneration = useRef(0);
  /** Numbers the tree reads, so that an older answer never replaces a newer tree. */
  const treeRequest = useRef(0);
  const focusedAt = useRef(0);
  const toastTimer = useRef<number | undefined>(undefined);
  const openMenuId = useRef<Menu["id"] | null>(null);

  // The latest state, for the long-lived handlers (events, keys, commands).
  const latest = useRef({ project, recent, status, storage });
  latest.current = { project, recent, status, storage };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      window.clearTimeout(toastTimer.current);
    };
  }, []);

  const setGlobalSearchOpen = useCallback(
    (open: boolean) => {
      setGlobalSearchOpenState(open);
      bridge.syncGlobalSearchMenuState(open);
    },
    [bridge],
  );

  const showToast = useCallback((text: string) => {
    setToast(text);
    window.clearTimeout(toastTimer.current);
    toastTimer.current = window.setTimeout(() => setToast(""), TOAST_MS);
  }, []);

  const setDiagnosticsShown = useCallback(
    (shown: boolean) => {
      setDiagnostics(shown);
      bridge.syncDiagnosticsMenuState(shown);
    },
    [bridge],
  );

  /** Reads the project's tree; resolves with the nodes, or null when outdated or failed. */
  const loadTree = useCallback(
    async (rootPath: string): Promise<TreeNode[] | null> => {
      const generation = openGeneration.current;
      const request = ++treeRequest.current;
      try {
        const data = await bridge.readTree(rootPath);
        if (!mounted.current || generation !== openGeneration.current) return null;
        const nodes = Array.isArray(data?.tree) ? data.tree : [];
        if (request === treeRequest.current) setTree(nodes);
        return nodes;
      } catch (error) {
        if (mounted.current && generation === openGeneration.current) {
          setErrorBanner((error as Error).message);
        }
        return null;
      }
    },
    [bridge],
  );

  const openProject = useCallback(
    (next: Project) => {
      const list = withRecentProject(latest.current.recent, {
        path: next.rootPath,
        name: next.rootName,
      });
      latest.current.recent = list;
      setRecent(list);
      writeRecentProjects(latest.current.storage, list);

      // Nothing of the previous project's view survives, except unsaved edits (the views keep
      // those across the reset).
      openGeneration.current += 1;
      setProject(next);
      setTree(null);
      setGlobalSearchOpen(false);
      setQuickFilterOpen(false);
      setFilterText("");
      setErrorBanner(null);
      setMenuOverlay(null);
      setStatus(INITIAL_VIEW_STATUS);
      hooks.runProjectReset();

      void loadTree(next.rootPath).then((nodes) => {
        const readme = nodes?.find(
          (node) => node.kind === "file" && node.name.toLowerCase() === "readme.md",
        );
        if (readme) hooks.openInitialFile(readme.path);
      });
    },
    [hooks, loadTree, setGlobalSearchOpen],
  );

  /** Opens what a pickFolder or openPath answer names; null (cancelled, or shown elsewhere) changes nothing. */
  const openFromAnswer = useCallback(
    (answer: Promise<Project | null>) => {
      answer.then(
        (value) => {
          const next = asProject(value);
          if (next && mounted.current) openProject(next);
        },
        (error: Error) => {
          if (mounted.current) setErrorBanner(error.message);
        },
      );
    },
    [openProject],
  );

  // Boot: ask the host which project this window shows.
  useEffect(() => {
    bridge.getInitialState().then(
      (state) => {
        const initial = asProject(state);
        if (initial && mounted.current) openProject(initial);
      },
      () => {
        // the welcome screen stays
      },
    );
    // Once per page: a reload runs the boot again.
  }, []);

  // The host learns the page's language at start and after every change.
  useEffect(() => {
    bridge.setAppLanguage(setting, locale);
  }, [bridge, setting, locale]);

  // Edited-state signal: once at start and whenever the set of edited files changes.
  const editedKey = useMemo(() => [...editedFiles].sort().join("\n"), [editedFiles]);
  useEffect(() => {
    bridge.setDocumentEdited(editedKey !== "");
  }, [bridge, editedKey]);

  useEffect(() => {
    const root = document.documentElement.style;
    root.setProperty("--content-font-size", `${fontSize}px`);
    root.setProperty("--md-font-size", `${Math.min(MD_FONT_SIZE_MAX, fontSize + 2)}px`);
  }, [fontSize]);

  useEffect(() => {
    const onBlur = () => document.body.classList.add("window-inactive");
    const onFocus = () => {
      document.body.classList.remove("window-inactive");
      focusedAt.current = Date.now();
    };
    window.addEventListener("blur", onBlur);
    window.addEventListener("focus", onFocus);
    return () => {
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("focus", onFocus);
    };
  }, []);

  // A folder dragged over the window: the host opens it on drop and announces folderOpened.
  useEffect(() => {
    const carriesFiles = (event: DragEvent) => {
      const types = event.dataTransfer?.types ?? [];
      return types.includes("Files") || types.includes("text/uri-list");
    };
    const onOver = (event: DragEvent) => {
      if (carriesFiles(event)) setDropHighlight(true);
    };
    const onLeave = (event: DragEvent) => {
      const outside =
        event.relatedTarget === null ||
        event.clientX <= 0 ||
        event.clientY <= 0 ||
        event.clientX >= window.innerWidth ||
        event.clientY >= window.innerHeight;
      if (outside) setDropHighlight(false);
    };
    const onDrop = () => setDropHighlight(false);
    window.addEventListener("dragenter", onOver);
    window.addEventListener("dragover", onOver);
    window.addEventListener("dragleave", onLeave);
    window.addEventListener("drop", onDrop);
    window.addEventListener("dragend", onDrop);
    return () => {
      window.removeEventListener("dragenter", onOver);
      window.removeEventListener("dragover", onOver);
      window.removeEventListener("dragleave", onLeave);
      window.removeEventListener("drop", onDrop);
      window.removeEventListener("dragend", onDrop);
    };
  }, []);

  const changeFontSize = useCallback((step: 1 | -1 | 0) => {
    setFontSize((size) => (step === 0 ? FONT_SIZE.initial : clampFontSize(size + step)));
  }, []);

  const zoom = useCallback(
    (step: 1 | -1 | 0) => {
      if (latest.current.status.imageShown && hooks.zoomImage(step)) return;
      changeFontSize(step);
    },
    [changeFontSize, hooks],
  );

  // The shell's own commands, as fallbacks: a view that provides one of them takes over.
  useEffect(() => {
    const own: [CommandId, () => void][] = [
      ["open-folder", () => openFromAnswer(bridge.pickFolder())],
      ["new-window", () => bridge.newWindow()],
      // The tab view provides "close-tab" (closing the window itself when no tab is open);
      // without one no tab is ever open, so closing the tab closes the window.
      ["close-tab", () => bridge.closeWindow()],
      ["close-window", () => bridge.closeWindow()],
      [
        "toggle-sidebar",
        () => {
          if (latest.current.project) setSidebarCollapsed((collapsed) => !collapsed);
        },
      ],
      ["toggle-wrap", () => setWordWrap((on) => !on)],
      ["toggle-hidden", () => setShowHidden((on) => !on)],
      ["zoom-in", () => zoom(1)],
      ["zoom-out", () => zoom(-1)],
      ["zoom-reset", () => zoom(0)],
      [
        "refresh",
        () => {
          const current = latest.current.project;
          if (current) void loadTree(current.rootPath);
        },
      ],
      ["minimize-win", () => bridge.minimizeWindow()],
      ["zoom-win", () => bridge.zoomWindow()],
      ["cycle-window", () => bridge.cycleWindow()],
    ];
    const unregister = own.map(([id, run]) => commands.registerFallback(id, run));
    return () => unregister.forEach((off) => off());
  }, [bridge, commands, loadTree, openFromAnswer, zoom]);

  // Search and filter state live here; the commands exist once their panes do.
  const hasSearchPane = views.searchPane !== undefined;
  const hasQuickFilter = views.quickFilter !== undefined;
  const [filterFocusToken, setFilterFocusToken] = useState(0);
  useEffect(() => {
    if (!hasSearchPane) return;
    return commands.registerFallback("global-search", () => {
      if (!latest.current.project) return;
      setGlobalSearchOpenState((open) => {
        bridge.syncGlobalSearchMenuState(!open);
        return !open;
      });
    });
  }, [bridge, commands, hasSearchPane]);
  useEffect(() => {
    if (!hasQuickFilter) return;
    return commands.registerFallback("filter", () => {
      if (!latest.current.project) return;
      setSidebarCollapsed(false);
      setGlobalSearchOpenState((open) => {
        if (open) bridge.syncGlobalSearchMenuState(false);
        return false;
      });
      setQuickFilterOpen(true);
      setFilterFocusToken((token) => token + 1);
    });
  }, [bridge, commands, hasQuickFilter]);

  // Host events; one listener for the shell's lifetime, reading the latest state.
  const onEvent = useRef<(name: string, payload: unknown) => void>(() => {});
  onEvent.current = (name, payload) => {
    const command = EVENT_COMMANDS[name];
    if (command) {
      commands.run(command);
      return;
    }
    switch (name) {
      case "folderOpened": {
        const next = projectOfEvent(payload);
        if (next) openProject(next);
        break;
      }
      case "fsChanged": {
        const current = latest.current.project;
        if (!current) break;
        const changed = payloadField(payload, "changedFiles");
        const paths = Array.isArray(changed)
          ? changed.filter((p): p is string => typeof p === "string")
          : [];
        void loadTree(current.rootPath);
        hooks.runFsChanged(paths);
        break;
      }
      case "startWalkthrough": {
        const tour = payloadField(payload, "tour");
        if (tour) hooks.startWalkthrough(tour);
        break;
      }
      case "mcpClientConnected": {
        const clientName = payloadField(payload, "clientName");
        const connectedAt = payloadField(payload, "connectedAt");
        if (typeof clientName === "string") {
          setLastAgent({
            clientName,
            connectedAt: typeof connectedAt === "number" ? connectedAt : Date.now(),
          });
        }
        break;
      }
      case "setLanguage": {
        const value = payloadField(payload, "setting");
        const next = typeof value === "string" ? parseLangSetting(value) : null;
        if (next) catalogue.setSetting(next);
        break;
      }
      case "setDiagnosticsEnabled": {
        const enabled = payloadField(payload, "enabled");
        if (typeof enabled === "boolean") setDiagnosticsShown(enabled);
        break;
      }
      case "zoomIn":
        changeFontSize(1);
        break;
      case "zoomOut":
        changeFontSize(-1);
        break;
      case "zoomReset":
        changeFontSize(0);
        break;
      default:
        // lspMessage, lspStatus and lspSessionClosed belong to the language-server adapter,
        // which subscribes to the bus itself.
        break;
    }
  };
  useEffect(() => bus.subscribe((name, payload) => onEvent.current(name, payload)), [bus]);

  // The global keyboard map.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const { project: current, status: viewStatus } = latest.current;
      const outcome = resolveGlobalKey(
        event,
        { projectBound: current !== null, status: viewStatus },
        {
          historyPanel: (key) => hooks.historyPanelKey(key),
          afterZoom: (key) => hooks.afterZoomKey(key),
        },
      );
      if (outcome === null) return;
      event.preventDefault();
      if (outcome !== "consume") commands.run(outcome);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [commands, hooks]);

  const setLanguage = useCallback((next: LangSetting) => catalogue.setSetting(next), [catalogue]);

  const onChooseMenuItem = (id: string) => {
    const choice = interpretMenuChoice(id);
    if (choice.type === "language") {
      const next = parseLangSetting(choice.setting);
      if (next) setLanguage(next);
    } else if (choice.type === "focus-window") {
      bridge.focusWindowByPid(choice.pid);
    } else if (choice.type === "command") {
      commands.run(choice.id);
    }
  };

  const onMenuOpen = useCallback(
    (id: Menu["id"] | null) => {
      openMenuId.current = id;
      setWindows(null);
      if (id !== "window") return;
      void bridge.listOpenWindows().then((list) => {
        if (mounted.current && openMenuId.current === "window") setWindows(list);
      });
    },
    [bridge],
  );

  const openContextMenu = useCallback(
    (x: number, y: number, items: MenuLine[], onSelect: (id: string) => void) =>
      setMenuOverlay({ x, y, items, onSelect }),
    [],
  );
  const closeContextMenu = useCallback(() => setMenuOverlay(null), []);

  const onOpenSwitcher = (anchor: DOMRect) => {
    const current = latest.current.project;
    const items: MenuLine[] = recent.map((entry, index) => ({
      kind: "item",
      id: `recent:${index}`,
      label: entry.name,
      checked: entry.path === current?.rootPath,
    }));
    if (items.length > 0) items.push({ kind: "separator" });
    items.push({ kind: "item", id: "open", label: t.openEllipsis, shortcut: "Ctrl+O" });
    const entries = recent;
    openContextMenu(anchor.left, anchor.bottom + 4, items, (id) => {
      if (id === "open") {
        openFromAnswer(bridge.pickFolder());
        return;
      }
      const entry = entries[Number(id.slice("recent:".length))];
      if (entry) openFromAnswer(bridge.openPath(entry.path));
    });
  };

  // Sidebar resizing: the pointer's x is the new width; far enough left collapses it.
  const onResizeStart = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    setResizing(true);
    const onMove = (move: PointerEvent) => {
      if (move.clientX < SIDEBAR_COLLAPSE_X) {
        setSidebarCollapsed(true);
        return;
      }
      const width = Math.min(
        SIDEBAR_WIDTH.max,
        Math.max(SIDEBAR_WIDTH.min, Math.round(move.clientX)),
      );
      setSidebarCollapsed(false);
      setSidebarWidth(width);
      writeSidebarWidth(latest.current.storage, width);
    };
    const onUp = () => {
      setResizing(false);
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
  };
  const onResizeReset = () => {
    setSidebarWidth(SIDEBAR_WIDTH.fallback);
    writeSidebarWidth(latest.current.storage, SIDEBAR_WIDTH.fallback);
  };

  useEffect(() => {
    document.body.classList.toggle("sidebar-resizing", resizing);
  }, [resizing]);

  const onDragRegion = useMemo(() => dragRegionHandler(bridge), [bridge]);

  const flags: ShellFlags = useMemo(
    () => ({
      sidebarCollapsed,
      fontSize,
      wordWrap,
      showHidden,
      diagnostics,
      globalSearchOpen,
      quickFilterOpen,
      filterText,
    }),
    [
      sidebarCollapsed,
      fontSize,
      wordWrap,
      showHidden,
      diagnostics,
      globalSearchOpen,
      quickFilterOpen,
      filterText,
    ],
  );

  // Views re-render when the api changes, so it changes only with what it carries: an editor
  // must not re-render on every shell update.
  const publishViewStatus = useCallback(
    (partial: Partial<ViewStatus>) => setStatus((current) => mergeViewStatus(current, partial)),
    [],
  );
  const publishEditedFiles = useCallback(
    (paths: ReadonlySet<string>) =>
      setEditedFiles((current) => (sameMembers(current, paths) ? current : new Set(paths))),
    [],
  );
  const setQuickFilter = useCallback((open: boolean, text?: string) => {
    setQuickFilterOpen(open);
    if (text !== undefined) setFilterText(text);
    else if (!open) setFilterText("");
  }, []);
  const refreshTree = useCallback(() => {
    const current = latest.current.project;
    if (current) void loadTree(current.rootPath);
  }, [loadTree]);
  const windowFocusedAt = useCallback(() => focusedAt.current, []);

  const api: ShellApi = useMemo(
    () => ({
      bridge,
      bus,
      catalogue,
      commands,
      hooks,
      platform,
      isNative,
      project,
      tree,
      refreshTree,
      flags,
      status,
      filterFocusToken,
      publishViewStatus,
      setGlobalSearchOpen,
      setQuickFilter,
      setDiagnosticsShown,
      setSidebarCollapsed,
      setErrorBanner,
      showToast,
      setStatusWhisper,
      setEditedFiles: publishEditedFiles,
      openContextMenu,
      lastAgent,
      windowFocusedAt,
    }),
    [
      bridge,
      bus,
      catalogue,
      commands,
      hooks,
      platform,
      isNative,
      project,
      tree,
      refreshTree,
      flags,
      status,
      filterFocusToken,
      publishViewStatus,
      setGlobalSearchOpen,
      setQuickFilter,
      setDiagnosticsShown,
      publishEditedFiles,
      openContextMenu,
      lastAgent,
      showToast,
      windowFocusedAt,
    ],
  );

  const menus = buildMenus({
    t,
    projectBound: project !== null,
    projectName: project?.rootName ?? null,
    status,
    globalSearchOpen,
    wordWrap,
    showHidden,
    diagnostics,
    langSetting: setting,
    windows,
    available: (id) => commands.has(id),
  });

  const quickLinks = (
    <>
      {commands.has("shortcuts") ? (
        <button
          type="button"
          className={`quick-link${status.activeHelpPage === "shortcuts" ? " active" : ""}`}
          onClick={() => commands.run("shortcuts")}
        >
          <KeyboardIcon />
          {t.shortcutsShort}
        </button>
      ) : null}
      {commands.has("mcp-guide") ? (
        <button
          type="button"
          className={`quick-link${status.activeHelpPage === "mcp" ? " active" : ""}`}
          onClick={() => commands.run("mcp-guide")}
        >
          <SparkIcon />
          {t.connectAgentShort}
        </button>
      ) : null}
    </>
  );

  const Overlays = views.overlays;

  return (
    <ShellContext.Provider value={api}>
      <div className={`app${project ? " has-project" : " no-project"}`}>
        <WindowsMenuBar
          menus={menus}
          ariaLabel={t.mainMenuAria}
          onChoose={onChooseMenuItem}
          onMenuOpen={onMenuOpen}
          trailing={quickLinks}
        />
        {project ? (
          <div className="workbench">
            {!sidebarCollapsed ? (
              <>
                <Sidebar
                  t={t}
                  project={project}
                  flags={flags}
                  width={sidebarWidth}
                  views={views}
                  onOpenSwitcher={onOpenSwitcher}
                  onDragRegionMouseDown={onDragRegion}
                />
                <div
                  className={`sidebar-resize-handle${resizing ? " active" : ""}`}
                  role="separator"
                  aria-orientation="vertical"
                  onPointerDown={onResizeStart}
                  onDoubleClick={onResizeReset}
                />
              </>
            ) : null}
            <ContentPane
              project={project}
              status={status}
              views={views}
              errorBanner={errorBanner}
              toast={toast}
              statusWhisper={statusWhisper}
              onDismissError={() => setErrorBanner(null)}
              onDragRegionMouseDown={onDragRegion}
            />
          </div>
        ) : (
          <WelcomeScreen
            t={t}
            setting={setting}
            recent={recent}
            dropHighlight={dropHighlight}
            error={errorBanner}
            onOpenFolder={() => openFromAnswer(bridge.pickFolder())}
            onOpenRecent={(path) => openFromAnswer(bridge.openPath(path))}
            onSetLanguage={setLanguage}
            onDismissError={() => setErrorBanner(null)}
            onDragRegionMouseDown={onDragRegion}
          />
        )}
        {Overlays ? <Overlays /> : null}
        {menuOverlay ? <FallbackMenu menu={menuOverlay} onClose={closeContextMenu} /> : null}
      </div>
    </ShellContext.Provider>
  );
}
