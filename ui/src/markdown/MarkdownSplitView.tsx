import { EditorView, ViewPlugin } from "@codemirror/view";
import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type PointerEvent,
} from "react";
import type { Messages } from "../i18n/messages";
import {
  MD_SPLIT_RATIO,
  readMdSplitRatio,
  writeMdSplitRatio,
  type KeyValueStorage,
} from "../prefs/storage";
import { CodeView } from "../viewer/CodeView";
import type { EditorExtensions } from "../viewer/editor-extensions";
import type { ViewerState, ViewerStore } from "../viewer/viewer-store";
import { copyFromButton } from "./code-copy";
import { followLink, type LinkRoutes } from "./follow-link";
import { renderInParts, type RenderedPart } from "./render";
import { sanitizedNodes } from "./sanitize";
import type { LinePoint } from "./source-line-map";
import { editorTopFor, LEAD_MS, measurePreview, previewTopFor, ratioAt } from "./split-sync";
import { taskFlip } from "./task-toggle";
import "./markdown.css";

export interface MarkdownSplitViewProps {
  store: ViewerStore;
  state: ViewerState;
  path: string;
  fileName: string;
  text: string;
  epoch: number;
  wordWrap: boolean;
  fontSize: number;
  /** The extensions every feature adds to the editors (a tour's step, the language client). */
  features: EditorExtensions;
  messages: Messages;
  routes: LinkRoutes;
  /** Where the split ratio is remembered. */
  storage: KeyValueStorage | null;
}

type Pane = "editor" | "preview";

/** Size of the parts of a long file after the first. */
const REST_PART_CHARS = 8 * 1024;
/** Area one character of dense text takes on the page, in px² (15 px type, 1.65 line height). */
const CHAR_AREA_PX = 180;

/**
 * The first part of a long file fills the page's pane of the window and little more, so that
 * the first paint only renders what shows; the rest follows in slices.
 */
const partSizes = (ratio: number) => ({
  first: Math.max(
    REST_PART_CHARS / 4,
    Math.round((innerWidth * (1 - ratio / 100) * innerHeight) / CHAR_AREA_PX),
  ),
  rest: REST_PART_CHARS,
});
/** How long one run of rendering may hold the page before it lets it paint and take input. */
const RUN_MS = 12;

/**
 * Source on the left (the code view), the rendered page on the right, kept at the same place
 * whichever side is scrolled; the page's checkboxes edit the source.
 */
