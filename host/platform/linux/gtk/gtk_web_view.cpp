/*
 * Implements the desktop window as a GTK 3 top-level window holding one WebKitGTK view, with all
 * per-window data in a shared State whose raw pointer the GLib callbacks receive. create builds
 * the window, a web context that stores its data under the user data directory, and the view, then
 * connects handlers for closing, iconify tracking, focus, context menus, clipboard permission and
 * navigation policy. bind turns page messages into callbacks, accepting only messages from the own
 * origin that start with the random sender key. dispatch queues closures from any thread and runs
 * them in order on the main loop.
 */
#include "platform/linux/gtk/gtk_web_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "core/common/json_script.h"
#include "core/common/random_token.h"
#include "platform/linux/gtk/color_scheme.h"
#include "platform/linux/gtk/gtk_dialogs.h"
#include "platform/linux/gtk/render_node.h"

namespace vantle {

// Shared by the GtkWebView and its pending idle sources, which hold shared_ptr copies so State
// outlives the object until they have run.
struct GtkWebView::State {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  DesktopWindowSettings settings;
  // Set by onDestroy; run and queued closures check it so nothing runs against a window that is
  // gone.
  bool destroyed = false;
  // Kept current by onWindowState; bringToFront and toggleZoom read it.
  bool iconified = false;
  // Set by onDragDrop so that onDragDataReceived handles only data this code asked for and leaves
  // all other data to WebKit.
  bool dropPending = false;
  bool defaultContextMenus = false;
  std::function<void(std::string)> onDrop;
  // Callbacks by bound name; each receives the message text with the sender key stripped.
  std::map<std::string, std::function<void(std::string)>> bindings;
  // Given only to the shim in the top frame of the page's own origin; a message without it came
  // from somewhere else (another frame can reach the message handlers directly).
  std::string senderKey = randomHexToken();

