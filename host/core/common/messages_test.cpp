/*
 * Checks that winErrMsg matches locale and key exactly, that an unknown locale gives English, and
 * that an unknown key gives the generic failure text in the requested language.
 */
#include "core/common/messages.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

TEST(WinErrMsg, LooksUpKeyAndLocaleExactly) {
  struct Case {
    const char *locale, *key, *expected;
  };
  // "pt" and "ZH" land in the English column, "PathEmpty" shows keys are case-sensitive, and
  // "noSuchKey" gets the Korean generic text.
  const Case cases[] = {
      {"zh-TW", "cannotUndo", "無法復原還原操作"},
      {"pt", "invalidName", "Invalid name"},
      {"ko", "noSuchKey", "작업 실패"},
      {"ZH", "pathEmpty", "Path cannot be empty"},
      {"fr", "snapshotNotFound", "Données d’instantané introuvables"},
      {"fr", "cannotUndo", "Impossible d’annuler la restauration"},
      {"fr", "other", "Échec de l’opération"},
      {"de", "entryExists", "Ein Objekt mit diesem Namen existiert bereits"},
      {"es", "folderNotFound", "Carpeta no encontrada"},
      {"ja", "dirNotSpecified", "ディレクトリが指定されていません"},
      {"zh", "invalidName", "名称无效"},
      {"en", "PathEmpty", "Operation failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(winErrMsg(c.locale, c.key), c.expected) << c.locale << " " << c.key;
  }
}

}  // namespace
}  // namespace vantle
