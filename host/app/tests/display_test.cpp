// The desktop window on a real (virtual) display: its size, minimum size and title as the X
// server sees them, the bridge round trip through a real WebKitGTK page, and the real executable
// showing the front-end. Run under xvfb-run (CTest label "display").
#include <gtest/gtest.h>
#include <httplib.h>

#include "app/tests/host_process.h"
#include "core/server/listen_thread.h"
#include "platform/linux/gtk/gtk_web_view.h"
#include "testing/temp_dir.h"

// Last: Xlib defines macros (None, Status...) that clash with C++ names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace vantle {
namespace {

using namespace std::chrono_literals;
using testing::HostProcess;
using testing::ScopedEnv;
using testing::TempDir;

// What the X server reports for a window; the minimum size stays 0 when the window sets no
// minimum-size hint.
struct XWindowFacts {
  int width = 0, height = 0;
  int minWidth = 0, minHeight = 0;
  std::string title;
};

std::string netWmName(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  std::string out;
  // Asks for up to 1024 units of a UTF8_STRING property; with 8-bit items, count is the byte
  // length of the title.
  if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    out.assign(reinterpret_cast<char*>(data), count);
  }
  // Xlib may hand back data even when the type does not match, so it is freed whenever it was set.
  if (data != nullptr) XFree(data);
  return out;
}

XWindowFacts factsOf(Display* d, Window w) {
  XWindowFacts f;
  XWindowAttributes attrs;
  XGetWindowAttributes(d, w, &attrs);
  f.width = attrs.width;
  f.height = attrs.height;
  XSizeHints hints{};
  long supplied = 0;
  // Only a hint with PMinSize set carries a meaningful minimum.
  if (XGetWMNormalHints(d, w, &hints, &supplied) && (hints.flags & PMinSize)) {
    f.minWidth = hints.min_width;
    f.minHeight = hints.min_height;
  }
  f.title = netWmName(d, w);
  return f;
}

// The viewable top-level window of a process, found by _NET_WM_PID.
std::optional<Window> windowOfPid(Display* d, pid_t pid) {
  // Looks only at the root window's direct children.
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return std::nullopt;
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  std::optional<Window> found;
  for (unsigned int i = 0; i < n && !found; ++i) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && count == 1) {
      // Xlib returns 32-bit properties as an array of long, so the value is read as unsigned long
      // before narrowing.
      const auto owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
      XWindowAttributes attrs;
      // Mapped-only windows are required, so a hidden or unmapped window of the same process is
      // passed over.
      if (owner == pid && XGetWindowAttributes(d, children[i], &attrs) &&
          attrs.map_state == IsViewable) {
        found = children[i];
      }
    }
    if (data != nullptr) XFree(data);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Runs the GTK loop until done() or the time is up.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Serves one fixed HTML page at "/" on a free loopback port, on its own thread; the destructor
// stops the server before joining that thread.
class PageServer {
 public:
  explicit PageServer(std::string html) {
    server_.Get("/", [html](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html; charset=utf-8");
    });
    // The port is bound before the listen thread starts, so origin() is valid as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = listenInThread(server_);
  }
  ~PageServer() {
    server_.stop();
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url() const { return origin() + "/"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// The size is left at WebViewOptions' default, which the size test expects to be 1200 by 780.
// Tests that load no page pass an empty origin.
std::unique_ptr<GtkWebView> makeWindow(const TempDir& data, const std::string& shim,
                                       const std::string& pageOrigin) {
  WebViewOptions options;
  options.userDataDir = data / "WebView2Data";
  options.title = "app \u2014 Vantle";
  DesktopWindowSettings settings;
  settings.bridgeShim = shim;
  settings.pageOrigin = pageOrigin;
  return GtkWebView::create(options, std::move(settings));
}

// An empty read fails the test but still returns, so the window is built without a shim.
std::string shimSource() {
  const auto text = testing::slurp(VANTLE_SHIM_PATH);
  EXPECT_FALSE(text.empty());
  return text;
}

TEST(DesktopWindow, SizeMinimumSizeAndTitle) {
  TempDir data;
  auto view = makeWindow(data, shimSource(), "");
  ASSERT_TRUE(view);
  view->setSize(760, 480, SizeHint::Min);
  Display* d = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(GTK_WIDGET(view->window())));
  const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(view->window())));
  // The window manager applies the size and hints asynchronously, so the loop runs until both show
  // up.
  ASSERT_TRUE(pumpUntil([&] {
    const auto f = factsOf(d, xid);
    return f.width == 1200 && f.minWidth == 760;
  }));
  auto facts = factsOf(d, xid);
  EXPECT_EQ(facts.width, 1200);
  EXPECT_EQ(facts.height, 780);
  EXPECT_EQ(facts.minWidth, 760);
  EXPECT_EQ(facts.minHeight, 480);
  EXPECT_EQ(facts.title, "app \u2014 Vantle");

