import { LANGUAGES, type LangSetting } from "../i18n/languages";
import type { Messages } from "../i18n/messages";
import { GlobeIcon } from "../common/Icons";

interface LanguageSelectProps {
  t: Messages;
  setting: LangSetting;
  onChange(setting: LangSetting): void;
}

/** System Default, then the languages in menu order, each in its own name. */
export function LanguageSelect({ t, setting, onChange }: LanguageSelectProps) {
  return (
    <label className="language-select">
      <GlobeIcon />
      <select
        aria-label={t.menuLanguage}
        value={setting}
        onChange={(event) => onChange(event.target.value as LangSetting)}
      >
        <option value="system">{t.langSystemDefault}</option>
        {LANGUAGES.map((lang) => (
          <option key={lang.code} value={lang.code}>
            {lang.name}
          </option>
        ))}
      </select>
    </label>
  );
}
