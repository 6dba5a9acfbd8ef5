#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dialogs.h"
#include "platform/linux/shell/browser_web_view.h"

namespace vantle {

/// Name of the page function through which the page answers a dialog in browser mode.
inline constexpr const char* kDialogReplyFunction = "__viewerDialogReply";

/// The two dialogs in browser mode, drawn by the page itself: the folder picker as a path prompt,
/// the save question as a three-button box. Like native modal dialogs they hold the UI thread
/// (which keeps running queued closures) until the page answers; with no page listening, or when
/// the page goes away, they answer "" and "cancel".
class BrowserDialogs : public Dialogs {
 public:
  /// Binds the reply function on view; call before the page loads.
  explicit BrowserDialogs(BrowserWebView& view);

  std::string pickFolder(const std::string& locale) override;
  std::string confirmDiscardOrSave(const std::string& fileName, const std::string& locale) override;

 private:
  /// Shows the dialog by script (call is "method(texts, "; the id and ");" are appended) and
  /// waits for the page's reply with that id.
  std::optional<std::string> ask(const std::string& call);
  void onReply(const std::string& text);

  BrowserWebView& view_;
  uint64_t nextId_ = 0;
  uint64_t waitingFor_ = 0;
  std::optional<std::string> answer_;
};

}  // namespace vantle
