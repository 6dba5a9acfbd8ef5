#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

/// Finds the lines that may hold a match of a search pattern without running the pattern: a byte
/// scan to the next place where a literal that every match holds occurs (or, failing one, a byte
/// that every match begins with). A line it passes over cannot hold a match; a line it offers
/// still has to be matched. What every match holds is learned from RE2 itself (its prefilter
/// atoms, its possible match range and its case classes), not by parsing the pattern again.
class LinePrefilter {
 public:
  /// What matches of `re` require. `exactLiteral` is the pattern's own text when the pattern
  /// matches exactly that text, case-sensitively. Nullopt when nothing selective is known.
  static std::optional<LinePrefilter> forPattern(const RE2& re,
                                                 std::optional<std::string_view> exactLiteral);

  /// The first position in [from, end) that may lie on a matching line, or end: where a required
  /// literal starts, or a byte that every match holds.
  const char* nextCandidate(const char* from, const char* end) const;

  /// False when the line lacks a literal that every match holds.
  bool lineMayMatch(std::string_view line) const;

  /// A literal that every match holds: its exact bytes, or (caseless) lower-case ASCII that may
  /// stand in either case, each character with no case partner outside ASCII.
  struct Literal {
    std::string text;
    bool caseless = false;
  };
  /// One of up to three bytes, or (count 0) a byte in [lo, hi].
  struct ByteSet {
    uint8_t bytes[3] = {0, 0, 0};
    int count = 0;
    uint8_t lo = 0, hi = 0;
  };

 private:
  const char* nextLiteral(const char* from, const char* end) const;

  // With a checked literal, the scan looks for two of its bytes at once (the rarest two, at
  // their offsets in it) and checks the whole literal where both occur; without one, it stops
  // on every byte of first_.
  ByteSet first_;
  size_t firstOffset_ = 0;
  ByteSet second_;
  size_t secondOffset_ = 0;
  int literal_ = -1;               // index into literals_, or -1
  std::vector<Literal> literals_;  // every literal that lineMayMatch checks
};

}  // namespace vantle
