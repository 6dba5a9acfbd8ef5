import { BridgeClient } from "./bridge/bridge-client";
import { NativeEventBus } from "./bridge/native-event-bus";
import type { MessageCatalogue } from "./i18n/message-catalogue";
import { currentPlatform } from "./platform";
import { HostPreferences } from "./prefs/host-preferences";
import { pageStorage, type KeyValueStorage } from "./prefs/storage";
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

/**
 * With a host the preferences are the host's (they outlive the page's origin, whose port changes
 * at every start); without one the page keeps them itself.
 */
async function loadPreferences(): Promise<KeyValueStorage | null> {
  return bridge.isNative ? HostPreferences.load(bridge) : pageStorage();
}

// This entry is small: the preferences are asked for first, and the host's answer travels while
// the page fetches and evaluates the rest of its code.
void Promise.all([loadPreferences(), import("./start-page")]).then(([storage, { startPage }]) =>
  startPage({
    bridge,
    bus,
    platform,
    storage,
    adoptCatalogue: (texts) => (catalogue = texts),
  }),
);