export function MarkdownSplitView(props: MarkdownSplitViewProps) {
  const { store, path, messages: t, routes, storage } = props;
  const split = useRef<HTMLDivElement>(null);
  const preview = useRef<HTMLDivElement>(null);
  const editor = useRef<EditorView | null>(null);
  const [ratio, setRatio] = useState(() => readMdSplitRatio(storage));
  const [source, setSource] = useState(props.text);
  const lineMap = useRef<LinePoint[] | null>(null);
  const leader = useRef<Pane | null>(null);
  const leadTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const textFrame = useRef(0);

  /**
   * The page's box of each rendered part, in order. Boxes keep the page's own children few, so
   * that adding a part lays out and paints that part, not every block above it again.
   */
  const shownParts = useRef<HTMLElement[]>([]);
  const shownFile = useRef<{ path: string; epoch: number } | null>(null);
  /** The whole text the page shows, once it shows all of it. */
  const wholeShown = useRef<string | null>(null);
  const pageFrame = useRef(0);
  /** An in-page link whose target is further down than the page shows yet. */
  const pendingAnchor = useRef<string | null>(null);

  /** Shows a rendered part in place of what the page showed for it before. */
  const place = (page: HTMLElement, { index, html }: RenderedPart) => {
    const box = document.createElement("div");
    box.className = "md-part";
    box.append(...sanitizedNodes(html, path));
    const parts = shownParts.current;
    const old = parts[index];
    if (old) old.replaceWith(box);
    else page.insertBefore(box, parts.slice(index + 1).find((p) => p) ?? null);
    parts[index] = box;
  };

  /** The page's blocks moved: measure again, and one frame later follow the editor unless the page leads. */
  const pageChanged = () => {
    lineMap.current = null;
    cancelAnimationFrame(pageFrame.current);
    pageFrame.current = requestAnimationFrame(() => {
      const slug = pendingAnchor.current;
      if (slug !== null && toAnchor(slug)) return;
      if (leader.current !== "preview") latest.current.syncPreview();
    });
  };

  /** The rendering under way or done: its text, and how to stop it. */
  const job = useRef<{ text: string; stop: () => void } | null>(null);

  // A file switch or an outside change shows the given text at once, a part at a time from the
  // top; an edit renders the page again after the next frame, replacing it part by part.
  useLayoutEffect(() => {
    const page = preview.current;
    if (!page) return;
    const fresh = shownFile.current?.path !== path || shownFile.current?.epoch !== props.epoch;
    shownFile.current = { path, epoch: props.epoch };
    const text = fresh ? props.text : source;
    if (!fresh && job.current?.text === text) return;
    job.current?.stop();
    wholeShown.current = null;
    const steps = renderInParts(
      text,
      { path, copyLabel: t.copyLabel, sourceLines: true, liveTasks: true },
      partSizes(ratio),
    );
    let count = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let frame = 0;
    /** Renders until the time is up or a part is placed, whichever comes first. */
    const run = (): "done" | "placed" | "more" => {
      const until = performance.now() + RUN_MS;
      for (;;) {
        const step = steps.next();
        if (step.done) {
          for (const box of shownParts.current.splice(count)) box.remove();
          wholeShown.current = text;
          return "done";
        }
        if (step.value) {
          place(page, step.value);
          count = Math.max(count, step.value.index + 1);
          return "placed";
        }
        if (performance.now() >= until) return "more";
      }
    };
    /** The rest after the next frame: each placed part is painted before the next one comes. */
    const afterFrame = () => {
      frame = requestAnimationFrame(() => (timer = setTimeout(next)));
    };
    const next = () => {
      const result = run();
      pageChanged();
      if (result === "placed") afterFrame();
      else if (result === "more") timer = setTimeout(next);
    };
    job.current = {
      text,
      stop: () => {
        cancelAnimationFrame(frame);
        clearTimeout(timer);
      },
    };
    if (fresh) {
      page.replaceChildren();
      shownParts.current = [];
      pendingAnchor.current = null;
      // The first part before this frame is painted, the rest in later tasks.
      const first = steps.next();
      if (!first.done && first.value) place(page, first.value);
      count = 1;
      pageChanged();
    }
    afterFrame();
  }, [source, path, props.epoch, t.copyLabel]);

  /** The pane that scrolls first leads; the other's echoes are ignored until it rests. */
  const lead = (pane: Pane): boolean => {
    if (leader.current !== null && leader.current !== pane) return false;
    leader.current = pane;
    clearTimeout(leadTimer.current);
    leadTimer.current = setTimeout(() => (leader.current = null), LEAD_MS);
    return true;
  };

  const map = (): LinePoint[] | null => {
    const view = editor.current;
    const page = preview.current;
    if (!view || !page) return null;
    return (lineMap.current ??= measurePreview(page, view.state.doc.lines));
  };

  const syncPreview = () => {
    const view = editor.current;
    const page = preview.current;
    if (!view || !page) return;
    // Measured only when the editor is away from the top: measuring a long page takes a while.
    const top = previewTopFor(view, page, () => map() ?? []);
    if (top !== null && Math.abs(page.scrollTop - top) >= 1) page.scrollTop = top;
  };

  const syncEditor = () => {
    const view = editor.current;
    const page = preview.current;
    const m = map();
    if (!view || !page || !m) return;
    const top = editorTopFor(view, page, m);
    if (Math.abs(view.scrollDOM.scrollTop - top) >= 1) view.scrollDOM.scrollTop = top;
  };

  const latest = useRef({ syncPreview, lead });
  latest.current = { syncPreview, lead };

  // The left pane's editor: its view, its scrolling and its text changes.
  const paneExtension = useMemo(
    () =>
      ViewPlugin.define((view) => {
        editor.current = view;
        const onScroll = () => {
          if (latest.current.lead("editor")) latest.current.syncPreview();
        };
        view.scrollDOM.addEventListener("scroll", onScroll);
        return {
          update(u) {
            if (!u.docChanged) return;
            cancelAnimationFrame(textFrame.current);
            textFrame.current = requestAnimationFrame(() => setSource(u.view.state.doc.toString()));
          },
          destroy() {
            view.scrollDOM.removeEventListener("scroll", onScroll);
            if (editor.current === view) editor.current = null;
          },
        };
      }),
    [],
  );

  useEffect(() => {
    const page = preview.current;
    if (!page) return;
    // The page's blocks move when it is resized or an image arrives (load does not bubble).
    const invalidate = () => (lineMap.current = null);
    const resized = new ResizeObserver(invalidate);
    resized.observe(page);
    page.addEventListener("load", invalidate, true);
    return () => {
      resized.disconnect();
      page.removeEventListener("load", invalidate, true);
      clearTimeout(leadTimer.current);
      cancelAnimationFrame(textFrame.current);
      cancelAnimationFrame(pageFrame.current);
      job.current?.stop();
      job.current = null;
    };
  }, []);

  const onPreviewScroll = () => {
    if (lead("preview")) syncEditor();
  };

  /** Scrolls to a heading; one the page does not show yet is gone to once it does. */
  const toAnchor = (slug: string): boolean => {
    const target = preview.current?.querySelector(`[id="${CSS.escape(slug)}"]`);
    pendingAnchor.current = target || wholeShown.current !== null ? null : slug;
    target?.scrollIntoView({ behavior: "smooth", block: "start" });
    return target != null;
  };

  const onPreviewClick = (event: MouseEvent) => {
    const target = event.target as Element;
    const link = target.closest("a[href], area[href]");
    if (link) {
      event.preventDefault();
      followLink(link.getAttribute("href") ?? "", path, routes, toAnchor);
      return;
    }
    if (target.closest("a, area")) {
      event.preventDefault();
      return;
    }
    const copy = target.closest<HTMLElement>(".md-code-copy");
    if (copy) {
      copyFromButton(copy, { copy: t.copyLabel, copied: t.copiedLabel });
      return;
    }
    const box = target.closest<HTMLInputElement>("input.md-task-checkbox");
    const view = editor.current;
    if (box && view) {
      const flip = taskFlip(view.state.doc.toString(), Number(box.dataset.taskOrd));
      if (!flip) return;
      view.dispatch({
        changes: { from: flip.at, to: flip.at + 1, insert: flip.insert },
        userEvent: "input.toggle-task",
      });
    }
  };

  const onPreviewDoubleClick = (event: MouseEvent) => {
    const target = event.target as Element;
    if (target.closest("a, button, input")) return;
    const block = target.closest<HTMLElement>("[data-source-line]");
    const view = editor.current;
    if (!block || !view) return;
    const doc = view.state.doc;
    const line = doc.line(Math.min(Math.max(1, Number(block.dataset.sourceLine)), doc.lines));
    view.dispatch({
      selection: { anchor: line.from },
      effects: EditorView.scrollIntoView(line.from, { y: "center" }),
    });
    view.focus();
  };

  const onSashDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const sash = event.currentTarget;
    sash.setPointerCapture(event.pointerId);
    const move = (e: globalThis.PointerEvent) => {
      const box = split.current?.getBoundingClientRect();
      if (!box || box.width <= 0) return;
      const next = ratioAt(e.clientX, box.left, box.width);
      setRatio(next);
      writeMdSplitRatio(storage, next);
    };
    const up = () => {
      sash.removeEventListener("pointermove", move);
      sash.removeEventListener("pointerup", up);
      sash.removeEventListener("pointercancel", up);
    };
    sash.addEventListener("pointermove", move);
    sash.addEventListener("pointerup", up);
    sash.addEventListener("pointercancel", up);
  };

  const onSashDoubleClick = () => {
    setRatio(MD_SPLIT_RATIO.fallback);
    writeMdSplitRatio(storage, MD_SPLIT_RATIO.fallback);
  };

  return (
    <div className="md-split" ref={split} data-path={path}>
      <div className="md-split-source" style={{ width: `${ratio}%` }}>
        <CodeView
          store={store}
          state={props.state}
          path={path}
          fileName={props.fileName}
          text={props.text}
          epoch={props.epoch}
          wordWrap={props.wordWrap}
          fontSize={props.fontSize}
          features={props.features}
          extensions={paneExtension}
        />
      </div>
      <div
        className="md-split-sash"
        role="separator"
        aria-orientation="vertical"
        aria-label={t.mdSplitSashAria}
        aria-valuemin={MD_SPLIT_RATIO.min}
        aria-valuemax={MD_SPLIT_RATIO.max}
        aria-valuenow={ratio}
        data-no-drag
        onPointerDown={onSashDown}
        onDoubleClick={onSashDoubleClick}
      />
      <div
        className="md-preview md-rendered"
        ref={preview}
        onScroll={onPreviewScroll}
        onClick={onPreviewClick}
        onAuxClick={(e) => e.preventDefault()}
        onDoubleClick={onPreviewDoubleClick}
        onWheelCapture={() => store.pinning.wheel()}
      />
    </div>
  );
}