  view->setTitle("other \u2014 Vantle");
  ASSERT_TRUE(pumpUntil([&] { return factsOf(d, xid).title == "other \u2014 Vantle"; }));

  // The window cannot be made smaller than its minimum.
  gtk_window_resize(view->window(), 300, 200);
  // The timeout is ignored: the window manager may refuse the shrink outright, leaving the width
  // at 1200, and either outcome is checked below.
  pumpUntil([&] { return factsOf(d, xid).width != 1200; }, 2s);
  facts = factsOf(d, xid);
  EXPECT_GE(facts.width, 760);
  EXPECT_GE(facts.height, 480);

  view->close();
  // close() is expected to drop the window pointer.
  EXPECT_EQ(view->window(), nullptr);
}

TEST(DesktopWindow, BridgeRoundTripThroughTheRealPage) {
  TempDir data;
  // The page sends "hello" with the platform value set by the init script, then answers any
  // callback by echoing it through the bridge.
  PageServer page(R"(<!doctype html><title>t</title><script>
    window.__nativeCallback = function (id, ok, data) {
      window.__viewerNativeSend("reply:" + id + ":" + ok + ":" + JSON.stringify(data));
    };
    window.__viewerNativeSend("hello:" + window.__VIEWER_PLATFORM__);
  </script>)");
  auto view = makeWindow(data, shimSource(), page.origin());
  ASSERT_TRUE(view);
  std::vector<std::string> received;
  view->bind("__viewerNativeSend", [&](std::string text) {
    received.push_back(text);
    if (text == "hello:linux") {
      view->eval(
          "window.__nativeCallback && window.__nativeCallback('req_1', true, "
          "({\"data\":{\"rootName\":\"\\u003capp\\u003e\"}}).data);");
    }
  });
  // The init script and binding are installed before navigation, so the page's first script
  // already sees both.
  view->init("window.__VIEWER_PLATFORM__ = 'linux';");
  view->navigate(page.url());
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= 2; })) << received.size();
  EXPECT_EQ(received[0], "hello:linux");
  EXPECT_EQ(received[1], "reply:req_1:true:{\"rootName\":\"<app>\"}");
  view->close();
}

TEST(DesktopWindow, OnlyTheOwnTopFrameHasTheBridgeAndThePageStaysHome) {
  TempDir data;
  // Another origin (another port): as a frame of the page and as a place to send the page to.
  PageServer stranger(R"(<!doctype html><script>
    const h = window.webkit && window.webkit.messageHandlers &&
              window.webkit.messageHandlers.__viewerNativeSend;
    if (h) h.postMessage("stranger:handler");
  </script>)");
  // A frame of the own origin runs but gets no start script, and the message handler that it can
  // reach directly drops what it posts without the sender key.
  const std::string frameScript =
      "<script>const h = window.webkit && window.webkit.messageHandlers &&"
      " window.webkit.messageHandlers.__viewerNativeSend;"
      " if (h) h.postMessage('frame:handler');"
      " if (window.__viewerNativeSend) window.__viewerNativeSend('frame:shim');"
      " if (window.__VIEWER_PLATFORM__ && h) h.postMessage('frame:start script');"
      " parent.postMessage('frame ran', '*');</script>";
  // As a string literal inside the page's own script, where "</" would end that script.
  std::string frameLiteral = nlohmann::json(frameScript).dump();
  // Each "</" becomes "<\/", and the search resumes three characters on, past the replacement, so
  // it never matches the same spot again.
  for (size_t at = 0; (at = frameLiteral.find("</", at)) != std::string::npos; at += 3) {
    frameLiteral.replace(at, 2, "<\\/");
  }
  PageServer own(R"(<!doctype html><form id="f" method="post" action=")" + stranger.url() +
                 R"("></form><iframe id="s"></iframe><iframe id="o"></iframe><script>
    const send = (t) => window.__viewerNativeSend(t);
    send("top:" + window.__VIEWER_PLATFORM__);
    window.addEventListener("message", () => {
      send("frame done");
      // A frame of another origin is refused; give it the time it would need to run.
      document.getElementById("s").src = ")" +
                 stranger.url() + R"(";
      setTimeout(() => {
        location.href = ")" +
                 stranger.url() + R"(";
        setTimeout(() => {
          send("stayed after location");
          document.getElementById("f").submit();
          setTimeout(() => send("stayed after form"), 1000);
        }, 1000);
      }, 1000);
    });
    document.getElementById("o").srcdoc = )" +
                 frameLiteral + R"(;
  </script>)");
  auto view = makeWindow(data, shimSource(), own.origin());
  ASSERT_TRUE(view);
  std::vector<std::string> received;
  view->bind("__viewerNativeSend", [&](std::string text) { received.push_back(text); });
  view->init("window.__VIEWER_PLATFORM__ = 'linux';");
  view->navigate(own.url());
  // The result is not checked: the exact list below catches both a shortfall and any message from
  // the frames or the stranger page.
  pumpUntil([&] { return received.size() >= 4; }, 20s);
  // The last two messages prove the page was still the own page after the location change and the
  // form post to the other origin.
  EXPECT_EQ(received, (std::vector<std::string>{"top:linux", "frame done", "stayed after location",
                                                "stayed after form"}));
  view->close();
}

