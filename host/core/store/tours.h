#pragma once

// Stored tours: one file per tour in ".viewer/tours", the whole document as received.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

/// The file name stem of a tour id: Unicode letters, Unicode decimal digits, "_" and "-" stay;
/// every other code point, and every byte that is not valid UTF-8, becomes "_". Not trimmed.
std::string sanitizeTourId(std::string_view rawId);

/// Stores the tour as "<sanitised id>.json" (keys ascending, two-space indentation, mode 0644),
/// replacing a file of that name; a missing or blank id becomes "tour_<now ms>" for the file name
/// only. Returns false when nothing was written: no project root (an empty or relative root
/// would write into the working folder), a tour nested deeper than kMaxJsonDepth, or a write
/// failure. Callers carry on either way.
bool saveTourFile(const std::string& rootPath, const nlohmann::json& tour);

/// Stored tours, newest "createdAt" first (missing or non-numeric counts as 0, fractions cut;
/// ties by file name). Unreadable files, non-objects, documents nested deeper than
/// kMaxJsonDepth and documents without "steps" (or with a null one) are left out. Empty when
/// there is no tours folder.
std::vector<nlohmann::json> listTours(const std::string& rootPath);

}  // namespace vantle
