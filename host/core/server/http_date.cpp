/*
 * Formats and parses the dates HTTP headers carry, as UTC seconds since the epoch, with fixed
 * English day and month names so the process locale plays no part. Parsing tries three fixed
 * patterns in turn; each must consume the whole text, and the parts found then pass one range
 * check before timegm turns them into a time.
 */
#include "core/server/http_date.h"

#include <cstdio>
#include <cstring>

namespace vantle {
namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Exact, case-sensitive match against the English abbreviations; -1 for any other name, which
// toTime then rejects through month < 0.
int monthIndex(const char* name) {
  for (int i = 0; i < 12; ++i) {
    if (std::strcmp(name, kMonths[i]) == 0) return i;
  }
  return -1;
}

std::optional<std::time_t> toTime(int year, int month, int day, int h, int m, int s) {
  // Seconds up to 60 allow a leap second; a year before 1970 is refused.
  if (month < 0 || day < 1 || day > 31 || h > 23 || m > 59 || s > 60 || year < 1970) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // timegm reads the fields as UTC, unlike mktime, which would apply the local time zone.
  return timegm(&tm);
}

}  // namespace

std::string formatHttpDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // The % 7 and % 12 keep both table indexes in range whatever gmtime_r left in the fields.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7],
                tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<std::time_t> parseHttpDate(std::string_view text) {
  const std::string s(text);
  char wday[16] = {0}, mon[4] = {0};
  int day = 0, year = 0, h = 0, m = 0, sec = 0, used = 0;
  // Sun, 06 Nov 1994 08:49:37 GMT
  if (std::sscanf(s.c_str(), "%3[A-Za-z], %2d %3s %4d %2d:%2d:%2d GMT%n", wday, &day, mon, &year,
                  &h, &m, &sec, &used) == 7 &&
      static_cast<size_t>(used) == s.size()) {
    return toTime(year, monthIndex(mon), day, h, m, sec);
  }
  // Sunday, 06-Nov-94 08:49:37 GMT
  used = 0;
  if (std::sscanf(s.c_str(), "%15[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d GMT%n", wday, &day, mon, &year,
                  &h, &m, &sec, &used) == 7 &&
      static_cast<size_t>(used) == s.size()) {
    // Two-digit years pivot at 70: "06-Nov-94" gives 1994 and "06-Nov-30" gives 2030.
    return toTime(year < 70 ? 2000 + year : 1900 + year, monthIndex(mon), day, h, m, sec);
  }
  // Sun Nov  6 08:49:37 1994
  used = 0;
  if (std::sscanf(s.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", wday, mon, &day, &h, &m, &sec, &year,
                  &used) == 7 &&
      static_cast<size_t>(used) == s.size()) {
    return toTime(year, monthIndex(mon), day, h, m, sec);
  }
  return std::nullopt;
}

}  // namespace vantle
