#pragma once

#include "platform/dialogs.h"

typedef struct _GtkWindow GtkWindow;

namespace vantle {

/// The native folder chooser and the Yes/No/Cancel save question, modal to the main window and
/// labelled in the interface language (the buttons of the question come from GTK's own
/// translations, in the desktop's language).
class GtkDialogs : public Dialogs {
 public:
  explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}

  std::string pickFolder(const std::string& locale) override;
  std::string confirmDiscardOrSave(const std::string& fileName, const std::string& locale) override;

 private:
  GtkWindow* parent_;
};

}  // namespace vantle
