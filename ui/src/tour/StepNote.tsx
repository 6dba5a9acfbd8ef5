import { Fragment, type MouseEvent, type ReactNode } from "react";
import type { Messages } from "../i18n/messages";
import { hasChooser } from "./note-geometry";
import { isPlainIdentifier, parseNote, type NoteSpan } from "./note-markup";
import type { StepRelocation } from "./step-relocation";
import type { StepView } from "./step-view";

/** What the reader can do from a step's note. */
export interface StepNoteActions {
  onNext(): void;
  onFinish(): void;
  onChooseBranch(key: number): void;
  onBackToFork(): void;
  openLink(url: string): void;
  /** Whether inline code names a symbol of the file; such code becomes a link. */
  hasSymbol?(name: string): boolean;
  /** Ctrl-click on a symbol link: go to its definition. */
  onSymbol?(name: string): void;
  /** A route's parts highlight together while one of them is hovered. */
  onBranchHover?(key: number | null): void;
}

export interface StepNoteProps extends StepNoteActions {
  step: StepView;
  t: Messages;
  /** The recorded range reaches outside the file as it is now. */
  stale: boolean;
  /** Where each route's marker was placed in the code, by route key. */
  anchorLines: ReadonlyMap<number, number>;
}

const range = (start: number, end: number) => (start === end ? `L${start}` : `L${start}–${end}`);

// Presses on the note must not move the editor's caret or selection.
const keepCaret = (event: MouseEvent) => {
  if ((event.target as Element).closest("button, a")) event.preventDefault();
};

function relocationText(t: Messages, relocation: StepRelocation): string {
  const from = range(relocation.fromStart, relocation.fromEnd);
  if (relocation.kind === "moved")
    return t.stepMovedNote(from, range(relocation.start, relocation.end));
  if (relocation.kind === "edited") return t.stepEditedNote(from);
  return t.stepLostNote;
}

function Span({ span, props }: { span: NoteSpan; props: StepNoteProps }) {
  switch (span.kind) {
    case "bold":
      return <strong>{span.text}</strong>;
    case "link":
      return (
        <a
          href={span.href}
          onClick={(event) => {
            event.preventDefault();
            props.openLink(span.href);
          }}
        >
          {span.text}
        </a>
      );
    case "code":
      if (isPlainIdentifier(span.text) && props.hasSymbol?.(span.text)) {
        return (
          <code
            className="cm-wt-sym"
            title={props.t.cmdClickJumpHint("Ctrl")}
            onMouseDown={(event) => {
              if (event.ctrlKey || event.metaKey) event.preventDefault();
            }}
            onClick={(event) => {
              if (event.ctrlKey || event.metaKey) props.onSymbol?.(span.text);
            }}
          >
            {span.text}
          </code>
        );
      }
      return <code>{span.text}</code>;
    default:
      return <>{span.text}</>;
  }
}

function Explanation({ props }: { props: StepNoteProps }) {
  const paragraphs = parseNote(props.step.explanation);
  if (paragraphs.length === 0) return null;
  return (
    <div className="wt-note-body">
      {paragraphs.map((lines, p) => (
        <p key={p}>
          {lines.map((spans, l) => (
            <Fragment key={l}>
              {l > 0 && <br />}
              {spans.map((span, s) => (
                <Span key={s} span={span} props={props} />
              ))}
            </Fragment>
          ))}
        </p>
      ))}
    </div>
  );
}

function MetaRow({ props }: { props: StepNoteProps }) {
  const { step, t } = props;
  const items: ReactNode[] = [<span className="wt-step-badge">{t.stepLabel(step.ordinal)}</span>];
  if (step.tone === "optimize")
    items.push(<span className="wt-tone-badge is-optimize">{t.optimizeBadge}</span>);
  if (step.tone === "issue")
    items.push(<span className="wt-tone-badge is-issue">{t.issueBadge}</span>);
  if (step.branchTag) {
    items.push(
      <span className="wt-branch-tag" data-branch-key={step.branchTag.key}>
        <span className="wt-key">{step.branchTag.key}</span>
        {step.branchTag.label}
      </span>,
    );
  }
  if (step.isMerge) items.push(<span className="wt-meta-flag">{t.wtMerge}</span>);
  if (step.isFork) items.push(<span className="wt-meta-flag">{t.wtFork}</span>);
  if (step.relativeFile) items.push(<span className="wt-meta-file">{step.relativeFile}</span>);
  if (props.stale)
    items.push(<span className="wt-meta-stale">{t.stepOutdatedSuffix(step.ordinal)}</span>);
  return (
    <div className="wt-note-meta">
      <span className="wt-note-meta-items">
        {items.map((item, i) => (
          <Fragment key={i}>
            {i > 0 && <span className="wt-sep">·</span>}
            {item}
          </Fragment>
        ))}
      </span>
      <span className="wt-note-range">
        {range(Math.min(step.startLine, step.endLine), Math.max(step.startLine, step.endLine))}
      </span>
    </div>
  );
}

