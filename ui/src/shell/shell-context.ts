import { createContext, useContext, useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import type { BridgeClient } from "../bridge/bridge-client";
import type { NativeEventBus } from "../bridge/native-event-bus";
import type { Project, TreeNode } from "../bridge/types";
import type { LangSetting, Locale } from "../i18n/languages";
import type { MessageCatalogue } from "../i18n/message-catalogue";
import type { Messages } from "../i18n/messages";
import type { Platform } from "../platform";
import type { KeyValueStorage } from "../prefs/storage";
import type { CommandId, CommandRegistry } from "./commands";
import type { MenuLine } from "./menu-model";
import type { ShellHooks } from "./shell-hooks";
import type { ViewStatus } from "./view-status";

/** Window-level flags held by the shell and read by the views. */
export interface ShellFlags {
  sidebarCollapsed: boolean;
  fontSize: number;
  wordWrap: boolean;
  showHidden: boolean;
  diagnostics: boolean;
  globalSearchOpen: boolean;
  quickFilterOpen: boolean;
  filterText: string;
}

export interface AgentConnection {
  clientName: string;
  connectedAt: number;
}

/**
 * What the shell offers for its whole lifetime: the host, the registries and the operations on
 * the shell's state. Created once per shell, so a view that needs only these never re-renders
 * with the shell.
 */
export interface ShellServices {
  bridge: BridgeClient;
  bus: NativeEventBus;
  catalogue: MessageCatalogue;
  commands: CommandRegistry;
  hooks: ShellHooks;
  platform: Platform;
  /** The page's preferences (the host's when there is one). */
  storage: KeyValueStorage | null;
  /** A host is attached: the commands that reveal files in the file manager are offered. */
  isNative: boolean;
  /** The shell's state as last committed, for handlers that run outside rendering. */
  current(): ShellState;
  refreshTree(): void;
  /** The views publish their part of the status (tabs, active file, open panels). */
  publishViewStatus(partial: Partial<ViewStatus>): void;
  setGlobalSearchOpen(open: boolean): void;
  setQuickFilter(open: boolean, text?: string): void;
  setDiagnosticsShown(shown: boolean): void;
  setSidebarCollapsed(collapsed: boolean): void;
  setErrorBanner(text: string | null): void;
  showToast(text: string): void;
  setStatusWhisper(text: string): void;
  /** Files with unsaved edits; the shell tells the host whether there are any. */
  setEditedFiles(paths: ReadonlySet<string>): void;
  openContextMenu(x: number, y: number, items: MenuLine[], onSelect: (id: string) => void): void;
  /** When the window last regained focus (ms), to ignore the click that focused it. */
  windowFocusedAt(): number;
}

/** What changes while the shell lives; views that render it re-render with it. */
export interface ShellState {
  project: Project | null;
  /** The project's tree as the last readTree answered, null while it loads. */
  tree: TreeNode[] | null;
  flags: ShellFlags;
  /** Changes each time the quick filter is asked to take the focus and select its text. */
  filterFocusToken: number;
  status: ViewStatus;
  lastAgent: AgentConnection | null;
}

/** Both halves, for views that render state and call services. */
export type ShellApi = ShellServices & ShellState;

export const ShellServicesContext = createContext<ShellServices | null>(null);
export const ShellStateContext = createContext<ShellState | null>(null);

export function useShellServices(): ShellServices {
  const services = useContext(ShellServicesContext);
  if (!services) throw new Error("useShellServices outside AppShell");
  return services;
}

export function useShellState(): ShellState {
  const state = useContext(ShellStateContext);
  if (!state) throw new Error("useShellState outside AppShell");
  return state;
}

/** The services and the current state; re-renders with every change of the shell's state. */
export function useShell(): ShellApi {
  const services = useShellServices();
  const state = useShellState();
  return useMemo(() => ({ ...services, ...state }), [services, state]);
}

export interface CatalogueView {
  t: Messages;
  locale: Locale;
  setting: LangSetting;
}

/** The current texts; re-renders when the language changes. */
export function useCatalogue(catalogue: MessageCatalogue): CatalogueView {
  const key = useSyncExternalStore(
    (listener) => catalogue.subscribe(listener),
    () => `${catalogue.setting}|${catalogue.locale}`,
  );
  void key;
  return { t: catalogue.messages, locale: catalogue.locale, setting: catalogue.setting };
}

/** Registers a command for as long as the calling view is mounted. */
export function useCommand(registry: CommandRegistry, id: CommandId, handler: () => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => registry.register(id, () => latest.current()), [registry, id]);
}
