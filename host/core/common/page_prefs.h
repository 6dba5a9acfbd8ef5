#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vantle {

/// The page's preferences (language, recent projects, layout) live in one small file in the
/// application data folder rather than in the web view's storage, whose origin changes with the
/// server's port at every start. Every window of the user shares the file.
std::string pagePrefsFilePath();

/// The stored preferences as an object of strings; empty when the file is missing or unreadable.
/// Entries that are not strings are dropped.
nlohmann::json loadPagePrefs();

/// Applies changes to the stored preferences: a string sets its key, null removes it, anything
/// else is ignored. The file is read, changed and replaced atomically under a lock, so windows
/// writing different keys at once keep each other's values (the last writer wins per key).
/// Returns false when nothing could be stored.
bool updatePagePrefs(const nlohmann::json& changes);

}  // namespace vantle
