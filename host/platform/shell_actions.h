#pragma once

#include <string>

namespace vantle {

/// Hand-offs to the desktop. Both run in their own task, never touch the window and report nothing.
class ShellActions {
 public:
  virtual ~ShellActions() = default;
  /// Shows the entry selected in the desktop's file manager (or opens its folder).
  virtual void revealInFileManager(const std::string& normPath) = 0;
  /// Opens a link with the desktop's default handler; only http, https and mailto are opened.
  virtual void openExternal(const std::string& url) = 0;
};

}  // namespace vantle
