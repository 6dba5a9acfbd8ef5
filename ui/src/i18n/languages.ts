/** Interface languages in menu order, each with its own name. */
export const LANGUAGES = [
  { code: "zh", name: "简体中文" },
  { code: "zh-TW", name: "繁體中文" },
  { code: "en", name: "English" },
  { code: "ja", name: "日本語" },
  { code: "ko", name: "한국어" },
  { code: "fr", name: "Français" },
  { code: "de", name: "Deutsch" },
  { code: "es", name: "Español" },
] as const;

export type Locale = (typeof LANGUAGES)[number]["code"];
export type LangSetting = "system" | Locale;

const CODES: readonly string[] = LANGUAGES.map((l) => l.code);
const PREFIX_CODES = ["ja", "ko", "fr", "de", "es", "en"] as const;

export function isLocale(value: unknown): value is Locale {
  return typeof value === "string" && CODES.includes(value);
}

/** Maps a language tag such as "zh_HK" or "de-AT" to an interface language, or null. */
export function normalizeLangTag(tag: string): Locale | null {
  const trimmed = tag.trim();
  if (isLocale(trimmed)) return trimmed;
  const t = trimmed.toLowerCase().replaceAll("_", "-");
  if (t === "zh-tw" || t === "zh-hk" || t === "zh-mo" || t.startsWith("zh-hant")) return "zh-TW";
  if (t.startsWith("zh")) return "zh";
  return PREFIX_CODES.find((code) => t.startsWith(code)) ?? null;
}

/** "system" stays as it is; anything else must normalise to a language. */
export function parseLangSetting(value: string | null | undefined): LangSetting | null {
  if (value == null) return null;
  if (value.trim() === "system") return "system";
  return normalizeLangTag(value);
}

/**
 * The setting the page starts with: the URL's lang parameter, then the stored setting,
 * then "system". An unusable value at one level falls through to the next.
 */
export function initialLangSetting(urlSearch: string, stored: string | null): LangSetting {
  const fromUrl = new URLSearchParams(urlSearch).get("lang");
  return parseLangSetting(fromUrl) ?? parseLangSetting(stored) ?? "system";
}

/** The language a setting stands for; "system" follows the browser's preferred languages. */
export function localeOfSetting(setting: LangSetting, preferred: readonly string[]): Locale {
  if (setting !== "system") return setting;
  for (const tag of preferred) {
    const locale = normalizeLangTag(tag);
    if (locale) return locale;
  }
  return "en";
}

/** Value of the document's lang attribute for a locale. */
export function documentLangOf(locale: Locale): string {
  return locale === "zh" ? "zh-CN" : locale;
}
