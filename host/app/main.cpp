// vantle-app: one process per window. Decides whether another window takes the request, builds
// the services in a fixed order, runs the window (or, without a display, browser mode) and tears
// down in a fixed order.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "app/startup.h"
#include "core/app/action_table.h"
#include "core/app/companion.h"
#include "core/app/control_handlers.h"
#include "core/app/embedded_files.h"
#include "core/app/project_history.h"
#include "core/app/tour_delivery.h"
#include "core/app/viewer_win_app.h"
#include "core/common/app_data.h"
#include "core/common/file_io.h"
#include "core/common/paths.h"
#include "core/common/tasks.h"
#include "core/instances/instance_registry.h"
#include "core/instances/instance_routing.h"
#include "core/instances/record_keeper.h"
#include "core/lsp/native_lsp_manager.h"
#include "core/lsp/server_links.h"
#include "core/watch/folder_watcher.h"
#include "platform/linux/inotify_notifier.h"
#include "platform/linux/shell/browser_dialogs.h"
#include "platform/linux/shell/browser_web_view.h"
#include "platform/linux/shell/desktop_loader.h"
#include "platform/linux/shell/linux_shell_actions.h"
#include "platform/linux/shell/page_opener.h"
#include "platform/process.h"

namespace vantle {
namespace {

constexpr int kWindowWidth = 1200;
constexpr int kWindowHeight = 780;
constexpr int kMinWidth = 760;
constexpr int kMinHeight = 480;
constexpr const char* kBridgeFunction = "__viewerNativeSend";
constexpr const char* kShimFile = "host/bridge_shim.js";
constexpr const char* kIconFile = "host/vantle.svg";
// Under the app-data folder: the forwarding pages of browser-mode windows.
constexpr const char* kPagesFolder = "pages";

std::string embedded(const char* path) {
  const auto data = findEmbeddedFile(path);
  return data ? std::string(*data) : std::string();
}

// SIGINT, SIGTERM and SIGHUP close the window like its close box, so the record is removed. The
// handler only writes to a pipe; a thread turns that into a close on the UI thread. A second
// signal ends the process at once.
int gSignalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int sig) {
  const char byte = static_cast<char>(sig);
  [[maybe_unused]] const auto n = ::write(gSignalPipe[1], &byte, 1);
  std::signal(sig, SIG_DFL);
}

void closeOnStopSignals(WebViewHost& host) {
  if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) return;
  std::thread([&host] {
    char byte = 0;
    while (::read(gSignalPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    host.dispatch([&host] { host.close(); });
  }).detach();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, onStopSignal);
}

// When the language servers of a bound project may warm up: after the page's boot and after
// that project's first scan, whichever comes last. Each answers whether now is the time.
class WarmupGate {
 public:
  bool pageBooted(const std::string& root) {
    std::lock_guard lock(mu_);
    if (booted_) return false;
    booted_ = true;
    return !root.empty() && sameFolder(scannedRoot_, root);
  }
  bool scanned(const std::string& root) {
    std::lock_guard lock(mu_);
    scannedRoot_ = root;
    return booted_;
  }

