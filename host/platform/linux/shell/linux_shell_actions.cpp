/*
 * Carries out desktop actions for links and files. A file is revealed first through the session
 * bus's file manager ShowItems call and, failing that, by handing its folder to xdg-open. A link
 * is opened with xdg-open only if its scheme is http, https or mailto. Every program is started
 * detached, and no outcome is returned to the caller.
 */
#include "platform/linux/shell/linux_shell_actions.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/common/paths.h"
#include "platform/process.h"

namespace vantle {
namespace {

// The ShowItems call gives up after two seconds, so a slow or absent file manager only delays the
// folder fallback.
constexpr int kShowItemsTimeoutMs = 2000;
constexpr const char* kOpener = "xdg-open";

// Returns true only when a reply came back. Each failure path frees what it had taken: the bus
// reference, the URI and the error.
bool showItems(const std::string& path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // g_filename_to_uri refuses a relative path, which makes this return false and sends the caller
  // to the fallback.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    g_object_unref(bus);
    return false;
  }
  const gchar* uris[] = {uri, nullptr};
  // "(^ass)" packs the null-terminated URI array as an array of strings and adds an empty startup
  // id.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &error);
  g_free(uri);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

// For example, "HTTPS:..." gives the scheme "https"; only ASCII letters are lowered, and a string
// with no colon has no scheme at all.
bool isOpenableExternalUrl(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool desktopSessionAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as absent.
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// When the path is not a directory, or stat fails, its parent folder is opened instead: "/a/b.txt"
// gives "/a", "/b.txt" gives "/", and "b.txt" gives ".".
void LinuxShellActions::revealInFileManager(const std::string& normPathValue) {
  const std::string path = toOSPath(normPathValue);
  if (showItems(path)) return;
  struct stat st {};
  std::string folder = path;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const auto slash = path.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  }
  // Never let a path pass for an option of the opener.
  if (folder.front() != '/') folder = "./" + folder;
  startDetachedProcess({kOpener, folder}, true);
}

void LinuxShellActions::openExternal(const std::string& url) {
  // A refused link is dropped silently.
  if (!isOpenableExternalUrl(url)) return;
  startDetachedProcess({kOpener, url}, true);
}

}  // namespace vantle
