import type { Platform } from "../platform";
import { STORAGE_KEYS, writeItem, type KeyValueStorage } from "../prefs/storage";
import { translateHostMessage } from "./host-messages";
import { documentLangOf, localeOfSetting, type LangSetting, type Locale } from "./languages";
import type { Messages } from "./messages";
import { de } from "./locales/de";
import { en } from "./locales/en";
import { es } from "./locales/es";
import { fr } from "./locales/fr";
import { ja } from "./locales/ja";
import { ko } from "./locales/ko";
import { zh } from "./locales/zh";
import { zhTW } from "./locales/zh-TW";

const TABLES: Readonly<Record<Locale, Messages>> = {
  zh,
  "zh-TW": zhTW,
  en,
  ja,
  ko,
  fr,
  de,
  es,
};

/** Titles the page may carry before it has chosen its language. */
const PRODUCT_TITLES = new Set(["Sorwick", "Vantle", "Viewer"]);

const linuxTables = new Map<Locale, Messages>();

/** The table of a language, with the desktop's own words for the file manager and trash. */
export function messagesFor(locale: Locale, platform: Platform): Messages {
  const table = Object.hasOwn(TABLES, locale) ? TABLES[locale] : en;
  if (platform !== "linux") return table;
  let linux = linuxTables.get(locale);
  if (!linux) {
    linux = {
      ...table,
      revealInExplorer: table.revealInFileManager,
      moveToRecycleBinWin: table.moveToTrash,
      movedToRecycleBinWin: table.movedToTrash,
    };
    linuxTables.set(locale, linux);
  }
  return linux;
}

export interface CatalogueEnvironment {
  storage: KeyValueStorage | null;
  platform: Platform;
  /** The browser's preferred languages, most preferred first. */
  preferredLanguages(): readonly string[];
  /** The document whose lang attribute and title follow the language; absent in tests. */
  document?: { documentElement: { lang: string }; title: string };
}

type Listener = () => void;

/** The interface language: current setting and locale, the texts, and change listeners. */
export class MessageCatalogue {
  private currentSetting: LangSetting;
  private currentLocale: Locale;
  private listeners = new Set<Listener>();

  constructor(
    setting: LangSetting,
    private readonly env: CatalogueEnvironment,
  ) {
    this.currentSetting = setting;
    this.currentLocale = localeOfSetting(setting, env.preferredLanguages());
    this.applyToDocument();
  }

  get setting(): LangSetting {
    return this.currentSetting;
  }

  get locale(): Locale {
    return this.currentLocale;
  }

  get messages(): Messages {
    return messagesFor(this.currentLocale, this.env.platform);
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Stores the setting and switches every view to its language. */
  setSetting(setting: LangSetting): void {
    writeItem(this.env.storage, STORAGE_KEYS.langSetting, setting);
    this.currentSetting = setting;
    this.currentLocale = localeOfSetting(setting, this.env.preferredLanguages());
    this.applyToDocument();
    this.notify();
  }

  /** The browser's languages changed: a "system" setting may now mean another language. */
  refreshSystemLocale(): void {
    const locale = localeOfSetting(this.currentSetting, this.env.preferredLanguages());
    if (locale === this.currentLocale) return;
    this.currentLocale = locale;
    this.applyToDocument();
    this.notify();
  }

  translateHostMessage(message: string): string {
    return translateHostMessage(message, this.currentLocale, this.messages, en);
  }

  private applyToDocument(): void {
    const doc = this.env.document;
    if (!doc) return;
    doc.documentElement.lang = documentLangOf(this.currentLocale);
    if (PRODUCT_TITLES.has(doc.title)) doc.title = this.messages.appName;
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}
