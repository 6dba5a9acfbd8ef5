#include "core/files/line_prefilter.h"

#include <re2/filtered_re2.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VANTLE_AVX2_SCAN 1
#endif

namespace vantle {
namespace {

using ByteSet = LinePrefilter::ByteSet;
using Literal = LinePrefilter::Literal;

// How often each byte occurs in source text, per 100,000 bytes (counted over C headers,
// JavaScript, TypeScript and Python): the scan stops on the rarest byte a match must hold.
constexpr std::array<uint16_t, 256> kByteFrequency = {
    0,     0,    0,    0,    0,    0,    0,    0,   0,    384,  2434, 0,   0,    5,    0,    0,
    0,     0,    0,    0,    0,    0,    0,    0,   0,    0,    0,    0,   0,    0,    0,    0,
    17760, 79,   689,  330,  51,   22,   117,  561, 1317, 1317, 867,  81,  1377, 305,  955,  556,
    556,   409,  298,  178,  130,  222,  112,  87,  109,  193,  565,  556, 95,   547,  140,  79,
    47,    624,  233,  692,  368,  1037, 302,  226, 138,  683,  47,   153, 640,  348,  729,  723,
    609,   36,   653,  1306, 836,  222,  136,  86,  238,  102,  32,   164, 168,  162,  12,   3093,
    216,   3130, 635,  2216, 1932, 6694, 1410, 885, 1186, 3511, 104,  673, 2162, 1165, 3787, 3297,
    1739,  94,   3521, 3753, 4801, 1477, 513,  387, 515,  789,  94,   283, 153,  283,  15,   0,
    7,     5,    5,    2,    2,    1,    2,    3,   2,    1,    1,    2,   2,    1,    1,    3,
    1,     2,    1,    1,    2,    1,    3,    1,   1,    2,    1,    1,   1,    1,    1,    6,
    1,     1,    1,    1,    1,    1,    1,    1,   1,    1,    1,    1,   1,    1,    1,    1,
    6,     2,    3,    2,    3,    6,    1,    2,   10,   3,    3,    3,   3,    6,    7,    3,
    0,     0,    1,    3,    1,    1,    0,    0,   0,    0,    0,    0,   0,    0,    3,    1,
    51,    20,   0,    0,    0,    0,    1,    2,   1,    1,    0,    0,   0,    0,    0,    0,
    5,     2,    8,    1,    1,    0,    1,    0,   0,    0,    0,    0,   0,    0,    0,    1,
    6,     0,    0,    0,    0,    0,    0,    0,   0,    0,    0,    0,   0,    0,    0,    0,
};

// A byte set more frequent than this (per 100,000 bytes) is not worth a scan of its own: most
// lines would stop it. A literal checked around each stop makes any byte of it worth scanning for.
constexpr unsigned kMaxUncheckedAnchorFrequency = 2000;
// How far the possible match range of a pattern is worked out; only its first byte is used.
constexpr int kMatchRangeBytes = 8;
// Only the start of a longer literal is checked around a stop (any part of a required literal is
// required too), so the work per byte stays bounded whatever the query's length.
constexpr size_t kMaxCheckedLiteralBytes = 32;

bool contains(const ByteSet& set, uint8_t b) {
  if (set.count == 0) return b >= set.lo && b <= set.hi;
  for (int i = 0; i < set.count; ++i) {
    if (set.bytes[i] == b) return true;
  }
  return false;
}

unsigned frequency(const ByteSet& set) {
  unsigned sum = 0;
  if (set.count == 0) {
    for (unsigned b = set.lo; b <= set.hi; ++b) sum += kByteFrequency[b];
    return sum;
  }
  // A set of several bytes costs a little more to scan for than its bytes' sum says.
  for (int i = 0; i < set.count; ++i) sum += kByteFrequency[set.bytes[i]] + 1;
  return sum + 20 * static_cast<unsigned>(set.count - 1);
}

#if defined(__SSE2__)
// A byte set tested on 16 bytes at once.
class SimdByteSet {
 public:
  explicit SimdByteSet(const ByteSet& set) : range_(set.count == 0) {
    const auto splat = [](uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); };
    if (range_) {
      a_ = splat(set.lo);
      b_ = splat(set.hi);
    } else {
      a_ = splat(set.bytes[0]);
      b_ = splat(set.bytes[set.count > 1 ? 1 : 0]);
      c_ = splat(set.bytes[set.count - 1]);
    }
  }
  // Bit i set: p[i] is in the set.
  unsigned match(const char* p) const {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i in;
    if (range_) {
      in = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(x, a_), x),
                         _mm_cmpeq_epi8(_mm_min_epu8(x, b_), x));
    } else {
      in = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, a_), _mm_cmpeq_epi8(x, b_)),
                        _mm_cmpeq_epi8(x, c_));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(in));
  }

 private:
  bool range_;
  __m128i a_, b_, c_ = _mm_setzero_si128();
};
#endif

