#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/instances/instance_registry.h"

namespace vantle {

/// One entry of the window menu.
struct WindowEntry {
  int64_t pid = 0;
  std::string title;
  std::string rootPath;
  bool isCurrent = false;
};

/// Title of a window without a project, in the answering window's interface language.
std::string noProjectWindowTitle(const std::string& locale);

/// Window entries for live instances in list order. A project's title is its folder name; names
/// shared (ignoring letter case) by several windows get " — " and the parent folder's name.
std::vector<WindowEntry> windowEntries(const std::vector<InstanceInfo>& live, int64_t selfPid,
                                       const std::string& locale);

nlohmann::json windowEntriesJson(const std::vector<WindowEntry>& entries);

}  // namespace vantle
