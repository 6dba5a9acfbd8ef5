#include "platform/linux/gtk/color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace vantle {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";
constexpr int kPortalTimeoutMs = 1500;

void applyDark(bool dark) {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  }
}

// The portal wraps the value in one variant (ReadOne) or two (the older Read).
bool unwrapScheme(GVariant* value, guint32* out) {
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  const bool ok = g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32);
  if (ok) *out = g_variant_get_uint32(v);
  g_variant_unref(v);
  return ok;
}

void onPortalChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* params, gpointer) {
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  guint32 scheme = 0;
  if (std::strcmp(ns, kAppearance) == 0 && std::strcmp(key, kColorScheme) == 0 &&
      unwrapScheme(value, &scheme)) {
    applyDark(colorSchemePrefersDark(scheme));
  }
  g_variant_unref(value);
}

void onGnomeChanged(GSettings* settings, const gchar*, gpointer) {
  gchar* value = g_settings_get_string(settings, kColorScheme);
  applyDark(value != nullptr && std::strcmp(value, "prefer-dark") == 0);
  g_free(value);
}

// Asking for the bus without one would make GIO autolaunch a bus daemon for this display.
bool sessionBusConfigured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  return runtime != nullptr && *runtime != '\0' &&
         ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0;
}

bool followGnomeSettings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeInterface, TRUE);
  if (schema == nullptr) return false;
  const bool hasKey = g_settings_schema_has_key(schema, kColorScheme);
  g_settings_schema_unref(schema);
  if (!hasKey) return false;
  GSettings* settings = g_settings_new(kGnomeInterface);  // kept for the process's life
  g_signal_connect(settings, "changed::color-scheme", G_CALLBACK(onGnomeChanged), nullptr);
  onGnomeChanged(settings, kColorScheme, nullptr);
  return true;
}

void onPortalRead(GObject* source, GAsyncResult* result, gpointer) {
  GDBusConnection* bus = G_DBUS_CONNECTION(source);
  GVariant* reply = g_dbus_connection_call_finish(bus, result, nullptr);
  if (reply == nullptr) {
    g_object_unref(bus);
    followGnomeSettings();
    return;
  }
  guint32 scheme = 0;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  if (unwrapScheme(value, &scheme)) applyDark(colorSchemePrefersDark(scheme));
  g_variant_unref(value);
  g_variant_unref(reply);
  g_dbus_connection_signal_subscribe(bus, kPortalName, kPortalSettings, "SettingChanged",
                                     kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     onPortalChanged, nullptr, nullptr);
  // The connection stays open for the signal.
}

void onBus(GObject*, GAsyncResult* result, gpointer) {
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (bus == nullptr) {
    followGnomeSettings();
    return;
  }
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kPortalSettings, "Read",
                         g_variant_new("(ss)", kAppearance, kColorScheme), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, onPortalRead, nullptr);
}

}  // namespace

bool colorSchemePrefersDark(unsigned value) {
  return value == 1;
}

void followDesktopColorScheme() {
  static bool started = false;
  if (started) return;
  started = true;
  // Asked without waiting, so the window's start-up never waits for the bus: the answer arrives
  // once the main loop runs, normally before the page's first paint; a portal that is slow to
  // start turns the window dark a moment later instead of holding it back.
  if (!sessionBusConfigured()) {
    followGnomeSettings();
    return;
  }
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, nullptr);
}

}  // namespace vantle