  // Guards queue, since dispatch pushes from the calling thread while runQueued pops on the main
  // loop.
  std::mutex queueMu;
  std::deque<std::function<void()>> queue;
};

namespace {

using State = GtkWebView::State;

// The page's own server listens on loopback; the port is checked where it matters (isOwnPage).
constexpr const char* kOwnPagePattern = "http://127.0.0.1/*";

// Falls back to the literal null when encodeJsonForScript yields nothing.
std::string literal(const nlohmann::json& value) {
  return encodeJsonForScript(value).value_or("null");
}

// Clearing the pointers turns every later method call into a no-op; quitting the loop makes run
// return.
void onDestroy(GtkWidget*, State* s) {
  s->destroyed = true;
  s->window = nullptr;
  s->view = nullptr;
  gtk_main_quit();
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, State* s) {
  s->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // FALSE lets other handlers see the event too.
  return FALSE;
}

// Keyboard focus goes to the page whenever the window becomes the active window.
void onActiveChanged(GObject*, GParamSpec*, State* s) {
  if (s->window != nullptr && s->view != nullptr && gtk_window_is_active(GTK_WINDOW(s->window))) {
    gtk_widget_grab_focus(GTK_WIDGET(s->view));
  }
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       State* s) {
  return s->defaultContextMenus ? FALSE : TRUE;  // TRUE: no menu at all
}

gboolean onPermission(WebKitWebView*, WebKitPermissionRequest* request, State*) {
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  return FALSE;  // WebKit's default
}

bool isOwnPage(const State* s, const std::string& uri) {
  const std::string& origin = s->settings.pageOrigin;
  return uri == origin || uri.rfind(origin + "/", 0) == 0;
}

// The page never leaves its own server: links elsewhere open in the desktop's handler, and a file
// that WebKit would load after an unhandled drop counts as a drop.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, State* s) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Other decisions, such as responses, keep WebKit's default handling.
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw != nullptr ? raw : "";
  if (g_str_has_prefix(uri.c_str(), "file:")) {
    webkit_policy_decision_ignore(decision);
    if (gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {
      if (s->onDrop) s->onDrop(path);
      g_free(path);
    }
    return TRUE;
  }
  // The own page and blank or srcdoc documents load normally.
  if (isOwnPage(s, uri) || uri == "about:blank" || uri == "about:srcdoc") return FALSE;
  // Away from the page's own server: a link opens in the desktop's handler; anything else (a
  // form, a script setting the location, a frame loading) is refused.
  webkit_policy_decision_ignore(decision);
  const auto navigation = webkit_navigation_action_get_navigation_type(action);
  // A clicked link counts, and so does a new window not made by a form; a window.open of an
  // outside address therefore opens in the desktop's handler, while a form with a new-window
  // target is refused.
  const bool linkOut = navigation == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                       (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
                        navigation != WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED &&
                        navigation != WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED);
  if (linkOut && s->settings.openLink) s->settings.openLink(uri);
  return TRUE;
}

bool isExternalUriDrag(GtkWidget*, GdkDragContext* context) {
  // The source widget is known only for a drag that started in this process.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // a drag inside the page
  const GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
  return g_list_find(gdk_drag_context_list_targets(context), uriList) != nullptr;
}

// Handles only outside URI drags; stopping the emission keeps WebKit's own drop handler from
// taking the drop, and the requested data arrives in onDragDataReceived.
gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, State* s) {
  if (!isExternalUriDrag(widget, context)) return FALSE;
  s->dropPending = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                        GtkSelectionData* data, guint, guint time, State* s) {
  // Data this code did not request belongs to WebKit's own drag handling.
  if (!s->dropPending) return;
  s->dropPending = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::string path;
  gchar** uris = gtk_selection_data_get_uris(data);
  // Only the first dropped URI counts; a URI that is not a local file leaves path empty, so the
  // drop is reported as failed and onDrop is not called.
  if (uris != nullptr && uris[0] != nullptr) {
    if (gchar* p = g_filename_from_uri(uris[0], nullptr, nullptr)) {
      path = p;
      g_free(p);
    }
  }
  g_strfreev(uris);
  // The third argument FALSE tells the source not to delete its data.
  gtk_drag_finish(context, !path.empty(), FALSE, time);
  if (!path.empty() && s->onDrop) s->onDrop(path);
}

// WebKitGTK 4.1 hands script messages over as WebKitJavascriptResult, which it marks deprecated
// in favour of an API that only its GTK 4 flavour has.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  // The pair of State and bound name is allocated in bind and freed by freeBindingEntry when the
  // handler goes.
  auto* entry = static_cast<std::pair<State*, std::string>*>(data);
  State* s = entry->first;
  const gchar* current = webkit_web_view_get_uri(s->view);
  // Messages that arrive while the view shows any other page are dropped.
  if (current == nullptr || !isOwnPage(s, current)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_to_string(value);
  std::string message = text != nullptr ? text : "";
  g_free(text);
  const std::string& key = s->senderKey;
  // A message is the key followed by the payload: with key "ab12", the text "ab12{...}" passes and
  // "{...}" goes to the callback; a shorter or differently prefixed text is dropped.
  if (message.size() < key.size() ||
      !tokensEqual(key, std::string_view(message).substr(0, key.size()))) {
    return;
  }
  message.erase(0, key.size());
  const auto it = s->bindings.find(entry->second);
  if (it != s->bindings.end()) it->second(std::move(message));
}
G_GNUC_END_IGNORE_DEPRECATIONS

void freeBindingEntry(gpointer data, GClosure*) {
  delete static_cast<std::pair<State*, std::string>*>(data);
}

// Holds a strong State reference so the queue and its mutex survive until every idle source has
// run, even after the GtkWebView is gone.
struct QueuedRun {
  std::shared_ptr<State> state;
};

// Each source pops the oldest closure rather than a closure of its own, which keeps the order when
// sources run nested; the lock is released before running, so a closure may dispatch again.
gboolean runQueued(gpointer data) {
  auto* run = static_cast<QueuedRun*>(data);
  std::function<void()> fn;
  {
    std::lock_guard lock(run->state->queueMu);
    if (!run->state->queue.empty()) {
      fn = std::move(run->state->queue.front());
      run->state->queue.pop_front();
    }
  }
  // After the window is destroyed a closure is still taken off the queue but not run; an exception
  // never leaves into the GLib loop.
  if (fn && !run->state->destroyed) {
    try {
      fn();
    } catch (...) {
    }
  }
  return G_SOURCE_REMOVE;
}

void deleteQueuedRun(gpointer data) {
  delete static_cast<QueuedRun*>(data);
}

// Renders through gdk-pixbuf's SVG loader; without that loader or with an SVG it cannot read, the
// window simply keeps no icon.
void setIcon(GtkWidget* window, const std::string& svg) {
  if (svg.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (loader == nullptr) return;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
      gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    }
  } else {
    // The loader is closed on the failure path as well, so it is finished before the unref.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

gboolean setIconWhenIdle(gpointer data) {
  // The heap shared_ptr belongs to the idle source and is deleted by its destroy callback; the
  // window may be gone by the time the loop is idle.
  State* s = static_cast<std::shared_ptr<State>*>(data)->get();
  if (s->window != nullptr) setIcon(s->window, s->settings.iconSvg);
  return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<GtkWebView> GtkWebView::create(const WebViewOptions& options,
                                               DesktopWindowSettings settings) {
  auto state = std::make_shared<State>();
  state->settings = std::move(settings);
  State* s = state.get();

  followDesktopColorScheme();

  s->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (s->window == nullptr) return nullptr;
  gtk_window_set_title(GTK_WINDOW(s->window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(s->window), options.width, options.height);
  if (options.centered) gtk_window_set_position(GTK_WINDOW(s->window), GTK_WIN_POS_CENTER);

  // Browser data lives under userDataDir and the cache in its "cache" subfolder, e.g.
  // "/home/u/app" and "/home/u/app/cache"; the context keeps its own reference, so the local one
  // is released.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.userDataDir.c_str(), "base-cache-directory",
      (options.userDataDir + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  s->content = webkit_user_content_manager_new();
  // Settings given at creation, so the view starts in the drawing mode it keeps.
  WebKitSettings* ws = webkit_settings_new();
  // Without a render node WebKit never uses hardware acceleration (see hasGpuRenderNode).
  if (!hasGpuRenderNode()) {
    webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_settings_set_enable_developer_extras(ws, options.devTools ? TRUE : FALSE);
  webkit_settings_set_javascript_can_access_clipboard(ws, TRUE);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              s->content, "settings", ws, nullptr));
  g_object_unref(ws);
  // The view holds its own references, so the local ones are dropped.
  g_object_unref(context);
  if (view == nullptr) {
    // No handler is connected yet, so this destroy does not call onDestroy or quit a loop.
    gtk_widget_destroy(s->window);
    return nullptr;
  }
  s->view = WEBKIT_WEB_VIEW(view);
  s->defaultContextMenus = options.defaultContextMenus;

  gtk_container_add(GTK_CONTAINER(s->window), view);
  // All handlers get the raw State pointer; state stays alive through the returned object and the
  // idle source.
  g_signal_connect(s->window, "destroy", G_CALLBACK(onDestroy), s);
  g_signal_connect(s->window, "window-state-event", G_CALLBACK(onWindowState), s);
  g_signal_connect(s->window, "notify::is-active", G_CALLBACK(onActiveChanged), s);
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), s);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermission), s);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), s);

  gtk_widget_show_all(s->window);
  gtk_widget_grab_focus(view);
  // The icon is an SVG to render: it waits until the loop is idle, so it does not hold up the
  // page's start.
  g_idle_add_full(G_PRIORITY_LOW, setIconWhenIdle, new std::shared_ptr<State>(state),
                  [](gpointer p) { delete static_cast<std::shared_ptr<State>*>(p); });
  return std::unique_ptr<GtkWebView>(new GtkWebView(std::move(state)));
}

