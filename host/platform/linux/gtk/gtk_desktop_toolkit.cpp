// The entry of the desktop module: GTK 3 with WebKitGTK windows.
#include <gtk/gtk.h>

#include "platform/linux/desktop_module.h"
#include "platform/linux/gtk/gtk_web_view.h"

namespace vantle {
namespace {

class GtkDesktopToolkit : public DesktopToolkit {
 public:
  // gtk_init_check reports a failed start, such as a missing display, as FALSE instead of ending
  // the process.
  bool init(int* argc, char*** argv) override { return gtk_init_check(argc, argv) != FALSE; }

  std::unique_ptr<DesktopWindow> createWindow(const WebViewOptions& options,
                                              DesktopWindowSettings settings) override {
    return GtkWebView::create(options, std::move(settings));
  }
};

}  // namespace
}  // namespace vantle

// Exported by name with C linkage for the module loader; the function-local static makes every
// call return the same toolkit.
extern "C" __attribute__((visibility("default"))) vantle::DesktopToolkit* vantleDesktopToolkitV1() {
  static vantle::GtkDesktopToolkit toolkit;
  return &toolkit;
}