TEST(DesktopWindow, DispatchRunsOnTheUiThreadInOrder) {
  TempDir data;
  auto view = makeWindow(data, shimSource(), "");
  ASSERT_TRUE(view);
  const auto ui = std::this_thread::get_id();
  std::vector<int> order;
  bool offThread = false;
  // All 200 dispatches are queued before the loop runs, because the UI thread is blocked in join;
  // "order" is only touched from the callbacks.
  std::thread producer([&] {
    for (int i = 0; i < 200; ++i) {
      view->dispatch([&, i] {
        if (std::this_thread::get_id() != ui) offThread = true;
        order.push_back(i);
      });
    }
  });
  producer.join();
  ASSERT_TRUE(pumpUntil([&] { return order.size() == 200; }));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(offThread);
  view->close();
}

// Runs the real executable on a project with HOME and XDG_DATA_HOME pointed at a temporary folder,
// so its record and data stay isolated, and an English locale so the title reads "proj — Vantle".
TEST(DesktopProgram, ShowsTheFrontEndInItsWindowAndCleansUp) {
  TempDir home;
  ScopedEnv homeEnv{"HOME", home.path()};
  ScopedEnv xdgEnv{"XDG_DATA_HOME", home / "data"};
  ScopedEnv lang{"LANG", "en_US.UTF-8"};
  ScopedEnv lcAll{"LC_ALL", ""};
  ScopedEnv language{"LANGUAGE", ""};
  const std::string proj = home.mkdir("proj");
  HostProcess host({proj});

  std::optional<InstanceInfo> record;
  // The record's appearance shows the server is up; "webReady" in /ping shows the page has loaded
  // and asked for its state.
  ASSERT_TRUE(testing::waitUntil(
      [&] { return (record = testing::recordOf(host.pid())).has_value(); }, 60s));
  // The page has loaded and asked the host for its state through the bridge.
  EXPECT_TRUE(testing::waitUntil(
      [&] {
        const auto r = httpInstanceCall(*record, "GET", "/ping", std::nullopt, 1s);
        return r.ok() && r.reply.value("webReady", false);
      },
      90s));
  // Browser mode would print its page address on stdout; the desktop window must stay silent.
  EXPECT_FALSE(host.readLine(200ms)) << "the desktop window prints nothing";

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  std::optional<Window> w;
  ASSERT_TRUE(testing::waitUntil([&] { return (w = windowOfPid(d, host.pid())).has_value(); }));
  const auto facts = factsOf(d, *w);
  EXPECT_EQ(facts.width, 1200);
  EXPECT_EQ(facts.height, 780);
  EXPECT_EQ(facts.minWidth, 760);
  EXPECT_EQ(facts.minHeight, 480);
  EXPECT_EQ(facts.title, "proj \u2014 Vantle");
  XCloseDisplay(d);

  if (const char* shot = std::getenv("VANTLE_SCREENSHOT_CMD")) {
    std::system(shot);  // lets a developer capture the screen while the window shows
  }

  // A terminated window must exit with status 0 and remove its record.
  host.terminate();
  EXPECT_EQ(host.waitExit(), 0);
  EXPECT_FALSE(testing::recordOf(host.pid()));
}

}  // namespace
}  // namespace vantle

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // GTK must be initialized before any window test runs; without a display the whole run fails at
  // once.
  if (gtk_init_check(&argc, &argv) == FALSE) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