// The first byte of [p, end) in the set, or end.
const char* findByte(const ByteSet& set, const char* p, const char* end) {
  if (set.count == 1) {
    const void* hit = std::memchr(p, set.bytes[0], static_cast<size_t>(end - p));
    return hit == nullptr ? end : static_cast<const char*>(hit);
  }
#if defined(__SSE2__)
  const SimdByteSet simd(set);
  for (; end - p >= 16; p += 16) {
    if (const unsigned bits = simd.match(p)) return p + __builtin_ctz(bits);
  }
#endif
  for (; p < end; ++p) {
    if (contains(set, static_cast<uint8_t>(*p))) return p;
  }
  return end;
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool literalAt(const Literal& lit, const char* at) {
  if (!lit.caseless) return std::memcmp(at, lit.text.data(), lit.text.size()) == 0;
  for (size_t i = 0; i < lit.text.size(); ++i) {
    if (lowerAscii(at[i]) != lit.text[i]) return false;
  }
  return true;
}

bool lineHolds(std::string_view line, const Literal& lit) {
  if (!lit.caseless) {
    return ::memmem(line.data(), line.size(), lit.text.data(), lit.text.size()) != nullptr;
  }
  if (lit.text.size() > line.size()) return false;
  for (size_t i = 0; i + lit.text.size() <= line.size(); ++i) {
    if (literalAt(lit, line.data() + i)) return true;
  }
  return false;
}

// How a character of a required literal may be written in the text: the literal comes
// case-folded, and any member of the character's case class may stand for it. RE2 is asked which
// bytes those members begin with, so the answer follows its own case tables.
struct FoldedChar {
  std::optional<ByteSet> lead;  // the first bytes of every member, when known and few
  bool asciiOnly = false;       // every member is one ASCII byte (the literal can be checked)
};

FoldedChar foldedChar(std::string_view ch) {
  RE2::Options options;
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  const RE2 probe(RE2::QuoteMeta(re2::StringPiece(ch.data(), ch.size())), options);
  std::string min, max;
  if (!probe.ok() || !probe.PossibleMatchRange(&min, &max, kMatchRangeBytes) || min.empty() ||
      max.empty()) {
    return {};
  }
  const auto lo = static_cast<uint8_t>(min[0]);
  const auto hi = static_cast<uint8_t>(max[0]);
  FoldedChar out;
  if (lo == hi) {
    out.lead = ByteSet{{lo, 0, 0}, 1, 0, 0};
  }
  if (hi < 0x80) {
    // Every member lies between min and max, so each is a single ASCII byte: try them all.
    ByteSet set;
    for (unsigned b = lo; b <= hi; ++b) {
      if (!RE2::FullMatch(std::string(1, static_cast<char>(b)), probe)) continue;
      // The check compares lower-cased ASCII with the literal's own character.
      if (set.count == 3 || lowerAscii(static_cast<char>(b)) != ch[0]) return {};
      set.bytes[set.count++] = static_cast<uint8_t>(b);
    }
    if (set.count == 0) return {};
    out.lead = set;
    out.asciiOnly = true;
  }
  return out;
}

// The prefilter atoms of the pattern that every match holds (RE2 hands them out folded to lower
// case). An atom is required when the pattern's filter fails with every other atom present.
std::vector<std::string> requiredAtoms(const RE2& re) {
  re2::FilteredRE2 filter;
  int id = 0;
  if (filter.Add(re.pattern(), re.options(), &id) != RE2::NoError) return {};
  std::vector<std::string> atoms;
  filter.Compile(&atoms);
  std::vector<std::string> required;
  std::vector<int> others;
  std::vector<int> passing;
  for (size_t i = 0; i < atoms.size(); ++i) {
    if (atoms[i].empty()) continue;
    others.clear();
    for (size_t j = 0; j < atoms.size(); ++j) {
      if (j != i) others.push_back(static_cast<int>(j));
    }
    passing.clear();
    filter.AllPotentials(others, &passing);
    if (passing.empty()) required.push_back(atoms[i]);
  }
  return required;
}

size_t charLength(std::string_view s, size_t at) {
  utf8proc_int32_t cp = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + at),
                                  static_cast<utf8proc_ssize_t>(s.size() - at), &cp);
  return n <= 0 ? 1 : static_cast<size_t>(n);
}

