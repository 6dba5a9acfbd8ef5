/*
 * Makes random hex tokens from OpenSSL's RAND_bytes and compares tokens with CRYPTO_memcmp.
 */
#include "core/common/random_token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace vantle {

namespace {
constexpr int kTokenBytes = 16;
}

std::string randomHexToken() {
  unsigned char bytes[kTokenBytes];
  if (RAND_bytes(bytes, kTokenBytes) != 1) return "";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(kTokenBytes * 2);
  for (unsigned char b : bytes) {
    // The high nibble comes first, so byte 0xA7 gives "a7".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

bool tokensEqual(std::string_view expected, std::string_view presented) {
  // Unequal lengths and an empty expected token fail at once, and equal lengths compare in
  // constant time.
  if (expected.empty() || expected.size() != presented.size()) return false;
  return CRYPTO_memcmp(expected.data(), presented.data(), expected.size()) == 0;
}

}  // namespace vantle