function RouteChooser({ props }: { props: StepNoteProps }) {
  const { step, t, anchorLines } = props;
  const n = step.signposts.length;
  const hover = (key: number | null) => () => props.onBranchHover?.(key);
  return (
    <div className="wt-chooser">
      <div className="wt-chooser-head">
        <span className="wt-chooser-title">{t.wtForkChooseRoute}</span>
        <span className="wt-chooser-hint">
          {anchorLines.size > 0 ? t.wtForkHintWithAnchor(n) : t.wtForkHintKeysOnly(n)}
        </span>
      </div>
      {step.signposts.map((signpost) => {
        const line = anchorLines.get(signpost.key);
        return (
          <button
            key={signpost.key}
            type="button"
            className={`wt-route${signpost.isDefault ? " is-default" : ""}${signpost.isVisited ? " is-visited" : ""}`}
            data-branch-key={signpost.key}
            data-tour-control=""
            onClick={() => props.onChooseBranch(signpost.key)}
            onMouseEnter={hover(signpost.key)}
            onMouseLeave={hover(null)}
          >
            <span className="wt-route-arrow">{signpost.isDefault ? "→" : ""}</span>
            <span className="wt-key">{signpost.key}</span>
            <span className="wt-route-text">
              <span className="wt-route-label">{signpost.label}</span>
              {signpost.summary && <span className="wt-route-summary">{signpost.summary}</span>}
            </span>
            <span className="wt-route-side">
              {line !== undefined && <span className="wt-route-line">{`L${line} → `}</span>}
              <span className="wt-route-file">{signpost.targetFile}</span>
              <span className="wt-route-state">
                {signpost.isVisited ? t.wtVisited : signpost.isRecommended ? t.wtRecommended : ""}
              </span>
            </span>
          </button>
        );
      })}
    </div>
  );
}

function Footer({ props }: { props: StepNoteProps }) {
  const { step, t } = props;
  if (step.isTerminal) {
    return (
      <div className="wt-note-footer">
        <button
          type="button"
          className="wt-next is-finish"
          data-tour-control=""
          onClick={props.onFinish}
        >
          {step.isReview ? t.finishReview : t.finishWalkthrough}
        </button>
        <kbd className="wt-key-hint">↵</kbd>
      </div>
    );
  }
  const target = step.nextLabel ?? step.nextFileName;
  return (
    <div className="wt-note-footer">
      <button type="button" className="wt-next" data-tour-control="" onClick={props.onNext}>
        {target ? `${t.nextBtnPrefix}· ${target} →` : t.nextBtnArrow}
      </button>
      <kbd className="wt-key-hint">→</kbd>
    </div>
  );
}

/**
 * A step's note: where it is, what it says, and the way on. Shown under the spotlight in the
 * code view and in the left pane of the Markdown split view.
 */
export function StepNote(props: StepNoteProps) {
  const { step, t } = props;
  const hint = step.siblingHint;
  return (
    <div className="wt-note" data-wt-tone={step.tone} onMouseDown={keepCaret}>
      <MetaRow props={props} />
      {step.title && <div className="wt-note-title">{step.title}</div>}
      {step.relocation && (
        <div className={`wt-note-relocated is-${step.relocation.kind}`}>
          {relocationText(t, step.relocation)}
        </div>
      )}
      <Explanation props={props} />
      {hint && (
        <div className="wt-sibling">
          <span className="wt-sibling-text">
            {t.wtSiblingUnreadPrefix(hint.labels.length)}
            {hint.labels.join(t.wtListJoiner)}
          </span>
          <button
            type="button"
            className="wt-sibling-back"
            data-tour-control=""
            onClick={props.onBackToFork}
          >
            {t.wtBackToFork}
            <kbd className="wt-key-hint">Shift+←</kbd>
          </button>
        </div>
      )}
      {hasChooser(step) ? <RouteChooser props={props} /> : <Footer props={props} />}
    </div>
  );
}