// \b and \B at a match's start depend on the character before it, which the possible match range
// (worked out for a match at the start of the text) does not see; any \b or \B rules the range out.
bool mayAssertWordBoundary(const std::string& pattern) {
  return pattern.find("\\b") != std::string::npos || pattern.find("\\B") != std::string::npos;
}

#if VANTLE_AVX2_SCAN
bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The pair scan of nextLiteral 32 bytes at once, on processors with AVX2: the literal's place, or
// nullptr with p moved to where a narrower scan goes on.
__attribute__((target("avx2"))) const char* scanPairAvx2(const ByteSet& a, size_t aOffset,
                                                         const ByteSet& b, size_t bOffset,
                                                         const Literal& lit, const char* end,
                                                         const char*& p) {
  const __m256i a0 = _mm256_set1_epi8(static_cast<char>(a.bytes[0]));
  const __m256i a1 = _mm256_set1_epi8(static_cast<char>(a.bytes[a.count > 1 ? 1 : 0]));
  const __m256i a2 = _mm256_set1_epi8(static_cast<char>(a.bytes[a.count - 1]));
  const __m256i b0 = _mm256_set1_epi8(static_cast<char>(b.bytes[0]));
  const __m256i b1 = _mm256_set1_epi8(static_cast<char>(b.bytes[b.count > 1 ? 1 : 0]));
  const __m256i b2 = _mm256_set1_epi8(static_cast<char>(b.bytes[b.count - 1]));
  const char* const last = end - lit.text.size();
  const size_t reach = std::max(aOffset, bOffset) + 32;
  for (; static_cast<size_t>(end - p) >= reach; p += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + aOffset));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + bOffset));
    const __m256i inA =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, a0), _mm256_cmpeq_epi8(x, a1)),
                        _mm256_cmpeq_epi8(x, a2));
    const __m256i inB =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(y, b0), _mm256_cmpeq_epi8(y, b1)),
                        _mm256_cmpeq_epi8(y, b2));
    auto bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(inA, inB)));
    for (; bits != 0; bits &= bits - 1) {
      const char* at = p + __builtin_ctz(bits);
      if (at <= last && literalAt(lit, at)) return at;
    }
  }
  return nullptr;
}
#endif

// A place in a literal worth scanning for: the bytes its character may begin with.
struct Stop {
  size_t offset;
  ByteSet bytes;
  unsigned freq;
};

}  // namespace

