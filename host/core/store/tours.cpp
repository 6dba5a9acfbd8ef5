/*
 * Stores tour documents as one pretty-printed JSON file each in the store's tours folder, and
 * lists them back newest first. saveTourFile normalises the root, refuses a root that is not
 * absolute, makes sure the store folders exist and takes the file name from the tour's id through
 * sanitizeTourId. sanitizeTourId walks the id code point by code point and keeps only letters,
 * decimal digits, "_" and "-". listTours reads every ".json" name in that folder, parses and
 * filters each document, then orders them by createdAtOf.
 */
#include "core/store/tours.h"

#include <dirent.h>
#include <utf8proc.h>

#include <algorithm>
#include <cmath>

#include "core/common/clock.h"
#include "core/common/file_io.h"
#include "core/common/json_input.h"
#include "core/common/paths.h"
#include "core/store/viewer_store.h"

namespace vantle {
namespace {

using json = nlohmann::json;

bool isBlank(std::string_view s) {
  // Empty or all-whitespace counts as blank, so an id of "  " gets a time-based file name.
  return s.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

bool keepsCodePoint(utf8proc_int32_t cp) {
  // Both are punctuation in Unicode, so they are let through before the category check.
  if (cp == '_' || cp == '-') return true;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return true;
    default:
      return false;
  }
}

std::string toursDir(const std::string& root) {
  // Callers append file names straight onto this, so the empty last segment is what supplies the
  // separator between folder and name.
  return joinPath(joinPath(viewerStoreDir(root), kToursDirName), "");
}

// Sort key of a stored tour: whole milliseconds, 0 when missing or not a number.
double createdAtOf(const json& tour) {
  const auto it = tour.find("createdAt");
  if (it == tour.end() || !it->is_number()) return 0;
  // Cuts towards zero: 2.9 gives 2 and -1.5 gives -1. Infinity survives trunc and NaN stays NaN,
  // so both fall to 0 here.
  const double v = std::trunc(it->get<double>());
  return std::isfinite(v) ? v : 0;
}

}  // namespace

std::string sanitizeTourId(std::string_view rawId) {
  std::string out;
  out.reserve(rawId.size());
  for (size_t i = 0; i < rawId.size();) {
    utf8proc_int32_t cp = -1;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(rawId.data() + i),
                                    static_cast<utf8proc_ssize_t>(rawId.size() - i), &cp);
    // An invalid or cut sequence costs one "_" per byte, because only one byte is consumed:
    // "a\xe4\xbd" followed by "b" gives "a__b".
    if (n <= 0) {
      out += '_';
      ++i;
      continue;
    }
    if (keepsCodePoint(cp)) {
      // The original bytes of the code point are copied, not a re-encoding of it.
      out.append(rawId.substr(i, static_cast<size_t>(n)));
    } else {
      out += '_';
    }
    i += static_cast<size_t>(n);
  }
  return out;
}

bool saveTourFile(const std::string& rootPath, const json& tour) {
  const std::string root = normPath(rootPath);
  if (!isProjectRoot(root)) return false;
  ensureViewerStore(root);
  std::string rawId;
  if (const auto it = tour.find("id"); it != tour.end() && it->is_string()) rawId = *it;
  // The generated name is used only for the file; the stored document keeps its own id, or none.
  if (isBlank(rawId)) rawId = "tour_" + std::to_string(currentTimeMs());
  // Writing recurses once per level: a crafted tour nested deep enough would end the process.
  if (!nestsWithin(tour)) return false;
  std::string text;
  try {
    text = tour.dump(2);
  } catch (const json::exception&) {
    return false;  // not encodable: nothing is stored
  }
  const std::string file = toursDir(root) + sanitizeTourId(rawId) + ".json";
  // writeFileAtomic's result is negated, so a zero or false result from it means the file was
  // written.
  return !writeFileAtomic(toOSPath(file), text, 0644);
}

std::vector<json> listTours(const std::string& rootPath) {
  std::vector<json> tours;
  const std::string root = normPath(rootPath);
  if (!isProjectRoot(root)) return tours;
  const std::string dir = toursDir(root);
  DIR* d = ::opendir(toOSPath(dir).c_str());
  if (d == nullptr) return tours;
  std::vector<std::string> names;
  while (const dirent* ent = ::readdir(d)) {
    const std::string_view name = ent->d_name;
    // The match is case-sensitive, and "." and ".." never match, so "other.JSON" is skipped.
    if (name.ends_with(".json")) names.emplace_back(name);
  }
  ::closedir(d);
  // Sorting the names first lets the stable sort below break createdAt ties by file name.
  std::sort(names.begin(), names.end());
  std::vector<std::pair<double, json>> kept;
  for (const std::string& name : names) {
    const auto text = readWholeFile(toOSPath(dir + name));
    if (!text) continue;
    json doc = parseJsonValue(*text);
    if (!doc.is_object()) continue;
    const auto steps = doc.find("steps");
    if (steps == doc.end() || steps->is_null()) continue;
    const double createdAt = createdAtOf(doc);
    kept.emplace_back(createdAt, std::move(doc));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  tours.reserve(kept.size());
  for (auto& [createdAt, doc] : kept) tours.push_back(std::move(doc));
  return tours;
}

}  // namespace vantle
