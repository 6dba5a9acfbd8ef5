import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import type { BridgeClient } from "../bridge/bridge-client";
import type { NativeEventBus } from "../bridge/native-event-bus";
import type { OpenWindow } from "../bridge/types";
import { KeyboardIcon, SparkIcon } from "../common/Icons";
import { parseLangSetting, type LangSetting } from "../i18n/languages";
import type { MessageCatalogue } from "../i18n/message-catalogue";
import type { Platform } from "../platform";
import type { KeyValueStorage } from "../prefs/storage";
import { CommandRegistry } from "./commands";
import { ContentPane } from "./ContentPane";
import { dragRegionHandler } from "./drag-region";
import { FallbackMenu, type MenuOverlay } from "./FallbackMenu";
import { routeHostEvent, type HostAction } from "./host-events";
import { resolveGlobalKey } from "./keymap";
import { buildMenus, interpretMenuChoice, type Menu, type MenuLine } from "./menu-model";
import {
  ShellServicesContext,
  ShellStateContext,
  useCatalogue,
  type AgentConnection,
  type ShellFlags,
  type ShellServices,
  type ShellState,
} from "./shell-context";
import { ShellHooks } from "./shell-hooks";
import { Sidebar } from "./Sidebar";
import { useDropHighlight } from "./use-drop-highlight";
import { useProjectSession } from "./use-project-session";
import { useShellCommands } from "./use-shell-commands";
import { useSidebarResize } from "./use-sidebar-resize";
import { BrowserDialogs } from "./BrowserDialogs";
import { INITIAL_VIEW_STATUS, mergeViewStatus, type ViewStatus } from "./view-status";
import type { ShellViews } from "./views";
import { WelcomeScreen } from "./WelcomeScreen";
import { WindowsMenuBar } from "./WindowsMenuBar";

/** Font size of code and text, in pixels; not remembered across starts. */
export const FONT_SIZE = { min: 11, max: 20, initial: 13 } as const;
/** Markdown text follows the code size, two pixels larger, up to this size. */
const MD_FONT_SIZE_MAX = 22;
const TOAST_MS = 1200;

export interface AppShellProps {
  bridge: BridgeClient;
  bus: NativeEventBus;
  catalogue: MessageCatalogue;
  platform: Platform;
  storage: KeyValueStorage | null;
  views?: ShellViews;
  /**
   * Called once, after the frame that first shows the page's view: the project's tree, or the
   * welcome screen when no project opens.
   */
  onFirstView?: () => void;
}

function clampFontSize(size: number): number {
  return Math.min(FONT_SIZE.max, Math.max(FONT_SIZE.min, size));
}

const PassThrough = ({ children }: { children: ReactNode }) => <>{children}</>;

