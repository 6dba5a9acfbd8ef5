#pragma once

#include <string>

namespace vantle {

/// Title and accept-button label of the folder picker.
struct FolderDialogStrings {
  std::string title;
  std::string button;
};
FolderDialogStrings folderDialogStrings(const std::string& locale);

/// The name used in the save question when the page gives none.
std::string currentFileFallbackName(const std::string& locale);

/// Title and message of the save question; an empty file name takes the fallback name.
struct SaveQuestionTexts {
  std::string title;
  std::string message;
};
SaveQuestionTexts saveQuestionTexts(const std::string& fileName, const std::string& locale);

/// Yes, No and Cancel in the language of the save question's message, for hosts that draw the
/// question themselves (browser mode); the desktop uses the toolkit's own translated buttons.
struct AnswerLabels {
  std::string yes;
  std::string no;
  std::string cancel;
};
AnswerLabels answerLabels(const std::string& locale);

}  // namespace vantle
