import { createRoot } from "react-dom/client";
import { BridgeClient } from "./bridge/bridge-client";
import { NativeEventBus } from "./bridge/native-event-bus";
import { initialLangSetting } from "./i18n/languages";
import { MessageCatalogue } from "./i18n/message-catalogue";
import { currentPlatform } from "./platform";
import { HostPreferences } from "./prefs/host-preferences";
import { STORAGE_KEYS, pageStorage, readItem, type KeyValueStorage } from "./prefs/storage";
import { AppShell } from "./shell/AppShell";
import { loadGrammars } from "./syntax/language-loader";
import { capParseSlices } from "./syntax/parse-slices";
import { WORKBENCH_VIEWS } from "./reader/workbench-views";
import "./styles/theme.css";
import "./styles/shell.css";

const platform = currentPlatform();
let catalogue: MessageCatalogue | null = null;

const bridge = new BridgeClient({
  send: () => window.__viewerNativeSend,
  translate: (message) => catalogue?.translateHostMessage(message) ?? message,
});
const bus = new NativeEventBus();

// The host calls these two; they exist before anything can be asked of it.
window.__nativeCallback = (id, ok, data) => bridge.handleCallback(String(id), ok === true, data);
window.__onNativeEvent = (name, payload) => bus.emit(String(name), payload);

document.body.classList.add(`platform-${platform}`);
capParseSlices();

/**
 * With a host the preferences are the host's (they outlive the page's origin, whose port changes
 * at every start); without one the page keeps them itself.
 */
async function loadPreferences(): Promise<KeyValueStorage | null> {
  return bridge.isNative ? HostPreferences.load(bridge) : pageStorage();
}

async function start(): Promise<void> {
  const storage = await loadPreferences();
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
  catalogue = texts;
  window.addEventListener("languagechange", () => texts.refreshSystemLocale());

  const root = document.getElementById("root");
  if (!root) return;
  createRoot(root).render(
    <AppShell
      bridge={bridge}
      bus={bus}
      catalogue={texts}
      platform={platform}
      storage={storage}
      views={WORKBENCH_VIEWS}
    />,
  );
  // The grammars come after the first paint, so that the first file opened is highlighted at once.
  requestAnimationFrame(() => setTimeout(() => void loadGrammars(), 0));
}

void start();
