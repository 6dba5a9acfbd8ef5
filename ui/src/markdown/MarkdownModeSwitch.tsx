import type { Messages } from "../i18n/messages";
import type { MarkdownMode } from "../viewer/viewer-store";

export interface MarkdownModeSwitchProps {
  mode: MarkdownMode;
  messages: Messages;
  onChange(mode: MarkdownMode): void;
}

/** The header's three-way switch between live preview, split view and source. */
export function MarkdownModeSwitch({ mode, messages: t, onChange }: MarkdownModeSwitchProps) {
  const segments: Array<[MarkdownMode, string, string]> = [
    ["preview", t.readerMode, t.livePreviewTooltip("Ctrl+E")],
    ["split", t.splitMode, t.splitViewTooltip("Ctrl+Shift+E")],
    ["source", t.sourceMode, t.sourceModeTooltip("Ctrl+E")],
  ];
  return (
    <div className="md-mode-switch" role="radiogroup" aria-label={t.markdownModeAria} data-no-drag>
      {segments.map(([value, label, tip]) => (
        <button
          key={value}
          type="button"
          role="radio"
          aria-checked={mode === value}
          className={mode === value ? "md-mode active" : "md-mode"}
          data-mode={value}
          title={tip}
          onClick={() => onChange(value)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}
