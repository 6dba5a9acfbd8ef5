/*
 * Supplies dialog texts per locale from static tables that are built once on first use and looked
 * up by exact key through pick. A key not in a table, such as "pt" or "fr-FR", gets the "en"
 * entry, and "zh-TW" is its own key, separate from "zh". The save question is assembled from the
 * text before and after the file name, with the fallback name filling in for an empty one. The
 * answer labels let a page draw the question in the same language as its message.
 */
#include "platform/linux/shell/dialog_texts.h"

#include <map>

namespace vantle {
namespace {

// The reference points into a static table, so it stays valid after return. at("en") would throw
// std::out_of_range only for a table without "en", and every table here has one.
template <typename T>
const T& pick(const std::map<std::string, T>& table, const std::string& locale) {
  const auto it = table.find(locale);
  // find is an exact match: case and region must agree with a key, or English is used.
  return it == table.end() ? table.at("en") : it->second;
}

// The name sits between before and after because its place in the sentence differs by language; in
// some entries before is a single quote character.
struct SaveParts {
  std::string title;
  std::string before;
  std::string after;
};

}  // namespace

FolderDialogStrings folderDialogStrings(const std::string& locale) {
  // A function-local static is initialized once, and C++ makes that first initialization
  // thread-safe.
  static const std::map<std::string, FolderDialogStrings> table = {
      {"en", {"Open Project Folder", "Select Folder"}},
      {"de", {"Projektordner zum Anzeigen ausw\u00e4hlen", "\u00d6ffnen"}},
      {"es", {"Elige una carpeta de proyecto para abrir", "Abrir"}},
      {"fr", {"Choisissez un dossier de projet \u00e0 afficher", "Ouvrir"}},
      {"ja",
       {"\u8868\u793a\u3059\u308b\u30d7\u30ed\u30b8\u30a7\u30af\u30c8\u30d5\u30a9\u30eb\u30c0\u3092"
        "\u9078\u629e",
        "\u958b\u304f"}},
      {"ko",
       {"\uc5f4\uc5b4 \ubcfc \ud504\ub85c\uc81d\ud2b8 \ud3f4\ub354\ub97c \uc120\ud0dd\ud558\uc138"
        "\uc694",
        "\uc5f4\uae30"}},
      {"zh",
       {"\u9009\u62e9\u8981\u6253\u5f00\u7684\u9879\u76ee\u6587\u4ef6\u5939",
        "\u9009\u62e9\u6587\u4ef6\u5939"}},
      {"zh-TW",
       {"\u9078\u64c7\u8981\u958b\u555f\u7684\u5c08\u6848\u8cc7\u6599\u593e",
        "\u9078\u64c7\u8cc7\u6599\u593e"}},
  };
  return pick(table, locale);
}

// The phrase is used for an unnamed file and is looked up in the same way, so a missing locale
// again yields English.
std::string currentFileFallbackName(const std::string& locale) {
  static const std::map<std::string, std::string> table = {
      {"en", "current file"},
      {"de", "aktuelle Datei"},
      {"es", "el archivo actual"},
      {"fr", "le fichier actuel"},
      {"ja", "\u73fe\u5728\u306e\u30d5\u30a1\u30a4\u30eb"},
      {"ko", "\ud604\uc7ac \ud30c\uc77c"},
      {"zh", "\u5f53\u524d\u6587\u4ef6"},
      {"zh-TW", "\u76ee\u524d\u6a94\u6848"},
  };
  return pick(table, locale);
}

// For "en" and "a.txt", the message is the English before text, then a.txt, then the English after
// text. With an empty name and the locale "it", both halves and the name come from English.
SaveQuestionTexts saveQuestionTexts(const std::string& fileName, const std::string& locale) {
  static const std::map<std::string, SaveParts> table = {
      {"en",
       {"Unsaved Changes", "Do you want to save changes to \"",
        "\"?\n\nYour changes will be lost if you don't save them."}},
      {"de",
       {"Ungespeicherte \u00c4nderungen", "M\u00f6chten Sie die \u00c4nderungen an \u201e",
        "\u201c speichern?\n\nKlicken Sie auf \u201eJa\u201c zum Speichern, \u201eNein\u201c zum "
        "Verwerfen oder \u201eAbbrechen\u201c, um weiterzubearbeiten."}},
      {"es",
       {"Cambios sin guardar", "\u00bfQuieres guardar los cambios en \u00ab",
        "\u00bb?\n\nHaz clic en S\u00ed para guardar, en No para descartar o en Cancelar para "
        "seguir editando."}},
      {"fr",
       {"Modifications non enregistr\u00e9es",
        "Voulez-vous enregistrer les modifications apport\u00e9es \u00e0 \u00ab ",
        " \u00bb ?\n\nCliquez sur Oui pour enregistrer, sur Non pour ignorer ou sur Annuler pour "
        "continuer l\u2019\u00e9dition."}},
      {"ja",
       {"\u672a\u4fdd\u5b58\u306e\u5909\u66f4", "\u300c",
        "\u300d\u3078\u306e\u5909\u66f4\u3092\u4fdd\u5b58\u3057\u307e\u3059\u304b\uff1f\n\n\u4fdd"
        "\u5b58\u3059\u308b\u5834\u5408\u306f\u300c\u306f\u3044\u300d\u3001\u7834\u68c4\u3059\u308b"
        "\u5834\u5408\u306f\u300c\u3044\u3044\u3048\u300d\u3001\u7de8\u96c6\u306b\u623b\u308b\u5834"
        "\u5408\u306f\u300c\u30ad\u30e3\u30f3\u30bb\u30eb\u300d\u3092\u30af\u30ea\u30c3\u30af\u3057"
        "\u3066\u304f\u3060\u3055\u3044\u3002"}},
      {"ko",
       {"\uc800\uc7a5\ub418\uc9c0 \uc54a\uc740 \ubcc0\uacbd \uc0ac\ud56d", "\"",
        "\"\uc758 \ubcc0\uacbd \uc0ac\ud56d\uc744 \uc800\uc7a5\ud558\uc2dc\uaca0\uc2b5\ub2c8\uae4c?"
        "\n\n\uc800\uc7a5\ud558\ub824\uba74 '\uc608', \uc800\uc7a5\ud558\uc9c0 \uc54a\uc73c\ub824"
        "\uba74 '\uc544\ub2c8\uc694', \uacc4\uc18d \ud3b8\uc9d1\ud558\ub824\uba74 '\ucde8\uc18c'"
        "\ub97c \ud074\ub9ad\ud558\uc138\uc694."}},
      {"zh",
       {"\u672a\u4fdd\u5b58\u7684\u4fee\u6539", "\u8981\u4fdd\u5b58\u5bf9\u300c",
        "\u300d\u7684\u4fee\u6539\u5417\uff1f\n\n\u70b9\u51fb\u300c\u662f\u300d\u4fdd\u5b58\uff0c"
        "\u300c\u5426\u300d\u4e0d\u4fdd\u5b58\uff0c\u300c\u53d6\u6d88\u300d\u8fd4\u56de\u7f16\u8f91"
        "\u3002"}},
      {"zh-TW",
       {"\u672a\u5132\u5b58\u7684\u8b8a\u66f4", "\u8981\u5132\u5b58\u5c0d\u300c",
        "\u300d\u7684\u8b8a\u66f4\u55ce\uff1f\n\n\u9ede\u64ca\u300c\u662f\u300d\u5132\u5b58\uff0c"
        "\u300c\u5426\u300d\u4e0d\u5132\u5b58\uff0c\u300c\u53d6\u6d88\u300d\u8fd4\u56de\u7de8\u8f2f"
        "\u3002"}},
  };
  const SaveParts& parts = pick(table, locale);
  // The name is inserted as given, with no quoting or escaping of its own.
  const std::string name = fileName.empty() ? currentFileFallbackName(locale) : fileName;
  return {parts.title, parts.before + name + parts.after};
}

// These three labels exist for a page that draws the save question itself.
AnswerLabels answerLabels(const std::string& locale) {
  static const std::map<std::string, AnswerLabels> table = {
      {"en", {"Yes", "No", "Cancel"}},
      {"de", {"Ja", "Nein", "Abbrechen"}},
      {"es", {"S\u00ed", "No", "Cancelar"}},
      {"fr", {"Oui", "Non", "Annuler"}},
      {"ja", {"\u306f\u3044", "\u3044\u3044\u3048", "\u30ad\u30e3\u30f3\u30bb\u30eb"}},
      {"ko", {"\uc608", "\uc544\ub2c8\uc694", "\ucde8\uc18c"}},
      {"zh", {"\u662f", "\u5426", "\u53d6\u6d88"}},
      {"zh-TW", {"\u662f", "\u5426", "\u53d6\u6d88"}},
  };
  return pick(table, locale);
}

}  // namespace vantle
