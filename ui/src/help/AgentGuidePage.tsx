import { useMemo } from "react";
import type { LangSetting, Locale } from "../i18n/languages";
import type { Messages } from "../i18n/messages";
import { LanguageSelect } from "../shell/LanguageSelect";
import { agentPrompt, promptLines } from "./agent-prompt";
import type { GuideStatus } from "./onboarding";
import "./help.css";

interface AgentGuidePageProps {
  t: Messages;
  locale: Locale;
  setting: LangSetting;
  cliPath: string;
  os: string;
  status: GuideStatus;
  copied: boolean;
  flash: boolean;
  onCopy(prompt: string): void;
  onSetLanguage(setting: LangSetting): void;
  onBack(): void;
}

/** The prompt that connects an agent to the companion, and whether one has connected. */
export function AgentGuidePage({
  t,
  locale,
  setting,
  cliPath,
  os,
  status,
  ...props
}: AgentGuidePageProps) {
  const prompt = useMemo(() => agentPrompt(locale, cliPath, os), [locale, cliPath, os]);
  const lines = useMemo(() => promptLines(prompt, cliPath), [prompt, cliPath]);
  return (
    <article className="help-page guide-page">
      <header className="help-head">
        <h1 className="help-title">{t.connectAgentShort}</h1>
      </header>
      <p className="help-sub">{t.mcpSubheading}</p>
      <pre className={`guide-prompt${props.flash ? " flash" : ""}`} data-prompt>
        {lines.map((line, i) => (
          <span key={i} className={line.heading ? "prompt-line prompt-heading" : "prompt-line"}>
            {line.pieces.map((piece, j) =>
              piece.mark ? (
                <span key={j} className={`prompt-${piece.mark}`}>
                  {piece.text}
                </span>
              ) : (
                piece.text
              ),
            )}
            {"\n"}
          </span>
        ))}
      </pre>
      <div className="guide-actions">
        <div className="guide-status" role="status">
          {status?.kind === "connected" ? (
            <span className="guide-connected">
              <span className="guide-dot connected" aria-hidden="true" />
              {t.connectedToAgent(status.name)}
            </span>
          ) : status?.kind === "waiting" ? (
            <span className="guide-waiting">
              <span className="guide-dot breathing" aria-hidden="true" />
              {t.waitingForAgent}
            </span>
          ) : null}
        </div>
        <button type="button" className="guide-copy" onClick={() => props.onCopy(prompt)}>
          {props.copied ? t.copiedLabel : t.copyAllLabel}
        </button>
      </div>
      <footer className="help-foot">
        <button type="button" className="link-button" onClick={props.onBack}>
          {t.backToShortcuts}
        </button>
        <LanguageSelect t={t} setting={setting} onChange={props.onSetLanguage} />
      </footer>
    </article>
  );
}
