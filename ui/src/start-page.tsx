import { createRoot } from "react-dom/client";
import type { BridgeClient } from "./bridge/bridge-client";
import type { NativeEventBus } from "./bridge/native-event-bus";
import { initialLangSetting } from "./i18n/languages";
import { MessageCatalogue } from "./i18n/message-catalogue";
import type { Platform } from "./platform";
import { STORAGE_KEYS, readItem, type KeyValueStorage } from "./prefs/storage";
import { preloadViewers } from "./reader/viewer-table";
import { WORKBENCH_VIEWS } from "./reader/workbench-views";
import { AppShell } from "./shell/AppShell";
import { capParseSlices } from "./syntax/parse-slices";
import { loadEditorCode } from "./viewer/editor-code-loader";

export interface PageStart {
  bridge: BridgeClient;
  bus: NativeEventBus;
  platform: Platform;
  storage: KeyValueStorage | null;
  /** Hands the page's texts to the bridge, which translates the host's messages with them. */
  adoptCatalogue(texts: MessageCatalogue): void;
}

/** The code view, the grammars and the viewers kept out of the first paint. */
function loadDeferredCode(): void {
  // A chunk that failed to arrive is asked for again when a file needs it.
  void loadEditorCode()
    .then((code) => code.loadGrammars())
    .catch(() => undefined);
  preloadViewers().catch(() => undefined);
}

/** The page's first render, once its preferences are known. */
export function startPage({ bridge, bus, platform, storage, adoptCatalogue }: PageStart): void {
  capParseSlices();
  const texts = new MessageCatalogue(
    initialLangSetting(window.location.search, readItem(storage, STORAGE_KEYS.langSetting)),
    {
      storage,
      platform,
      preferredLanguages: () =>
        navigator.languages && navigator.languages.length > 0
          ? navigator.languages
          : [navigator.language],
      document,
    },
  );
  adoptCatalogue(texts);
  window.addEventListener("languagechange", () => texts.refreshSystemLocale());

  const root = document.getElementById("root");
  if (!root) return;
  // The code view, the grammars and the viewers kept out of the first paint are evaluated once the
  // project's tree is on screen: earlier, they would hold up the tree's reply on the page's thread.
  // A file opened before then loads what it needs itself.
  createRoot(root).render(
    <AppShell
      bridge={bridge}
      bus={bus}
      catalogue={texts}
      platform={platform}
      storage={storage}
      views={WORKBENCH_VIEWS}
      onFirstView={loadDeferredCode}
    />,
  );
}
