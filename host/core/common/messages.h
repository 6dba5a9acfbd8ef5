#pragma once

#include <string>
#include <string_view>

namespace vantle {

/// Localized text of a host-detected error. Keys: "pathEmpty", "folderNotFound",
/// "dirNotSpecified", "invalidName", "entryExists", "snapshotNotFound", "cannotUndo"; any other key
/// gives the generic failure text. An unknown locale (exact match only) falls back to "en".
std::string winErrMsg(std::string_view locale, std::string_view key);

}  // namespace vantle