GtkWebView::GtkWebView(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Destroying the window here runs onDestroy, which clears the State pointers.
GtkWebView::~GtkWebView() {
  destroy();
}

// Drop handling exists only after this call; until then dropped data goes to WebKit, and a file it
// would load is refused without any callback.
void GtkWebView::installWindowHooks(std::function<void(std::string path)> onDrop) {
  if (state_->view == nullptr) return;
  state_->onDrop = std::move(onDrop);
  GtkWidget* view = GTK_WIDGET(state_->view);
  g_signal_connect(view, "drag-drop", G_CALLBACK(onDragDrop), state_.get());
  g_signal_connect(view, "drag-data-received", G_CALLBACK(onDragDataReceived), state_.get());
}

std::unique_ptr<Dialogs> GtkWebView::makeDialogs() {
  return std::make_unique<GtkDialogs>(window());
}

GtkWindow* GtkWebView::window() const {
  return state_->window != nullptr ? GTK_WINDOW(state_->window) : nullptr;
}

// The GtkWidget pointer as an integer; 0 after the window is destroyed.
std::uintptr_t GtkWebView::windowHandle() {
  return reinterpret_cast<std::uintptr_t>(state_->window);
}

// Min and Max only set geometry hints and resize nothing; Fixed also forbids resizing by the user;
// None just resizes.
void GtkWebView::setSize(int width, int height, SizeHint hint) {
  if (state_->window == nullptr) return;
  GtkWindow* w = GTK_WINDOW(state_->window);
  GdkGeometry geometry{};
  switch (hint) {
    case SizeHint::Min:
      geometry.min_width = width;
      geometry.min_height = height;
      gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
      break;
    case SizeHint::Max:
      geometry.max_width = width;
      geometry.max_height = height;
      gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MAX_SIZE);
      break;
    case SizeHint::Fixed:
      gtk_window_set_resizable(w, FALSE);
      gtk_window_resize(w, width, height);
      break;
    case SizeHint::None:
      gtk_window_resize(w, width, height);
      break;
  }
}

