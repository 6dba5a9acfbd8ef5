/*
 * Implements the folder picker and the save question of browser mode by asking the page to draw
 * them. ask evaluates a script naming a page method with JSON texts and a fresh id, then holds the
 * UI thread in runModalUntil while queued closures run, the page's reply among them. onReply takes
 * only a JSON object whose id matches the pending one and stores its "value", which ends the modal
 * loop; the public methods turn a missing or unexpected answer into "" or "cancel".
 */
#include "platform/linux/shell/browser_dialogs.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/common/file_io.h"
#include "core/common/json_fields.h"
#include "core/common/json_input.h"
#include "core/common/json_script.h"
#include "core/common/paths.h"
#include "platform/linux/shell/dialog_texts.h"

namespace vantle {
namespace {

// Encoding yields no value on failure, and the page then receives null.
std::string literal(const nlohmann::json& value) {
  return encodeJsonForScript(value).value_or("null");
}

}  // namespace

BrowserDialogs::BrowserDialogs(BrowserWebView& view) : view_(view) {
  // Bound with bind, so replies are queued to the UI thread, where ask's modal loop runs them;
  // answer_ and waitingFor_ are touched only there.
  view_.bind(kDialogReplyFunction, [this](std::string text) { onReply(text); });
}

// Runs on the UI thread, inside runModalUntil.
void BrowserDialogs::onReply(const std::string& text) {
  const auto doc = parseJsonValue(text);
  if (!doc.is_object()) return;
  const auto id = doc.find("id");
  // Replies to an earlier dialog, or any reply while none is pending (waitingFor_ is 0 and ids
  // start at 1), are ignored.
  if (id == doc.end() || !id->is_number_unsigned() || id->get<uint64_t>() != waitingFor_) return;
  answer_ = stringField(doc, "value");
}

std::optional<std::string> BrowserDialogs::ask(const std::string& call) {
  if (!view_.pageListening()) return std::nullopt;
  waitingFor_ = ++nextId_;
  answer_.reset();
  // The guard keeps a page without the dialog object from throwing; for id 7 the script ends
  // "pickFolder({...}, 7);".
  view_.eval("window.__viewerBrowserDialogs && window.__viewerBrowserDialogs." + call +
             std::to_string(waitingFor_) + ");");
  // The loop also returns when no page listens any more or the view closes; answer_ is then empty
  // and ask returns nullopt.
  view_.runModalUntil([this] { return answer_.has_value(); });
  waitingFor_ = 0;
  // Takes the answer and leaves answer_ empty for the next dialog.
  return std::exchange(answer_, std::nullopt);
}

std::string BrowserDialogs::pickFolder(const std::string& locale) {
  const auto texts = folderDialogStrings(locale);
  const auto answer = ask("pickFolder(" +
                          literal({{"title", texts.title},
                                   {"button", texts.button},
                                   {"cancel", answerLabels(locale).cancel}}) +
                          ", ");
  if (!answer || answer->empty()) return "";
  const std::string path = absolutePath(*answer);
  // An answer that does not resolve to an existing folder counts as cancelled.
  if (!isDirectory(toOSPath(path))) return "";
  return path;
}

std::string BrowserDialogs::confirmDiscardOrSave(const std::string& fileName,
                                                 const std::string& locale) {
  const auto texts = saveQuestionTexts(fileName, locale);
  const auto labels = answerLabels(locale);
  const auto answer = ask("askSave(" +
                          literal({{"title", texts.title},
                                   {"message", texts.message},
                                   {"yes", labels.yes},
                                   {"no", labels.no},
                                   {"cancel", labels.cancel}}) +
                          ", ");
  // A missing answer compares unequal to both words and falls through to "cancel".
  if (answer == "save" || answer == "discard") return *answer;
  return "cancel";
}

}  // namespace vantle
