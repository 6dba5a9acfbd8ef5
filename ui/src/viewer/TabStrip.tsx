import "./viewer.css";
import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { FileIcon } from "../common/FileIcon";
import { ChevronDown, CloseIcon } from "../common/Icons";
import type { MenuLine } from "../shell/menu-model";
import { useCatalogue, useShell } from "../shell/shell-context";
import { isAtOrUnder, isHelpPath, relativeTo } from "../common/paths";
import { useReader, useStore } from "../reader/use-reader";
import { tabSuffixes, type Tab } from "./tabs-model";

/** A press followed by this much sideways movement starts a reorder drag. */
const DRAG_START_PX = 4;
/** Scroll offset from either end beyond which that end fades. */
const FADE_EDGE_PX = 2;
/** Space kept around the active tab when it is scrolled into view. */
const ACTIVE_MARGIN_PX = 24;

interface Drag {
  path: string;
  startX: number;
  pointerId: number;
  active: boolean;
}

/** The tabs of open files: preview and pinned tabs, reorder by drag, overflow menu. */
export function TabStrip() {
  const reader = useReader();
  const { viewer } = reader;
  const shell = useShell();
  const state = useStore(viewer);
  const { t } = useCatalogue(shell.catalogue);
  const root = shell.project?.rootPath ?? null;
  const strip = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  const [fade, setFade] = useState({ left: false, right: false, overflow: false });

  const suffixes = useMemo(() => tabSuffixes(state.tabs, root), [state.tabs, root]);

  const measure = () => {
    const el = strip.current;
    if (!el) return;
    const max = el.scrollWidth - el.clientWidth;
    const next = {
      left: el.scrollLeft > FADE_EDGE_PX,
      right: max - el.scrollLeft > FADE_EDGE_PX,
      overflow: max > 0,
    };
    setFade((f) =>
      f.left === next.left && f.right === next.right && f.overflow === next.overflow ? f : next,
    );
  };

  useLayoutEffect(measure, [state.tabs]);
  // The strip is not rendered while there are no tabs, so observe the element of each showing.
  const hasTabs = state.tabs.length > 0;
  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [hasTabs]);

  // Keep the active tab in sight.
  useLayoutEffect(() => {
    const el = strip.current;
    const tab = el?.querySelector<HTMLElement>(".tab.active");
    if (!el || !tab) return;
    const left = tab.offsetLeft - ACTIVE_MARGIN_PX;
    const right = tab.offsetLeft + tab.offsetWidth + ACTIVE_MARGIN_PX;
    if (left < el.scrollLeft) el.scrollLeft = Math.max(0, left);
    else if (right > el.scrollLeft + el.clientWidth) el.scrollLeft = right - el.clientWidth;
    measure();
  }, [state.activePath, state.tabs.length]);

  const copy = (text: string) => void navigator.clipboard?.writeText(text).catch(() => {});

  const openTabMenu = (tab: Tab, x: number, y: number) => {
    const tabs = viewer.state.tabs;
    const index = tabs.findIndex((x) => x.path === tab.path);
    const help = isHelpPath(tab.path);
    const items: MenuLine[] = [];
    if (!tab.pinned && !help) {
      items.push({ kind: "item", id: "pin", label: t.keepTabOpen }, { kind: "separator" });
    }
    items.push({ kind: "item", id: "close", label: t.closeTab, shortcut: "Ctrl+W" });
    if (tabs.length >= 2) items.push({ kind: "item", id: "close-others", label: t.closeOtherTabs });
    if (index >= 0 && index < tabs.length - 1) {
      items.push({ kind: "item", id: "close-right", label: t.closeTabsToRight });
    }
    if (!help && root && isAtOrUnder(tab.path, root)) {
      items.push(
        { kind: "separator" },
        { kind: "item", id: "copy-rel", label: t.copyRelativePath },
      );
      if (shell.isNative) items.push({ kind: "item", id: "reveal", label: t.revealInExplorer });
    }
    shell.openContextMenu(x, y, items, (id) => {
      if (id === "pin") viewer.pin(tab.path);
      else if (id === "close") void viewer.close(tab.path);
      else if (id === "close-others") viewer.closeOthers(tab.path);
      else if (id === "close-right") viewer.closeRight(tab.path);
      else if (id === "copy-rel") copy(relativeTo(root, tab.path));
      else if (id === "reveal") shell.bridge.revealInFinder(tab.path);
    });
  };

  const openOverflowMenu = (rect: DOMRect) => {
    const items: MenuLine[] = viewer.state.tabs.map((tab) => {
      const suffix = suffixes.get(tab.path);
      const where = suffix
        ? ` \u2014 ${suffix.kind === "root" ? t.rootDirLabel : suffix.text}`
        : "";
      const name = `${tab.name}${where}`;
      return {
        kind: "item",
        id: tab.path,
        label: tab.pinned ? name : `${name} ${t.previewTabSuffix}`,
        checked: tab.path === viewer.state.activePath,
      };
    });
    shell.openContextMenu(rect.right - 220, rect.bottom + 4, items, (path) =>
      viewer.activate(path),
    );
  };

  const onPointerDown = (tab: Tab, event: ReactPointerEvent<HTMLDivElement>) => {
    if ((event.target as Element).closest(".tab-close")) return;
    if (event.button === 1) {
      event.preventDefault();
      void viewer.close(tab.path);
      return;
    }
    if (event.button !== 0) return;
    if (tab.path !== viewer.state.activePath) viewer.activate(tab.path);
    drag.current = {
      path: tab.path,
      startX: event.clientX,
      pointerId: event.pointerId,
      active: false,
    };
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== event.pointerId) return;
    if (!d.active) {
      if (Math.abs(event.clientX - d.startX) < DRAG_START_PX) return;
      d.active = true;
      strip.current?.setPointerCapture(event.pointerId);
      viewer.pin(d.path);
      setDragging(d.path);
    }
    // Move into the place of any pinned tab whose middle the pointer has passed.
    const tabs = viewer.state.tabs;
    const from = tabs.findIndex((x) => x.path === d.path);
    const elements = strip.current?.querySelectorAll<HTMLElement>(".tab") ?? [];
    let target = from;
    elements.forEach((el, i) => {
      const tab = tabs[i];
      if (!tab || i === from || !tab.pinned) return;
      const r = el.getBoundingClientRect();
      const middle = r.left + r.width / 2;
      if (i > from && event.clientX > middle) target = Math.max(target, i);
      if (i < from && event.clientX < middle) target = target === from ? i : Math.min(target, i);
    });
    if (target !== from) viewer.move(d.path, target);
  };

  const endDrag = (event: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== event.pointerId) return;
    if (d.active && strip.current?.hasPointerCapture(event.pointerId)) {
      strip.current.releasePointerCapture(event.pointerId);
    }
    drag.current = null;
    setDragging(null);
  };

  if (state.tabs.length === 0) return null;

  return (
    <div className={`tab-strip${fade.left ? " fade-left" : ""}${fade.right ? " fade-right" : ""}`}>
      <div
        ref={strip}
        className="tab-strip-scroll"
        role="tablist"
        onScroll={measure}
        onWheel={(event) => {
          const el = strip.current;
          if (!el || el.scrollWidth <= el.clientWidth) return;
          el.scrollLeft +=
            Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY;
        }}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
      >
        {state.tabs.map((tab) => {
          const active = tab.path === state.activePath;
          const dirty = state.dirty.has(tab.path);
          const suffix = suffixes.get(tab.path);
          const help = isHelpPath(tab.path);
          return (
            <div
              key={tab.path}
              role="tab"
              aria-selected={active}
              className={`tab${active ? " active" : ""}${tab.pinned ? "" : " preview"}${dirty ? " dirty" : ""}${
                dragging === tab.path ? " dragging" : ""
              }`}
              title={help ? tab.name : relativeTo(root, tab.path)}
              data-no-drag
              data-path={tab.path}
              onPointerDown={(event) => onPointerDown(tab, event)}
              onDoubleClick={() => viewer.pin(tab.path)}
              onAuxClick={(event) => event.button === 1 && event.preventDefault()}
              onContextMenu={(event) => {
                event.preventDefault();
                openTabMenu(tab, event.clientX, event.clientY);
              }}
            >
              {help ? null : <FileIcon name={tab.name} className="tab-icon" />}
              <span className="tab-name">{tab.name}</span>
              {suffix ? (
                <span className="tab-suffix">
                  {suffix.kind === "root" ? t.rootDirLabel : suffix.text}
                </span>
              ) : null}
              <button
                type="button"
                className="tab-close"
                aria-label={t.closeTabAria}
                tabIndex={-1}
                onClick={(event) => {
                  event.stopPropagation();
                  void viewer.close(tab.path);
                }}
              >
                <span className="tab-dirty-dot" aria-hidden="true" />
                <CloseIcon className="tab-close-icon" />
              </button>
            </div>
          );
        })}
      </div>
      {fade.overflow ? (
        <button
          type="button"
          className="tab-overflow"
          title={t.allOpenTabs}
          aria-label={t.allOpenTabs}
          data-no-drag
          onClick={(event) => openOverflowMenu(event.currentTarget.getBoundingClientRect())}
        >
          <ChevronDown />
        </button>
      ) : null}
    </div>
  );
}