 private:
  std::mutex mu_;
  bool booted_ = false;
  std::string scannedRoot_;
};

int runHost(int argc, char** argv) {
  const CommandLine commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  const StartPlan plan = decideStart(commandLine);
  if (plan.handedOff) return 0;

  // 1. The companion is written out on another core while the window comes up; it is only
  // needed once the page asks for it, after the loop starts.
  std::future<std::string> cliPath = std::async(std::launch::async, ensureExtractedCLI);

  bool browserMode = commandLine.browser || !desktopSessionAvailable();
#if defined(VANTLE_HAVE_DESKTOP)
  DesktopToolkit* toolkit = nullptr;
  if (!browserMode) {
    const LoadedDesktopToolkit loaded = loadDesktopToolkit();
    if (loaded.toolkit == nullptr) {
      std::fprintf(stderr, "vantle: no desktop window (%s); browser mode\n", loaded.error.c_str());
    }
    toolkit = loaded.toolkit;
    if (toolkit == nullptr || !toolkit->init(&argc, &argv)) browserMode = true;
  }
#else
  browserMode = true;
#endif
  // Windows this one starts run the same way, and show their page when there is a desktop.
  if (browserMode) setSpawnedWindowArgs({kBrowserOption, kOpenPageOption});

  // 2. The application object lives until the process ends.
  auto* app = new ViewerWinApp();

  // 3-4. The local server; without it there is no window.
  auto started = startWindowServer(*app);
  if (!started.server) return 1;
  LocalServer& server = *started.server.release();  // serves until the process ends
  const int port = server.port();
  {
    std::unique_lock lock(app->mu);
    app->serverPort = port;
  }
  app->rawToken = server.rawToken();

  // 5-6.
  const std::string title = windowTitleFor(plan.folder, resolveAppLocale());
  const std::string userDataDir = joinPath(appDataDir(), "WebView2Data");
  ensureDir(userDataDir);

  // 7-9. The window and its web view, or the page channel of browser mode. The desktop page
  // starts loading now: the web process starts and the page boots while the rest of the
  // start-up runs here. Its messages wait for the loop, which starts after all of it.
  const std::string shim = embedded(kShimFile);
  WebViewHost* host = nullptr;
  BrowserWebView* browser = nullptr;
  static LinuxShellActions shell;
#if defined(VANTLE_HAVE_DESKTOP)
  DesktopWindow* desktop = nullptr;
#endif
  const std::string pagesFolder = joinPath(appDataDir(), kPagesFolder);
  std::string pageFile;
  if (browserMode) {
    browser = new BrowserWebView(shim);
    server.attachPageChannel(browser);
    app->dialogs = new BrowserDialogs(*browser);
    host = browser;
    // The forwarding page is there before the record that lets companions find this window:
    // one that started it without a display names that page to its user.
    browser->navigate(startUrl(port));
    const PageFile page = writePageFile(browser->pageUrl(), pagesFolder);
    if (!page.error.empty()) std::fprintf(stderr, "vantle: %s\n", page.error.c_str());
    pageFile = page.path;
  } else {
    // One left by an ended browser-mode process with this id would name a page nobody serves.
    ::unlink(pageFilePath(pagesFolder).c_str());
#if defined(VANTLE_HAVE_DESKTOP)
    WebViewOptions options;
    options.userDataDir = userDataDir;
    options.title = title;
    options.width = kWindowWidth;
    options.height = kWindowHeight;
    DesktopWindowSettings settings;
    settings.bridgeShim = shim;
    settings.iconSvg = embedded(kIconFile);
    settings.pageOrigin = "http://127.0.0.1:" + std::to_string(port);
    settings.openLink = [](const std::string& url) {
      spawnTask([url] { shell.openExternal(url); });
    };
    auto created = toolkit->createWindow(options, std::move(settings));
    if (!created) return 1;
    desktop = created.release();
    app->dialogs = desktop->makeDialogs().release();
    host = desktop;
#endif
  }
  app->shell = &shell;
  app->wv.store(host);
  app->hwnd.store(host->windowHandle());
  host->bindAnyThread(kBridgeFunction,
                      [app](std::string text) { app->receiveFromPage(std::move(text)); });
  host->init(startScript(port, app->rawToken));
  // Browser mode was given its address above, before its forwarding page was written.
  if (!browserMode) host->navigate(windowStartUrl(port));
  // From here on a stop signal closes the window, so the record written below is removed.
  closeOnStopSignals(*host);

  // 10-11. Minimum size; dropped folders and files.
  host->setSize(kMinWidth, kMinHeight, SizeHint::Min);
#if defined(VANTLE_HAVE_DESKTOP)
  if (desktop != nullptr) {
    desktop->installWindowHooks(
        [app](std::string path) { spawnTask([app, path] { openDroppedPath(*app, path); }); });
  }
#endif

  // 12. Folder watcher, with the history's reaction to its batches.
  auto* watcher = new FolderWatcher(createInotifyNotifier,
                                    [app](const auto& paths) { handleWatcherBatch(*app, paths); });
  app->hooks.openOrFocusAcrossInstances = [app](const std::string& target, bool focus) {
    openOrFocusAcrossInstances(*app, target, focus);
  };
  app->hooks.writeInstanceRecord = writeInstanceRecord;
  // 13. Language servers for the page, retired after 5 minutes unused.
  auto* lspManager = new NativeLSPManager(lspEventCallbacks(*app),
                                          {platformLspLaunchers(), platformLspInstallTools()});
  app->lspManager = lspManager;
  // Language servers warm up once the page has booted and the project's first scan is done:
  // started earlier, they would take the cores from the web process and the page's first paint,
  // and then from the scan (a server indexing the project reads every file too). The page's own
  // requests start a server whenever it needs one.
  auto* warmup = new WarmupGate;
  app->hooks.afterBind = [app, watcher, lspManager, warmup](const std::string& root) {
    onProjectBound(*watcher, root, [app, lspManager, warmup, root] {
      if (warmup->scanned(root) && sameFolder(app->getRootPath(), root)) {
        lspManager->WarmupProject(root);
      }
    });
  };
  app->hooks.pageReady = [app, lspManager, warmup] {
    const std::string root = app->getRootPath();
    if (warmup->pageBooted(root)) lspManager->WarmupProject(root);
  };
  installTourDelivery(*app);
  app->cliPath = cliPath.get();

  // 14-15. Record, then the chosen folder (the page learns it through getInitialState); binding
  // writes the record itself, first.
  if (plan.folder.empty()) {
    writeInstanceRecord(port, plan.folder);
  } else {
    app->bindRootInternal(plan.folder);
  }
  RecordKeeper recordKeeper(kRecordCheckInterval, [app, port] {
    return RecordKeeper::Record{port, app->getRootPath()};
  });

  // 16. Browser mode gives out its page only now: its messages do not wait for a loop.
  if (browser != nullptr) {
    std::printf("%s\n", browser->pageUrl().c_str());
    std::fflush(stdout);
    if (commandLine.openPage && !pageFile.empty() && desktopSessionAvailable()) {
      openPageFile(pageFile);
    }
  }

  // 18-19.
  if (!commandLine.background) host->bringToFront();
  host->run();

  // Shutdown: watcher, language servers, records, window. The server and any task end with the
  // process.
  watcher->Stop();
  lspManager->Close();
  recordKeeper.stop();
  removeInstanceRecord();
  if (!pageFile.empty()) ::unlink(pageFile.c_str());
  host->destroy();
  return 0;
}

}  // namespace
}  // namespace vantle

int main(int argc, char** argv) {
  // A peer that goes away mid-reply (a page, another window, a language server) must not end
  // the process; writes report it as an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  vantle::raiseOpenFileLimit();
  const int status = vantle::runHost(argc, argv);
  std::fflush(nullptr);
  // Server connections and tasks may still be running; ending here skips static destructors
  // they could still be using.
  std::_Exit(status);
}