// Binding an existing name again only replaces its callback; the handler, the signal and the start
// script are added once per name, so repeated binds never stack messages.
void GtkWebView::bind(const std::string& name, std::function<void(std::string)> fn) {
  if (state_->content == nullptr) return;
  const bool fresh = state_->bindings.find(name) == state_->bindings.end();
  state_->bindings[name] = std::move(fn);
  if (!fresh) return;
  webkit_user_content_manager_register_script_message_handler(state_->content, name.c_str());
  g_signal_connect_data(
      state_->content, ("script-message-received::" + name).c_str(), G_CALLBACK(onScriptMessage),
      new std::pair<State*, std::string>(state_.get(), name), freeBindingEntry, GConnectFlags(0));
  // The start script runs the bridge shim and then installViewerBridge(name, {"kind": "webkit",
  // "key": senderKey}); as a start script it reaches only pages loaded after this call.
  init("(function () {\n" + state_->settings.bridgeShim + "\ninstallViewerBridge(" + literal(name) +
       ", " + literal({{"kind", "webkit"}, {"key", state_->senderKey}}) + ");\n})();");
}

void GtkWebView::init(const std::string& script) {
  if (state_->content == nullptr) return;
  // Start scripts carry the bridge and the raw-file token: only the top frame of the page's own
  // server gets them, never a frame inside it nor a page it was sent to.
  const gchar* const allow[] = {kOwnPagePattern, nullptr};
  WebKitUserScript* user =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  // The content manager keeps its own reference, so the local one is released.
  webkit_user_content_manager_add_script(state_->content, user);
  webkit_user_script_unref(user);
}

void GtkWebView::navigate(const std::string& url) {
  if (state_->view != nullptr) webkit_web_view_load_uri(state_->view, url.c_str());
}

void GtkWebView::dispatch(std::function<void()> fn) {
  {
    std::lock_guard lock(state_->queueMu);
    state_->queue.push_back(std::move(fn));
  }
  // One idle source per closure, each taking the oldest: order holds even when a modal dialog
  // runs a nested loop that dispatches later sources while an earlier closure is still running.
  g_idle_add_full(G_PRIORITY_DEFAULT, runQueued, new QueuedRun{state_}, deleteQueuedRun);
}

void GtkWebView::eval(const std::string& script) {
  if (state_->view == nullptr) return;
  // Fire and forget: no callback is given, so results and script errors are not reported.
  webkit_web_view_evaluate_javascript(state_->view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkWebView::setTitle(const std::string& title) {
  if (state_->window != nullptr) gtk_window_set_title(GTK_WINDOW(state_->window), title.c_str());
}

void GtkWebView::run() {
  // Blocks in the GTK main loop until onDestroy quits it; returns at once when the window is
  // already gone.
  if (!state_->destroyed) gtk_main();
}

void GtkWebView::destroy() {
  // The destroy runs onDestroy, which clears window, so a second call, from close or the
  // destructor, does nothing.
  if (state_->window != nullptr) gtk_widget_destroy(state_->window);
}

void GtkWebView::bringToFront() {
  if (state_->window == nullptr) return;
  GtkWindow* w = GTK_WINDOW(state_->window);
  // A minimized window is restored first, then raised and focused.
  if (state_->iconified) gtk_window_deiconify(w);
  gtk_window_present(w);
}

void GtkWebView::minimize() {
  if (state_->window != nullptr) gtk_window_iconify(GTK_WINDOW(state_->window));
}

void GtkWebView::toggleZoom() {
  if (state_->window == nullptr) return;
  GtkWindow* w = GTK_WINDOW(state_->window);
  // Only a maximized window that is not minimized is unmaximized; a minimized one is restored and
  // maximized, even when it was maximized before.
  if (gtk_window_is_maximized(w) && !state_->iconified) {
    gtk_window_unmaximize(w);
  } else {
    if (state_->iconified) gtk_window_deiconify(w);
    gtk_window_maximize(w);
  }
}

void GtkWebView::close() {
  destroy();
}

}  // namespace vantle