std::optional<LinePrefilter> LinePrefilter::forPattern(
    const RE2& re, std::optional<std::string_view> exactLiteral) {
  // Every literal with the places in it worth scanning for.
  std::vector<std::pair<Literal, std::vector<Stop>>> found;
  std::vector<bool> checked;
  if (exactLiteral) {
    if (exactLiteral->empty()) return std::nullopt;
    std::vector<Stop> stops;
    for (size_t i = 0; i < exactLiteral->size(); ++i) {
      const ByteSet set{{static_cast<uint8_t>((*exactLiteral)[i]), 0, 0}, 1, 0, 0};
      stops.push_back({i, set, frequency(set)});
    }
    found.emplace_back(Literal{std::string(*exactLiteral), false}, std::move(stops));
    checked.push_back(true);
  } else {
    std::map<std::string, FoldedChar, std::less<>> folded;
    for (const std::string& atom : requiredAtoms(re)) {
      // Each run of characters written in ASCII alone is a literal of its own that can be checked
      // (a character with a partner outside ASCII, as "k" or "s" have, may change the length).
      // The other characters can still be scanned for, unchecked, by their first bytes.
      Literal run{"", true};
      std::vector<Stop> runStops;
      const auto endRun = [&] {
        if (!run.text.empty()) {
          found.emplace_back(std::move(run), std::move(runStops));
          checked.push_back(true);
        }
        run = Literal{"", true};
        runStops.clear();
      };
      for (size_t at = 0; at < atom.size(); at += charLength(atom, at)) {
        const std::string ch = atom.substr(at, charLength(atom, at));
        auto it = folded.find(ch);
        if (it == folded.end()) it = folded.emplace(ch, foldedChar(ch)).first;
        const FoldedChar& fc = it->second;
        if (fc.asciiOnly) {
          runStops.push_back({run.text.size(), *fc.lead, frequency(*fc.lead)});
          run.text += ch;
          continue;
        }
        endRun();
        if (fc.lead) {
          found.emplace_back(Literal{ch, true},
                             std::vector<Stop>{{0, *fc.lead, frequency(*fc.lead)}});
          checked.push_back(false);
        }
      }
      endRun();
    }
  }

  LinePrefilter out;
  double best = 1e18;
  for (size_t i = 0; i < found.size(); ++i) {
    auto& [lit, stops] = found[i];
    if (lit.text.size() > kMaxCheckedLiteralBytes) {
      lit.text.resize(kMaxCheckedLiteralBytes);
      std::erase_if(stops, [](const Stop& x) { return x.offset >= kMaxCheckedLiteralBytes; });
    }
    if (checked[i]) out.literals_.push_back(lit);
    if (stops.empty()) continue;
    std::sort(stops.begin(), stops.end(),
              [](const Stop& x, const Stop& y) { return x.freq < y.freq; });
    // Two bytes of a checked literal both have to occur, at their distance: the estimate of how
    // often the scan stops multiplies their frequencies.
    const Stop& second = stops.size() > 1 ? stops[1] : stops[0];
    const double score = checked[i] ? stops[0].freq * (second.freq / 100000.0) : stops[0].freq;
    if (score >= best || (!checked[i] && score > kMaxUncheckedAnchorFrequency)) continue;
    best = score;
    out.first_ = stops[0].bytes;
    out.firstOffset_ = stops[0].offset;
    out.second_ = second.bytes;
    out.secondOffset_ = second.offset;
    out.literal_ = checked[i] ? static_cast<int>(out.literals_.size()) - 1 : -1;
  }
  if (best < 1e18) return out;

  // No literal: every match begins with a byte between the first bytes of the least and the
  // greatest possible match, which rules out most lines when the pattern needs, say, non-ASCII.
  std::string min, max;
  if (mayAssertWordBoundary(re.pattern()) || !re.PossibleMatchRange(&min, &max, kMatchRangeBytes) ||
      min.empty()) {
    return std::nullopt;
  }
  ByteSet range;
  range.lo = static_cast<uint8_t>(min[0]);
  range.hi = max.empty() ? 0xFF : static_cast<uint8_t>(max[0]);
  if (frequency(range) > kMaxUncheckedAnchorFrequency) return std::nullopt;
  out.first_ = range;
  out.literal_ = -1;
  return out;
}

const char* LinePrefilter::nextLiteral(const char* from, const char* end) const {
  const Literal& lit = literals_[static_cast<size_t>(literal_)];
  if (static_cast<size_t>(end - from) < lit.text.size()) return end;
  const char* const last = end - lit.text.size();  // the last place the literal fits
  const char* p = from;
#if VANTLE_AVX2_SCAN
  // A pair scan only ever looks for byte sets, never ranges.
  if (hasAvx2()) {
    if (const char* at = scanPairAvx2(first_, firstOffset_, second_, secondOffset_, lit, end, p)) {
      return at;
    }
  }
#endif
#if defined(__SSE2__)
  const SimdByteSet first(first_);
  const SimdByteSet second(second_);
  const size_t reach = std::max(firstOffset_, secondOffset_) + 16;
  for (; static_cast<size_t>(end - p) >= reach; p += 16) {
    unsigned bits = first.match(p + firstOffset_) & second.match(p + secondOffset_);
    for (; bits != 0; bits &= bits - 1) {
      const char* at = p + __builtin_ctz(bits);
      if (at <= last && literalAt(lit, at)) return at;
    }
  }
#endif
  for (; p <= last; ++p) {
    if (contains(first_, static_cast<uint8_t>(p[firstOffset_])) &&
        contains(second_, static_cast<uint8_t>(p[secondOffset_])) && literalAt(lit, p)) {
      return p;
    }
  }
  return end;
}

const char* LinePrefilter::nextCandidate(const char* from, const char* end) const {
  return literal_ >= 0 ? nextLiteral(from, end) : findByte(first_, from, end);
}

bool LinePrefilter::lineMayMatch(std::string_view line) const {
  for (const Literal& lit : literals_) {
    if (!lineHolds(line, lit)) return false;
  }
  return true;
}

}  // namespace vantle
