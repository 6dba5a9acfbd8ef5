import { useMemo } from "react";
import type { LangSetting, Locale } from "../i18n/languages";
import type { Messages } from "../i18n/messages";
import { LanguageSelect } from "../shell/LanguageSelect";
import { filterShortcuts, shortcutSections } from "./shortcut-catalogue";
import { shortcutLabels } from "./shortcut-labels";
import "./help.css";

interface ShortcutsPageProps {
  t: Messages;
  locale: Locale;
  setting: LangSetting;
  filter: string;
  onSetLanguage(setting: LangSetting): void;
  onOpenGuide(): void;
}

/** The keyboard manual, narrowed by what the reader types. */
export function ShortcutsPage({ t, locale, setting, filter, ...props }: ShortcutsPageProps) {
  const sections = useMemo(() => shortcutSections(shortcutLabels(locale)), [locale]);
  const shown = useMemo(() => filterShortcuts(sections, filter), [sections, filter]);
  return (
    <article className="help-page shortcuts-page">
      <header className="help-head">
        <h1 className="help-title">{t.shortcutsTitle}</h1>
        {filter ? <span className="whisper help-filter">{filter}</span> : null}
      </header>
      {shown.length === 0 ? (
        <p className="help-empty">{t.noMatchingShortcuts}</p>
      ) : (
        <div className="shortcut-sections">
          {shown.map((section) => (
            <section key={section.title} className="shortcut-section">
              <h2 className="shortcut-section-title">{section.title}</h2>
              <dl className="shortcut-list">
                {section.items.map((item) => (
                  <div key={item.label} className="shortcut-item">
                    <dt className="shortcut-label">{item.label}</dt>
                    <dd className="shortcut-keys">
                      {item.keys.split("  ·  ").map((alt, i) => (
                        <span key={i} className="shortcut-alt">
                          {i > 0 ? <span className="shortcut-sep">·</span> : null}
                          {alt.split(" ").map((part, j) => (
                            <kbd key={j}>{part}</kbd>
                          ))}
                        </span>
                      ))}
                    </dd>
                  </div>
                ))}
              </dl>
            </section>
          ))}
        </div>
      )}
      <footer className="help-foot">
        <button type="button" className="link-button" onClick={props.onOpenGuide}>
          {t.connectAgentArrow}
        </button>
        <LanguageSelect t={t} setting={setting} onChange={props.onSetLanguage} />
      </footer>
    </article>
  );
}
