/*
 * Shows two modal GTK dialogs over the parent window and turns each answer into a plain string: a
 * folder chooser that yields a normalized local path or an empty string, and a save question that
 * yields "save", "discard" or "cancel". Titles and the chooser's accept button come from the
 * locale-based text helpers, while Cancel, Yes and No come from GTK's catalogue. Each dialog runs
 * its own nested loop through gtk_dialog_run and is destroyed before the answer is returned.
 */
#include "platform/linux/gtk/gtk_dialogs.h"

#include <gtk/gtk.h>

#include "core/common/paths.h"
#include "platform/linux/shell/dialog_texts.h"

namespace vantle {
namespace {

// GTK's own button texts, translated by its message catalogue into the desktop's language.
const char* gtkText(const char* text) {
  // "gtk30" is GTK 3's gettext domain; the mnemonic texts must match its message ids exactly, or
  // they come back untranslated.
  return g_dgettext("gtk30", text);
}

}  // namespace

std::string GtkDialogs::pickFolder(const std::string& locale) {
  const auto texts = folderDialogStrings(locale);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      texts.title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, gtkText("_Cancel"),
      GTK_RESPONSE_CANCEL, texts.button.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  if (dialog == nullptr) return "";
  // Local only, so that an accepted choice has a filename and not just a remote URI.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  std::string chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Null when nothing usable was chosen; the result then stays empty, as it does for Cancel.
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = normPath(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

std::string GtkDialogs::confirmDiscardOrSave(const std::string& fileName,
                                             const std::string& locale) {
  const auto texts = saveQuestionTexts(fileName, locale);
  GtkWidget* dialog = gtk_message_dialog_new(
      parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", texts.message.c_str());
  if (dialog == nullptr) return "cancel";
  gtk_window_set_title(GTK_WINDOW(dialog), texts.title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), gtkText("_Yes"), GTK_RESPONSE_YES, gtkText("_No"),
                         GTK_RESPONSE_NO, gtkText("_Cancel"), GTK_RESPONSE_CANCEL, nullptr);
  // Enter answers Yes, which means "save".
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Esc, the close box and any failure answer "cancel".
  if (response == GTK_RESPONSE_YES) return "save";
  if (response == GTK_RESPONSE_NO) return "discard";
  return "cancel";
}

}  // namespace vantle
