// The floor of a desktop window's start-up on this machine: the least a GTK 3 + WebKitGTK program
// does to show a page. It opens a window, loads a tiny page from memory whose script posts one
// message back (as a page's boot tells its host it runs), prints the milliseconds since main
// began at each stage on stderr, and writes "ready" on stdout at that message, then ends.
// bench/startup_bench.mjs starts it next to the real window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "platform/linux/gtk/render_node.h"

namespace {

// Milliseconds since main began (the bench times the whole process from its spawn).
double sinceMain() {
  static const auto start = g_get_monotonic_time();
  return (g_get_monotonic_time() - start) / 1e3;
}

void stage(const char* name) {
  std::fprintf(stderr, "%8.1f ms  %s\n", sinceMain(), name);
}

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title></head>"
    "<body><p>ready</p><script>"
    "window.webkit.messageHandlers.ready.postMessage('ready');"
    "</script></body></html>";

void onReady(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  stage("page script ran");
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main_quit();
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) stage("load finished");
}

}  // namespace

int main(int argc, char** argv) {
  sinceMain();
  if (!gtk_init_check(&argc, &argv)) return 1;
  stage("gtk initialized");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 780);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(onReady), nullptr);
  // The window's own drawing mode, so the floor differs from it only in what it loads.
  WebKitSettings* settings = webkit_settings_new();
  if (!vantle::hasGpuRenderNode()) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                            "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "http://127.0.0.1/");
  stage("page load started");
  gtk_widget_show_all(window);
  stage("window shown");
  gtk_main();
  return 0;
}
