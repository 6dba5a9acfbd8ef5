#pragma once

#include <string>

namespace vantle {

/// Native modal dialogs, labelled in the given interface language. Both run on the UI thread.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  /// The chosen folder in normal form, or "" when cancelled or failed.
  virtual std::string pickFolder(const std::string& locale) = 0;
  /// "save", "discard" or "cancel" (also for Esc, the close box or a failure).
  virtual std::string confirmDiscardOrSave(const std::string& fileName,
                                           const std::string& locale) = 0;
};

}  // namespace vantle
