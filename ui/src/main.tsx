import { createRoot } from "react-dom/client";
import { BridgeClient } from "./bridge/bridge-client";
import { NativeEventBus } from "./bridge/native-event-bus";
import { initialLangSetting } from "./i18n/languages";
import { MessageCatalogue } from "./i18n/message-catalogue";
import { currentPlatform } from "./platform";
import { STORAGE_KEYS, pageStorage, readItem } from "./prefs/storage";
import { AppShell } from "./shell/AppShell";
import { WORKBENCH_VIEWS } from "./reader/workbench-views";
import "./styles/theme.css";
import "./styles/shell.css";

const storage = pageStorage();
const platform = currentPlatform();

const catalogue = new MessageCatalogue(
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
window.addEventListener("languagechange", () => catalogue.refreshSystemLocale());

const bridge = new BridgeClient({
  send: () => window.__viewerNativeSend,
  translate: (message) => catalogue.translateHostMessage(message),
});
const bus = new NativeEventBus();

// The host calls these two; they exist before anything can be asked of it.
window.__nativeCallback = (id, ok, data) => bridge.handleCallback(String(id), ok === true, data);
window.__onNativeEvent = (name, payload) => bus.emit(String(name), payload);

document.body.classList.add(`platform-${platform}`);

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <AppShell
      bridge={bridge}
      bus={bus}
      catalogue={catalogue}
      platform={platform}
      storage={storage}
      views={WORKBENCH_VIEWS}
    />,
  );
}
