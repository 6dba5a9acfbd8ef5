/*
 * Checks every dialog text against the full expected strings for each locale, including locales
 * missing from the tables ("pt", "it"), which must give the English entries. It also checks that
 * an empty file name is replaced by the locale's fallback name. The last case checks which link
 * schemes isOpenableExternalUrl lets through to the desktop.
 */
#include "platform/linux/shell/dialog_texts.h"

#include <gtest/gtest.h>

#include "platform/linux/shell/linux_shell_actions.h"

namespace vantle {
namespace {

// "pt" has no table entry, so it must get exactly the English title and button.
TEST(DialogTexts, FolderPickerInEveryLanguage) {
  struct Case {
    const char* locale;
    const char* title;
    const char* button;
  };
  // Each entry repeats the table text in full, so a change to either side fails here.
  const Case cases[] = {
      {"en", "Open Project Folder", "Select Folder"},
      {"pt", "Open Project Folder", "Select Folder"},
      {"de", "Projektordner zum Anzeigen ausw\u00e4hlen", "\u00d6ffnen"},
      {"es", "Elige una carpeta de proyecto para abrir", "Abrir"},
      {"fr", "Choisissez un dossier de projet \u00e0 afficher", "Ouvrir"},
      {"ja",
       "\u8868\u793a\u3059\u308b\u30d7\u30ed\u30b8\u30a7\u30af\u30c8\u30d5\u30a9\u30eb\u30c0"
       "\u3092\u9078\u629e",
       "\u958b\u304f"},
      {"ko",
       "\uc5f4\uc5b4 \ubcfc \ud504\ub85c\uc81d\ud2b8 \ud3f4\ub354\ub97c \uc120\ud0dd\ud558"
       "\uc138\uc694",
       "\uc5f4\uae30"},
      {"zh", "\u9009\u62e9\u8981\u6253\u5f00\u7684\u9879\u76ee\u6587\u4ef6\u5939",
       "\u9009\u62e9\u6587\u4ef6\u5939"},
      {"zh-TW", "\u9078\u64c7\u8981\u958b\u555f\u7684\u5c08\u6848\u8cc7\u6599\u593e",
       "\u9078\u64c7\u8cc7\u6599\u593e"},
  };
  // Streaming the locale into the failure message names the case that failed.
  for (const auto& c : cases) {
    const auto t = folderDialogStrings(c.locale);
    EXPECT_EQ(t.title, c.title) << c.locale;
    EXPECT_EQ(t.button, c.button) << c.locale;
  }
}

// Each case inserts either a real name or, when the name is empty, the locale's fallback phrase
// between the before and after parts.
TEST(DialogTexts, SaveQuestionBuildsAroundTheName) {
  struct Case {
    const char* locale;
    const char* fileName;
    const char* title;
    const char* message;
  };
  // "it" checks the double fallback: unknown locale to English, then empty name to the English
  // phrase.
  const Case cases[] = {
      {"en", "main.go", "Unsaved Changes",
       "Do you want to save changes to \"main.go\"?\n\nYour changes will be lost if you don't "
       "save them."},
      {"it", "", "Unsaved Changes",
       "Do you want to save changes to \"current file\"?\n\nYour changes will be lost if you don't "
       "save them."},
      {"es", "", "Cambios sin guardar",
       "\u00bfQuieres guardar los cambios en \u00abel archivo actual\u00bb?\n\nHaz clic en S\u00ed "
       "para guardar, en No para descartar o en Cancelar para seguir editando."},
      {"de", "a.txt", "Ungespeicherte \u00c4nderungen",
       "M\u00f6chten Sie die \u00c4nderungen an \u201ea.txt\u201c speichern?\n\nKlicken Sie auf "
       "\u201eJa\u201c zum Speichern, \u201eNein\u201c zum Verwerfen oder \u201eAbbrechen\u201c, "
       "um weiterzubearbeiten."},
      {"fr", "a.txt", "Modifications non enregistr\u00e9es",
       "Voulez-vous enregistrer les modifications apport\u00e9es \u00e0 \u00ab a.txt \u00bb ?\n\n"
       "Cliquez sur Oui pour enregistrer, sur Non pour ignorer ou sur Annuler pour continuer "
       "l\u2019\u00e9dition."},
      {"ko", "", "\uc800\uc7a5\ub418\uc9c0 \uc54a\uc740 \ubcc0\uacbd \uc0ac\ud56d",
       "\"\ud604\uc7ac \ud30c\uc77c\"\uc758 \ubcc0\uacbd \uc0ac\ud56d\uc744 "
       "\uc800\uc7a5\ud558\uc2dc"
       "\uaca0\uc2b5\ub2c8\uae4c?\n\n\uc800\uc7a5\ud558\ub824\uba74 '\uc608', \uc800\uc7a5\ud558"
       "\uc9c0 \uc54a\uc73c\ub824\uba74 '\uc544\ub2c8\uc694', \uacc4\uc18d \ud3b8\uc9d1\ud558\ub824"
       "\uba74 '\ucde8\uc18c'\ub97c \ud074\ub9ad\ud558\uc138\uc694."},
      {"ja", "x", "\u672a\u4fdd\u5b58\u306e\u5909\u66f4",
       "\u300cx\u300d\u3078\u306e\u5909\u66f4\u3092\u4fdd\u5b58\u3057\u307e\u3059\u304b\uff1f\n\n"
       "\u4fdd\u5b58\u3059\u308b\u5834\u5408\u306f\u300c\u306f\u3044\u300d\u3001\u7834\u68c4\u3059"
       "\u308b\u5834\u5408\u306f\u300c\u3044\u3044\u3048\u300d\u3001\u7de8\u96c6\u306b\u623b\u308b"
       "\u5834\u5408\u306f\u300c\u30ad\u30e3\u30f3\u30bb\u30eb\u300d\u3092\u30af\u30ea\u30c3\u30af"
       "\u3057\u3066\u304f\u3060\u3055\u3044\u3002"},
      {"zh", "", "\u672a\u4fdd\u5b58\u7684\u4fee\u6539",
       "\u8981\u4fdd\u5b58\u5bf9\u300c\u5f53\u524d\u6587\u4ef6\u300d\u7684\u4fee\u6539\u5417\uff1f"
       "\n\n\u70b9\u51fb\u300c\u662f\u300d\u4fdd\u5b58\uff0c\u300c\u5426\u300d\u4e0d\u4fdd\u5b58"
       "\uff0c\u300c\u53d6\u6d88\u300d\u8fd4\u56de\u7f16\u8f91\u3002"},
      {"zh-TW", "", "\u672a\u5132\u5b58\u7684\u8b8a\u66f4",
       "\u8981\u5132\u5b58\u5c0d\u300c\u76ee\u524d\u6a94\u6848\u300d\u7684\u8b8a\u66f4\u55ce\uff1f"
       "\n\n\u9ede\u64ca\u300c\u662f\u300d\u5132\u5b58\uff0c\u300c\u5426\u300d\u4e0d\u5132\u5b58"
       "\uff0c\u300c\u53d6\u6d88\u300d\u8fd4\u56de\u7de8\u8f2f\u3002"},
  };
  // title and message are compared whole, so any stray space or quote around the name fails the
  // case.
  for (const auto& c : cases) {
    const auto t = saveQuestionTexts(c.fileName, c.locale);
    EXPECT_EQ(t.title, c.title) << c.locale;
    EXPECT_EQ(t.message, c.message) << c.locale;
  }
}

// These are the same phrases that the empty-name cases above expect to find inside the messages.
TEST(DialogTexts, FallbackNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"en", "current file"},
      {"de", "aktuelle Datei"},
      {"es", "el archivo actual"},
      {"fr", "le fichier actuel"},
      {"ja", "\u73fe\u5728\u306e\u30d5\u30a1\u30a4\u30eb"},
      {"ko", "\ud604\uc7ac \ud30c\uc77c"},
      {"zh", "\u5f53\u524d\u6587\u4ef6"},
      {"zh-TW", "\u76ee\u524d\u6a94\u6848"},
  };
  // Each locale here is present in the table, so none of these tests the English fallback.
  for (const auto& [locale, name] : cases) EXPECT_EQ(currentFileFallbackName(locale), name);
}

// The scheme is everything before the first colon, compared after lowering ASCII letters, so
// upper-case HTTP passes.
TEST(ShellActions, OnlyWebAndMailLinksLeaveTheProgram) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/a?b", true},
      {"HTTP://EXAMPLE.COM", true},
      {"mailto:me@example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"vscode://open?x", false},
      {"-e http://x", false},
      {"example.com", false},
      {"", false},
  };
  // The URL is streamed into the failure message to name the failing case.
  for (const auto& [url, ok] : cases) EXPECT_EQ(isOpenableExternalUrl(url), ok) << url;
}

}  // namespace
}  // namespace vantle
