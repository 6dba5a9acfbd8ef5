import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";

/** The dialogs a desktop draws natively, as the host asks for them in browser mode. */
interface BrowserDialogApi {
  pickFolder(texts: { title?: string; button?: string; cancel?: string }, id: number): void;
  askSave(
    texts: { title?: string; message?: string; yes?: string; no?: string; cancel?: string },
    id: number,
  ): void;
}

declare global {
  interface Window {
    /** Installed by the host's bridge script; the page replaces it with its own drawing. */
    __viewerBrowserDialogs?: BrowserDialogApi;
    /** Bound by the host in browser mode: the answer to a dialog, as {"id", "value"}. */
    __viewerDialogReply?: (text: string) => void;
  }
}

interface Choice {
  label: string;
  value: string;
}

type Question =
  | { kind: "folder"; id: number; title: string; accept: string; cancel: string }
  | { kind: "save"; id: number; title: string; message: string; choices: Choice[] };

function reply(id: number, value: string): void {
  window.__viewerDialogReply?.(JSON.stringify({ id, value }));
}

/**
 * Draws the host's folder prompt and save question in the page's own style while the shell is
 * mounted. The texts arrive in the interface language from the host. Enter takes the first
 * answer, Esc cancels, Tab stays inside; the focus goes back to where it was.
 */
export function BrowserDialogs() {
  const [question, setQuestion] = useState<Question | null>(null);

  useEffect(() => {
    const previous = window.__viewerBrowserDialogs;
    window.__viewerBrowserDialogs = {
      pickFolder: (texts, id) =>
        setQuestion({
          kind: "folder",
          id,
          title: texts.title ?? "",
          accept: texts.button ?? "OK",
          cancel: texts.cancel ?? "Cancel",
        }),
      askSave: (texts, id) =>
        setQuestion({
          kind: "save",
          id,
          title: texts.title ?? "",
          message: texts.message ?? "",
          choices: [
            { label: texts.yes ?? "Yes", value: "save" },
            { label: texts.no ?? "No", value: "discard" },
            { label: texts.cancel ?? "Cancel", value: "cancel" },
          ],
        }),
    };
    return () => {
      window.__viewerBrowserDialogs = previous;
    };
  }, []);

  if (!question) return null;
  const answer = (value: string) => {
    setQuestion(null);
    reply(question.id, value);
  };
  return <DialogBox key={question.id} question={question} onAnswer={answer} />;
}

function DialogBox({
  question,
  onAnswer,
}: {
  question: Question;
  onAnswer: (value: string) => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const [path, setPath] = useState("");
  const titleId = useId();
  const messageId = useId();
  const cancelValue = question.kind === "folder" ? "" : "cancel";

  // Focus the first control; give the focus back to what had it when the dialog ends.
  useEffect(() => {
    const before = document.activeElement;
    (field.current ?? box.current?.querySelector<HTMLElement>("button"))?.focus();
    return () => {
      if (before instanceof HTMLElement && before.isConnected && before !== document.body) {
        before.focus();
      }
    };
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // The dialog is modal: no key reaches the shell's key map behind it.
    event.stopPropagation();
    if (event.key === "Escape") {
      event.preventDefault();
      onAnswer(cancelValue);
    } else if (event.key === "Enter" && question.kind === "folder") {
      event.preventDefault();
      if ((event.target as HTMLElement).dataset.value === cancelValue) onAnswer(cancelValue);
      else onAnswer(path.trim());
    } else if (event.key === "Tab") {
      const controls = [
        ...(box.current?.querySelectorAll<HTMLElement>("input, button:not(:disabled)") ?? []),
      ];
      if (controls.length === 0) return;
      const at = controls.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey
        ? at <= 0
          ? controls.length - 1
          : at - 1
        : at === controls.length - 1
          ? 0
          : at + 1;
      event.preventDefault();
      controls[next].focus();
    }
  };

  const choices: Choice[] =
    question.kind === "folder"
      ? [
          { label: question.accept, value: "accept" },
          { label: question.cancel, value: cancelValue },
        ]
      : question.choices;

  return (
    <div className="dialog-backdrop" data-no-drag onKeyDown={onKeyDown}>
      <div
        ref={box}
        className={`dialog dialog-${question.kind}`}
        role={question.kind === "save" ? "alertdialog" : "dialog"}
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={question.kind === "save" ? messageId : undefined}
      >
        <div id={titleId} className="dialog-title">
          {question.title}
        </div>
        {question.kind === "save" ? (
          <div id={messageId} className="dialog-message">
            {question.message}
          </div>
        ) : (
          <input
            ref={field}
            className="dialog-field"
            value={path}
            spellCheck={false}
            autoComplete="off"
            aria-labelledby={titleId}
            onChange={(event) => setPath(event.target.value)}
          />
        )}
        <div className="dialog-buttons">
          {choices.map((choice, index) => (
            <button
              key={choice.value}
              type="button"
              className={`dialog-button${index === 0 ? " primary" : ""}`}
              data-value={choice.value}
              onClick={() => onAnswer(choice.value === "accept" ? path.trim() : choice.value)}
            >
              {choice.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
