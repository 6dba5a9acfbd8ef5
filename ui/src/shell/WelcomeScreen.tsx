import type { MouseEvent } from "react";
import type { LangSetting } from "../i18n/languages";
import type { Messages } from "../i18n/messages";
import type { RecentProject } from "../prefs/storage";
import { AppMark, FolderIcon, FolderOpenIcon } from "../common/Icons";
import { LanguageSelect } from "./LanguageSelect";

/** The welcome screen lists only the newest few of the remembered projects. */
export const WELCOME_RECENT_COUNT = 5;

interface WelcomeScreenProps {
  t: Messages;
  setting: LangSetting;
  recent: readonly RecentProject[];
  dropHighlight: boolean;
  error: string | null;
  onOpenFolder(): void;
  onOpenRecent(path: string): void;
  onSetLanguage(setting: LangSetting): void;
  onDismissError(): void;
  onDragRegionMouseDown(event: MouseEvent<HTMLElement>): void;
}

export function WelcomeScreen(props: WelcomeScreenProps) {
  const { t, recent, dropHighlight, error } = props;
  return (
    <div
      className={`welcome${dropHighlight ? " drop-highlight" : ""}`}
      onMouseDown={props.onDragRegionMouseDown}
    >
      <div className="welcome-column">
        <div className="welcome-brand">
          <AppMark className="welcome-mark" />
          <h1 className="welcome-title">{t.appName}</h1>
        </div>
        <button type="button" className="welcome-open" onClick={props.onOpenFolder}>
          {dropHighlight ? <FolderOpenIcon /> : <FolderIcon />}
          <span>{dropHighlight ? t.dropToOpen : t.openAFolder}</span>
        </button>
        <p className="welcome-hint">{t.welcomeHint("Ctrl+O")}</p>
        {error ? (
          <div className="notice notice-error" role="alert">
            <span>{error}</span>
            <button type="button" className="notice-close" onClick={props.onDismissError}>
              ×
            </button>
          </div>
        ) : null}
        {recent.length > 0 ? (
          <ul className="welcome-recent">
            {recent.slice(0, WELCOME_RECENT_COUNT).map((project) => (
              <li key={project.path}>
                <button
                  type="button"
                  className="recent-row"
                  title={project.path}
                  onClick={() => props.onOpenRecent(project.path)}
                >
                  <FolderIcon className="recent-icon" />
                  <span className="recent-name">{project.name}</span>
                  <span className="recent-path">{project.path}</span>
                </button>
              </li>
            ))}
          </ul>
        ) : null}
      </div>
      <div className="welcome-footer">
        <LanguageSelect t={t} setting={props.setting} onChange={props.onSetLanguage} />
      </div>
    </div>
  );
}
