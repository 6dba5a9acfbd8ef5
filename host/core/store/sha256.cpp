/*
 * Computes SHA-256 through OpenSSL's EVP interface, either over bytes in memory or over a file
 * streamed in 64 KiB pieces. The digest is rendered as lower-case hex, the form isObjectHash
 * accepts, and every failure yields an empty string.
 */
#include "core/store/sha256.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>

namespace vantle {

namespace {

std::string hexDigest(const unsigned char* digest, unsigned int len) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(static_cast<size_t>(len) * 2, '0');
  for (unsigned int i = 0; i < len; ++i) {
    // High nibble first: byte 0x3c becomes "3c"; 32 digest bytes give 64 characters.
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  return out;
}

}  // namespace

std::string sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest cannot fail for SHA-256 short of an allocation failure; an empty digest then
  // names no object and matches no stored hash.
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1) return {};
  return hexDigest(digest, len);
}

std::string sha256FileHex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  char piece[64 * 1024];
  // A short last piece makes read fail but leaves gcount above zero, so it is still hashed: a
  // 100000-byte file goes in as 65536 bytes, then 34464.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    if (EVP_DigestUpdate(ctx.get(), piece, static_cast<size_t>(in.gcount())) != 1) return {};
  }
  // End of file stops the loop without setting bad, so only a read error gives an empty result.
  if (in.bad()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return {};
  return hexDigest(digest, len);
}

bool isObjectHash(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace vantle
