import { useCallback, useEffect, useRef, useState } from "react";
import type { BridgeClient } from "../bridge/bridge-client";
import { asProject, type Project, type TreeNode } from "../bridge/types";
import {
  readRecentProjects,
  withRecentProject,
  writeRecentProjects,
  type KeyValueStorage,
  type RecentProject,
} from "../prefs/storage";
import type { ShellHooks } from "./shell-hooks";

export interface ProjectSessionOptions {
  bridge: BridgeClient;
  storage: KeyValueStorage | null;
  hooks: ShellHooks;
  setErrorBanner(text: string | null): void;
  /** Clears the shell's own view of the previous project; must keep its identity. */
  onOpening(): void;
}

export interface ProjectSession {
  project: Project | null;
  /** Until the host says which project this window shows: no welcome screen flashes meanwhile. */
  booting: boolean;
  tree: TreeNode[] | null;
  recent: RecentProject[];
  openProject(next: Project): void;
  /** Opens what a pickFolder or openPath answer names; null (cancelled, or shown elsewhere) changes nothing. */
  openFromAnswer(answer: Promise<Project | null>): void;
  /** Reads the project's tree again. */
  refreshTree(): void;
}

/**
 * The bound project: opening one (remembered among the recent ones), reading its tree, and the
 * README shown first. Answers for an older opening, or an older tree read, are dropped.
 */
export function useProjectSession(o: ProjectSessionOptions): ProjectSession {
  const { bridge, storage, hooks, setErrorBanner, onOpening } = o;
  const [project, setProject] = useState<Project | null>(null);
  const [booting, setBooting] = useState(true);
  const [tree, setTree] = useState<TreeNode[] | null>(null);
  const [recent, setRecentState] = useState<RecentProject[]>(() => readRecentProjects(storage));

  const mounted = useRef(true);
  /** Bumped at every project opening; answers for an older opening are dropped. */
  const openGeneration = useRef(0);
  /** Numbers the tree reads, so that an older answer never replaces a newer tree. */
  const treeRequest = useRef(0);
  // Written only here, so that two openings in a row both land in the list.
  const recentNow = useRef(recent);
  const projectNow = useRef<Project | null>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  /** Reads the project's tree; resolves with the nodes, or null when outdated or failed. */
  const loadTree = useCallback(
    async (rootPath: string): Promise<TreeNode[] | null> => {
      const generation = openGeneration.current;
      const request = ++treeRequest.current;
      try {
        const data = await bridge.readTree(rootPath, { compact: true });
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
    [bridge, setErrorBanner],
  );

  const openProject = useCallback(
    (next: Project) => {
      const list = withRecentProject(recentNow.current, {
        path: next.rootPath,
        name: next.rootName,
      });
      recentNow.current = list;
      setRecentState(list);
      writeRecentProjects(storage, list);

      // Nothing of the previous project's view survives, except unsaved edits (the views keep
      // those across the reset).
      openGeneration.current += 1;
      projectNow.current = next;
      setProject(next);
      setTree(null);
      onOpening();
      hooks.runProjectReset();

      void loadTree(next.rootPath).then((nodes) => {
        const readme = nodes?.find(
          (node) => node.kind === "file" && node.name.toLowerCase() === "readme.md",
        );
        if (readme) hooks.openInitialFile(readme.path);
      });
    },
    [hooks, loadTree, onOpening, storage],
  );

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
    [openProject, setErrorBanner],
  );

  const refreshTree = useCallback(() => {
    const current = projectNow.current;
    if (current) void loadTree(current.rootPath);
  }, [loadTree]);

  // Boot: ask the host which project this window shows.
  useEffect(() => {
    bridge
      .getInitialState()
      .then(
        (state) => {
          const initial = asProject(state);
          if (initial && mounted.current) openProject(initial);
        },
        () => {
          // the welcome screen shows
        },
      )
      .finally(() => {
        if (mounted.current) setBooting(false);
      });
    // Once per page: a reload runs the boot again.
  }, []);

  return { project, booting, tree, recent, openProject, openFromAnswer, refreshTree };
}
