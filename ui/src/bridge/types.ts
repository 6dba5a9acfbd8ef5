/** Records the host exchanges with the page. */

export interface Project {
  rootPath: string;
  rootName: string;
}

export interface TreeNode {
  name: string;
  path: string;
  kind: "directory" | "file";
  childrenLoaded?: boolean;
  children?: TreeNode[];
}

export interface OpenWindow {
  pid: number;
  title: string;
  rootPath: string;
  isCurrent: boolean;
}

export interface InitialState {
  rootPath?: string | null;
  rootName?: string | null;
}

export interface WriteResult {
  size: number;
  mtimeMs: number;
}

export interface RestoreResult {
  content: string;
  size: number;
  mtimeMs: number;
  entries: unknown[];
}

export interface McpOnboardingInfo {
  cliPath: string;
  lastClientName: string;
  lastConnectedAt: number;
}

export type DiscardChoice = "save" | "discard" | "cancel";

/** Whether a host answer names a project (both keys present and non-empty). */
export function asProject(value: unknown): Project | null {
  if (!value || typeof value !== "object") return null;
  const { rootPath, rootName } = value as Record<string, unknown>;
  return typeof rootPath === "string" && rootPath !== "" && typeof rootName === "string"
    ? { rootPath, rootName }
    : null;
}
