/*
 * Builds the window-menu entries: one pass counts projects by lower-cased folder name, a second
 * titles each live instance in list order, adding the parent folder's name when that name is
 * shared, and windowEntriesJson turns the entries into a JSON array in the same order.
 */
#include "core/instances/window_list.h"

#include <map>

#include "core/common/paths.h"
#include "core/files/listing_rules.h"

namespace vantle {
namespace {

constexpr const char* kTitleSeparator = " \u2014 ";

// Parent of a normalized root: "/d/a/app" gives "/d/a", "/app" gives "/", "C:/x" gives "C:/", and
// a path without any slash gives "".
std::string parentPath(const std::string& normRoot) {
  const auto slash = normRoot.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  // A Windows drive root keeps its slash ("C:/").
  if (slash == 2 && normRoot.size() > 1 && normRoot[1] == ':') return normRoot.substr(0, 3);
  return normRoot.substr(0, slash);
}

}  // namespace

std::string noProjectWindowTitle(const std::string& locale) {
  static const std::map<std::string, std::string> titles = {
      {"de", "Vantle \u2014 Kein Projekt ge\u00f6ffnet"},
      {"es", "Vantle \u2014 Ning\u00fan proyecto abierto"},
      {"fr", "Vantle \u2014 Aucun projet ouvert"},
      {"ja", "Vantle \u2014 \u30d7\u30ed\u30b8\u30a7\u30af\u30c8\u672a\u9078\u629e"},
      {"ko", "Vantle \u2014 \uc5f4\ub9b0 \ud504\ub85c\uc81d\ud2b8 \uc5c6\uc74c"},
      {"zh", "Sorwick \u2014 \u672a\u6253\u5f00\u9879\u76ee"},
      {"zh-TW", "Sorwick \u2014 \u672a\u958b\u555f\u5c08\u6848"},
  };
  const auto it = titles.find(locale);
  // Locales are matched exactly, so "de-AT" or "en" get the default title.
  return it == titles.end() ? "Vantle \u2014 No Project Open" : it->second;
}

std::vector<WindowEntry> windowEntries(const std::vector<InstanceInfo>& live, int64_t selfPid,
                                       const std::string& locale) {
  // Keyed by lower-cased name, so "app" and "App" count as one name.
  std::map<std::string, int> nameCounts;
  for (const auto& info : live) {
    if (!info.rootPath.empty()) ++nameCounts[lowerCase(rootName(info.rootPath))];
  }
  std::vector<WindowEntry> out;
  out.reserve(live.size());
  for (const auto& info : live) {
    WindowEntry entry;
    entry.pid = info.pid;
    entry.rootPath = info.rootPath;
    entry.isCurrent = info.pid == selfPid;
    if (info.rootPath.empty()) {
      entry.title = noProjectWindowTitle(locale);
    } else {
      const std::string name = rootName(info.rootPath);
      entry.title = name;
      // For "/d/a/app" sharing its name the title becomes "app", the separator and "a"; a parent
      // name that is empty or "." adds nothing.
      if (nameCounts[lowerCase(name)] > 1) {
        const std::string parent = rootName(parentPath(info.rootPath));
        if (!parent.empty() && parent != ".") entry.title += kTitleSeparator + parent;
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

nlohmann::json windowEntriesJson(const std::vector<WindowEntry>& entries) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& e : entries) {
    list.push_back(
        {{"pid", e.pid}, {"title", e.title}, {"rootPath", e.rootPath}, {"isCurrent", e.isCurrent}});
  }
  return list;
}

}  // namespace vantle
