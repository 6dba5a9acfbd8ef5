#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

/// IMF-fixdate, as in "Sun, 06 Nov 1994 08:49:37 GMT". Independent of the process locale.
std::string formatHttpDate(std::time_t t);

/// Reads the three date forms HTTP allows (IMF-fixdate, RFC 850, asctime); nothing otherwise.
std::optional<std::time_t> parseHttpDate(std::string_view text);

}  // namespace vantle
