/*
 * Holds the localized texts of host-detected errors as a table. Each row pairs a key with one text
 * per locale, in the column order of kLocales. winErrMsg first finds the column by exact locale
 * match, falling back to column 0 (English). It then searches the rows for the key, and an unknown
 * key gives the generic text from kFallback in the same column. Every row and kFallback must keep
 * kLocales' order. That order is not the order of kInterfaceLanguages, so the two lists cannot be
 * used interchangeably.
 */
#include "core/common/messages.h"

#include <array>

namespace vantle {
namespace {

// Column order of every row.
constexpr std::array<std::string_view, 8> kLocales = {"en", "de",    "es", "fr",
                                                      "zh", "zh-TW", "ja", "ko"};

struct Row {
  std::string_view key;
  // Indexed by the column localeColumn returns, e.g. texts[5] is the "zh-TW" text.
  std::array<std::string_view, 8> texts;
};

constexpr Row kRows[] = {
    {"pathEmpty",
     {"Path cannot be empty", "Pfad darf nicht leer sein", "La ruta no puede estar vacía",
      "Le chemin ne peut pas être vide", "路径不能为空", "路徑不可為空", "パスを入力してください",
      "경로를 입력하세요"}},
    {"folderNotFound",
     {"Folder not found", "Ordner nicht gefunden", "Carpeta no encontrada", "Dossier introuvable",
      "找不到该文件夹", "找不到此資料夾", "フォルダが見つかりません", "폴더를 찾을 수 없습니다"}},
    {"dirNotSpecified",
     {"Directory not specified", "Verzeichnis nicht angegeben", "Directorio no especificado",
      "Répertoire non spécifié", "未指定目录", "未指定資料夾", "ディレクトリが指定されていません",
      "디렉터리가 지정되지 않았습니다"}},
    {"invalidName",
     {"Invalid name", "Ungültiger Name", "Nombre no válido", "Nom invalide", "名称无效", "名稱無效",
      "名前が無効です", "잘못된 이름입니다"}},
    {"entryExists",
     {"An item with this name already exists", "Ein Objekt mit diesem Namen existiert bereits",
      "Ya existe un elemento con este nombre", "Un élément portant ce nom existe déjà",
      "已存在同名项目", "已存在同名項目", "同名の項目が既に存在します",
      "같은 이름의 항목이 이미 존재합니다"}},
    {"snapshotNotFound",
     {"Snapshot data not found", "Snapshot-Daten nicht gefunden",
      "Datos de instantánea no encontrados", "Données d’instantané introuvables",
      "找不到历史快照数据", "找不到歷史快照資料", "スナップショットデータが見つかりません",
      "스냅샷 데이터를 찾을 수 없습니다"}},
    {"invalidPath",
     {"Invalid path", "Ungültiger Pfad", "Ruta no válida", "Chemin invalide", "路径无效",
      "路徑無效", "パスが無効です", "잘못된 경로입니다"}},
    {"cannotKeepContent",
     {"The file can only be overwritten in place and its current content could not be kept "
      "first",
      "Die Datei kann nur direkt überschrieben werden, und ihr bisheriger Inhalt konnte nicht "
      "vorher gesichert werden",
      "El archivo solo puede sobrescribirse en su lugar y no se pudo guardar antes su contenido "
      "actual",
      "Le fichier ne peut être remplacé que sur place et son contenu actuel n’a pas pu être "
      "conservé d’abord",
      "该文件只能原地覆盖，且未能先保存其当前内容", "此檔案只能原地覆寫，且未能先保存其目前內容",
      "このファイルはその場でしか上書きできず、現在の内容を先に保存できませんでした",
      "이 파일은 제자리에서만 덮어쓸 수 있으며 현재 내용을 먼저 보관하지 못했습니다"}},
    {"cannotUndo",
     {"Cannot undo restore", "Wiederherstellung kann nicht rückgängig gemacht werden",
      "No se puede deshacer la restauración", "Impossible d’annuler la restauration",
      "无法撤销恢复", "無法復原還原操作", "復元を取り消せません",
      "복원을 실행 취소할 수 없습니다"}},
};

// Same column order as kLocales, so an unknown key still answers in the caller's language.
constexpr std::array<std::string_view, 8> kFallback = {
    "Operation failed",   "Vorgang fehlgeschlagen",
    "Operación fallida",  "Échec de l’opération",
    "操作失败",           "操作失敗",
    "操作に失敗しました", "작업 실패"};

size_t localeColumn(std::string_view locale) {
  for (size_t i = 0; i < kLocales.size(); ++i) {
    if (kLocales[i] == locale) return i;
  }
  // Column 0 is "en", so "ZH" or "pt" gives English.
  return 0;
}

}  // namespace

std::string winErrMsg(std::string_view locale, std::string_view key) {
  const size_t col = localeColumn(locale);
  for (const Row& row : kRows) {
    // Linear search; with duplicate keys only the first row is ever returned.
    if (row.key == key) return std::string(row.texts[col]);
  }
  return std::string(kFallback[col]);
}

}  // namespace vantle