/** The root component: window-level state, project opening, menus, keys and layout. */
export function AppShell({
  bridge,
  bus,
  catalogue,
  platform,
  storage,
  views = {},
  onFirstView,
}: AppShellProps) {
  const { t, locale, setting } = useCatalogue(catalogue);
  const commands = useMemo(() => new CommandRegistry(), []);
  const hooks = useMemo(() => new ShellHooks(), []);
  useSyncExternalStore(
    (listener) => commands.subscribe(listener),
    () => commands.revision,
  );
  const isNative = useMemo(() => bridge.isNative, [bridge]);

  const sidebar = useSidebarResize(storage);
  const setSidebarCollapsed = sidebar.setCollapsed;
  const dropHighlight = useDropHighlight();
  const [fontSize, setFontSize] = useState<number>(FONT_SIZE.initial);
  const [wordWrap, setWordWrap] = useState(false);
  const [showHidden, setShowHidden] = useState(true);
  const [diagnostics, setDiagnostics] = useState(false);
  const [globalSearchOpen, setGlobalSearchOpenState] = useState(false);
  const [quickFilterOpen, setQuickFilterOpen] = useState(false);
  const [filterText, setFilterText] = useState("");
  const [filterFocusToken, setFilterFocusToken] = useState(0);
  const [menuOverlay, setMenuOverlay] = useState<MenuOverlay | null>(null);
  const [statusWhisper, setStatusWhisper] = useState("");
  const [toast, setToast] = useState("");
  const [errorBanner, setErrorBanner] = useState<string | null>(null);
  const [status, setStatus] = useState<ViewStatus>(INITIAL_VIEW_STATUS);
  const [windows, setWindows] = useState<OpenWindow[] | null>(null);
  const [lastAgent, setLastAgent] = useState<AgentConnection | null>(null);
  // The edited files as last told to the host; a ref, since a keystroke that first edits a file
  // must not re-render the whole shell.
  const editedKey = useRef<string | null>(null);

  const mounted = useRef(true);
  const focusedAt = useRef(0);
  const toastTimer = useRef<number | undefined>(undefined);
  const openMenuId = useRef<Menu["id"] | null>(null);
  // The state as last committed, for the long-lived handlers (events, keys, commands).
  const committed = useRef<ShellState | null>(null);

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

  const onOpening = useCallback(() => {
    setGlobalSearchOpen(false);
    setQuickFilterOpen(false);
    setFilterText("");
    setErrorBanner(null);
    setMenuOverlay(null);
    setStatus(INITIAL_VIEW_STATUS);
  }, [setGlobalSearchOpen]);

  const session = useProjectSession({ bridge, storage, hooks, setErrorBanner, onOpening });
  const { project, booting, tree, recent, openProject, openFromAnswer, refreshTree } = session;

  const firstViewShown = !booting && (project === null || tree !== null);
  const firstViewReported = useRef(false);
  useEffect(() => {
    if (!firstViewShown || firstViewReported.current || !onFirstView) return;
    firstViewReported.current = true;
    requestAnimationFrame(() => setTimeout(onFirstView, 0));
  }, [firstViewShown, onFirstView]);

  // The host learns the page's language at start and after every change.
  useEffect(() => {
    bridge.setAppLanguage(setting, locale);
  }, [bridge, setting, locale]);

  // Edited-state signal: once at start and whenever the set of edited files changes.
  const publishEditedFiles = useCallback(
    (paths: ReadonlySet<string>) => {
      const key = [...paths].sort().join("\n");
      if (key === editedKey.current) return;
      editedKey.current = key;
      bridge.setDocumentEdited(key !== "");
    },
    [bridge],
  );
  useEffect(() => {
    if (editedKey.current === null) publishEditedFiles(new Set());
  }, [publishEditedFiles]);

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

  const changeFontSize = useCallback((step: 1 | -1 | 0) => {
    setFontSize((size) => (step === 0 ? FONT_SIZE.initial : clampFontSize(size + step)));
  }, []);

  const zoom = useCallback(
    (step: 1 | -1 | 0) => {
      if (committed.current?.status.imageShown && hooks.zoomImage(step)) return;
      changeFontSize(step);
    },
    [changeFontSize, hooks],
  );

  const currentProject = useCallback(() => committed.current?.project ?? null, []);
  const openFolder = useCallback(
    () => openFromAnswer(bridge.pickFolder()),
    [bridge, openFromAnswer],
  );
  const toggleSidebar = useCallback(
    () => setSidebarCollapsed((collapsed) => !collapsed),
    [setSidebarCollapsed],
  );
  const toggleWordWrap = useCallback(() => setWordWrap((on) => !on), []);
  const toggleHidden = useCallback(() => setShowHidden((on) => !on), []);
  const toggleGlobalSearch = useCallback(
    () =>
      setGlobalSearchOpenState((open) => {
        bridge.syncGlobalSearchMenuState(!open);
        return !open;
      }),
    [bridge],
  );
  const focusFilter = useCallback(() => {
    setSidebarCollapsed(false);
    setGlobalSearchOpenState((open) => {
      if (open) bridge.syncGlobalSearchMenuState(false);
      return false;
    });
    setQuickFilterOpen(true);
    setFilterFocusToken((token) => token + 1);
  }, [bridge, setSidebarCollapsed]);

  useShellCommands({
    bridge,
    commands,
    project: currentProject,
    openFolder,
    refreshTree,
    zoom,
    toggleSidebar,
    toggleWordWrap,
    toggleHidden,
    toggleGlobalSearch: views.searchPane !== undefined ? toggleGlobalSearch : undefined,
    focusFilter: views.quickFilter !== undefined ? focusFilter : undefined,
  });

  // Host events; one listener for the shell's lifetime.
  const applyHostAction = useCallback(
    (action: HostAction) => {
      switch (action.type) {
        case "command":
          commands.run(action.id);
          break;
        case "open-project":
          openProject(action.project);
          break;
        case "fs-changed":
          if (!currentProject()) break;
          refreshTree();
          hooks.runFsChanged(action.paths);
          break;
        case "start-walkthrough":
          hooks.startWalkthrough(action.tour);
          break;
        case "agent-connected":
          setLastAgent(action.agent);
          break;
        case "set-language":
          catalogue.setSetting(action.setting);
          break;
        case "set-diagnostics":
          setDiagnosticsShown(action.enabled);
          break;
        case "font-size":
          changeFontSize(action.step);
          break;
        case "ignore":
          break;
      }
    },
    [
      catalogue,
      changeFontSize,
      commands,
      currentProject,
      hooks,
      openProject,
      refreshTree,
      setDiagnosticsShown,
    ],
  );
  useEffect(
    () =>
      bus.subscribe((name, payload) => applyHostAction(routeHostEvent(name, payload, Date.now()))),
    [bus, applyHostAction],
  );

  // The global keyboard map.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const current = committed.current;
      const outcome = resolveGlobalKey(
        event,
        { projectBound: !!current?.project, status: current?.status ?? INITIAL_VIEW_STATUS },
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
    const items: MenuLine[] = recent.map((entry, index) => ({
      kind: "item",
      id: `recent:${index}`,
      label: entry.name,
      checked: entry.path === project?.rootPath,
    }));
    if (items.length > 0) items.push({ kind: "separator" });
    items.push({ kind: "item", id: "open", label: t.openEllipsis, shortcut: "Ctrl+O" });
    const entries = recent;
    openContextMenu(anchor.left, anchor.bottom + 4, items, (id) => {
      if (id === "open") {
        openFolder();
        return;
      }
      const entry = entries[Number(id.slice("recent:".length))];
      if (entry) openFromAnswer(bridge.openPath(entry.path));
    });
  };

  const onDragRegion = useMemo(() => dragRegionHandler(bridge), [bridge]);

  const flags: ShellFlags = useMemo(
    () => ({
      sidebarCollapsed: sidebar.collapsed,
      fontSize,
      wordWrap,
      showHidden,
      diagnostics,
      globalSearchOpen,
      quickFilterOpen,
      filterText,
    }),
    [
      sidebar.collapsed,
      fontSize,
      wordWrap,
      showHidden,
      diagnostics,
      globalSearchOpen,
      quickFilterOpen,
      filterText,
    ],
  );

  const publishViewStatus = useCallback(
    (partial: Partial<ViewStatus>) => setStatus((current) => mergeViewStatus(current, partial)),
    [],
  );
  const setQuickFilter = useCallback((open: boolean, text?: string) => {
    setQuickFilterOpen(open);
    if (text !== undefined) setFilterText(text);
    else if (!open) setFilterText("");
  }, []);
  const windowFocusedAt = useCallback(() => focusedAt.current, []);

  // Views re-render with the state only; the services keep their identity for the shell's
  // lifetime, so an editor does not re-render on every shell update.
  const state: ShellState = useMemo(
    () => ({ project, tree, flags, status, filterFocusToken, lastAgent }),
    [project, tree, flags, status, filterFocusToken, lastAgent],
  );
  useLayoutEffect(() => {
    committed.current = state;
  }, [state]);

  const services: ShellServices = useMemo(
    () => ({
      bridge,
      bus,
      catalogue,
      commands,
      hooks,
      platform,
      storage,
      isNative,
      current: () => committed.current ?? state,
      refreshTree,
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
      windowFocusedAt,
    }),
    // `state` only answers current() before the first commit.
    [
      bridge,
      bus,
      catalogue,
      commands,
      hooks,
      platform,
      storage,
      isNative,
      refreshTree,
      publishViewStatus,
      setGlobalSearchOpen,
      setQuickFilter,
      setDiagnosticsShown,
      setSidebarCollapsed,
      publishEditedFiles,
      openContextMenu,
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

  const Root = views.root ?? PassThrough;
  const overlays = Object.entries(views.overlays ?? {});

  return (
    <ShellServicesContext.Provider value={services}>
      <ShellStateContext.Provider value={state}>
        <Root>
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
                {!sidebar.collapsed ? (
                  <>
                    <Sidebar
                      t={t}
                      project={project}
                      flags={flags}
                      width={sidebar.width}
                      views={views}
                      onOpenSwitcher={onOpenSwitcher}
                      onDragRegionMouseDown={onDragRegion}
                    />
                    <div
                      className={`sidebar-resize-handle${sidebar.resizing ? " active" : ""}`}
                      role="separator"
                      aria-orientation="vertical"
                      onPointerDown={sidebar.onResizeStart}
                      onDoubleClick={sidebar.onResizeReset}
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
            ) : booting ? null : (
              <WelcomeScreen
                t={t}
                setting={setting}
                recent={recent}
                dropHighlight={dropHighlight}
                error={errorBanner}
                onOpenFolder={openFolder}
                onOpenRecent={(path) => openFromAnswer(bridge.openPath(path))}
                onSetLanguage={setLanguage}
                onDismissError={() => setErrorBanner(null)}
                onDragRegionMouseDown={onDragRegion}
              />
            )}
            {overlays.map(([feature, Overlay]) => (
              <Overlay key={feature} />
            ))}
            {menuOverlay ? <FallbackMenu menu={menuOverlay} onClose={closeContextMenu} /> : null}
            <BrowserDialogs />
          </div>
        </Root>
      </ShellStateContext.Provider>
    </ShellServicesContext.Provider>
  );
}
