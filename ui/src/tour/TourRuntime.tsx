import type { EditorView } from "@codemirror/view";
import { useEffect } from "react";
import { lazyView } from "../reader/lazy-view";
import { useReader, useStore } from "../reader/use-reader";
import type { KeyInput } from "../shell/keymap";
import { useCatalogue, useCommand, useShellServices, useShellState } from "../shell/shell-context";
import { editorCodeNow, useEditorCodeEffect } from "../viewer/editor-code-loader";
import { tourKeyAction, type TourKeyAction, type TourKeyContext } from "./tour-keys";
import type { TourPlayer } from "./tour-player";
import { TourHeader } from "./TourHeader";
import { TourHistoryPanel } from "./TourHistoryPanel";
import "./tour.css";

function focused(): Element | null {
  return document.activeElement;
}

/** The editor that has the focus, if any. */
function focusedEditor(): EditorView | null {
  const host = focused()?.closest(".cm-editor");
  return host instanceof HTMLElement ? (editorCodeNow()?.editorOf(host) ?? null) : null;
}

function pageSelection(): Selection | null {
  const selection = window.getSelection();
  return selection && !selection.isCollapsed ? selection : null;
}

/** Clears what is selected (in the page or the focused editor) and leaves the editor. */
function clearSelection() {
  pageSelection()?.removeAllRanges();
  const editor = focusedEditor();
  if (editor) {
    const head = editor.state.selection.main.head;
    editor.dispatch({ selection: { anchor: head } });
    editor.contentDOM.blur();
  }
}

function historyPanelKey(player: TourPlayer, key: KeyInput): boolean {
  if (key.key === "Escape") player.closeHistory();
  else if (key.key === "ArrowDown") player.moveHistorySelection(1);
  else if (key.key === "ArrowUp") player.moveHistorySelection(-1);
  else if (key.key === "Enter") player.playHistory();
  else return false;
  return true;
}

/**
 * The tour's place in the reader for the shell's lifetime: tours from agents and the history,
 * the tour keys, the editor presentation and the status the menus read. Renders the
 * walkthrough history panel.
 */
export function TourRuntime() {
  const reader = useReader();
  const { tour: player, viewer, explorer } = reader;
  const services = useShellServices();
  const { hooks, commands, catalogue, bridge } = services;
  const shell = useShellState();
  const state = useStore(player);
  const { t } = useCatalogue(catalogue);

  useEditorCodeEffect(
    (code) =>
      reader.editorExtensions.register(
        "tour",
        code.tourEditorExtension(player, catalogue, {
          onNext: () => player.next(),
          onFinish: () => player.finish(),
          onChooseBranch: (key) => player.chooseBranch(key),
          onBackToFork: () => player.backToFork(),
          openLink: (url) => bridge.openExternal(url),
        }),
      ),
    [reader, player, catalogue, bridge],
  );

  useEffect(() => {
    const run = (action: TourKeyAction) => {
      switch (action.kind) {
        case "closeRouteMap":
          return player.closeRouteMap();
        case "moveMapSelection":
          return player.moveMapSelection(action.delta);
        case "jumpToSelection":
          return player.jumpToSelection();
        case "swallow":
          return;
        case "closeFindBar":
          return viewer.closeFind();
        case "clearSelection":
          return clearSelection();
        case "exit":
        case "finish":
          return player.exit();
        case "openRouteMap":
          return player.openRouteMap();
        case "backToFork":
          return player.backToFork();
        case "next":
          return player.next();
        case "previous":
          return player.previous();
        case "chooseBranch":
          return player.chooseBranch(action.key);
        case "jumpTo":
          return player.jumpTo(action.step);
      }
    };
    const tourKey = (key: KeyInput): boolean => {
      const s = player.getState();
      const tour = s.tour;
      const el = focused();
      const node = tour?.graph.nodes[s.position.index];
      const context: TourKeyContext = {
        running: tour !== null,
        helpPageActive: services.current().status.activeHelpPage !== null,
        focusInField: !!el && ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName),
        treeEditorOpen: explorer.state.editor !== null,
        historyPanelOpen: s.history.open,
        routeMapOpen: s.routeMap.open,
        focusInEditor: !!el?.closest(".cm-editor"),
        focusInSidebar: !!el?.closest("aside"),
        findBarOpen: viewer.state.find.open,
        hasSelection:
          pageSelection() !== null || !(focusedEditor()?.state.selection.main.empty ?? true),
        isGraph: tour?.graph.isGraph ?? false,
        atEnd: !(s.progress?.canGoForward ?? false) && !player.isDrifted(),
        forkBranches: node?.isFork ? node.branches.length : 0,
        stepCount: tour?.graph.nodes.length ?? 0,
      };
      const action = tourKeyAction(key, context);
      if (!action) return false;
      run(action);
      return true;
    };
    const offs = [
      hooks.onStartWalkthrough((tour) => player.play(tour)),
      hooks.onProjectReset(() => player.projectReset()),
      hooks.onHistoryPanelKey((key) => historyPanelKey(player, key)),
      hooks.onAfterZoomKey(tourKey),
    ];
    return () => offs.forEach((off) => off());
  }, [hooks, player, viewer, explorer, services]);

  // A tour that arrived before any project plays once one is bound.
  const rootPath = shell.project?.rootPath ?? null;
  useEffect(() => {
    if (rootPath) player.projectBound();
  }, [rootPath, player]);

  useCommand(commands, "tour-history", () => void player.toggleHistory());

  // A help page keeps its tabs: the tour header shows only over the files.
  const running = state.tour !== null && shell.status.activeHelpPage === null;
  const mapOpen = state.routeMap.open;
  const historyOpen = state.history.open;
  useEffect(() => {
    services.publishViewStatus({
      tourRunning: running,
      routeMapOpen: mapOpen,
      historyPanelOpen: historyOpen,
    });
  }, [services, running, mapOpen, historyOpen]);

  // While the route map is open the content underneath takes no input.
  useEffect(() => {
    const body = document.querySelector(".content-body");
    if (!(body instanceof HTMLElement)) return;
    body.inert = mapOpen;
    return () => {
      body.inert = false;
    };
  }, [mapOpen]);

  return <TourHistoryPanel player={player} t={t} />;
}

/** The content header while a tour runs. */
export function TourHeaderRegion() {
  const { tour: player, viewer, services } = useReader();
  const { t } = useCatalogue(services.catalogue);
  const { activePath } = useStore(viewer);
  return <TourHeader player={player} t={t} activePath={activePath} />;
}

// The route map and the note reader it titles its rows with come with the first tour played.
const routeMap = lazyView(() => import("./RouteMap").then((m) => m.RouteMap));

/** The route map over the content pane, while a tour runs. */
export function RouteMapRegion() {
  const { tour: player, services } = useReader();
  const { t } = useCatalogue(services.catalogue);
  const shell = useShellState();
  const { tour } = useStore(player);
  if (!tour) return null;
  return <routeMap.View player={player} t={t} root={shell.project?.rootPath ?? null} />;
}
