/*
 * Installs a server from a pinned archive. curl downloads it into the cache, its SHA-256 is
 * checked against the catalogue's digest, the entry's tool unpacks it, and the listed files get
 * execute bits. Each stage has its own DownloadResult, and the archive is deleted on every path
 * after the download starts. onStart runs only once curl and the unpacker are both found, so
 * callers report "installing" only for attempts that really begin.
 */
#include "core/lsp/verified_download.h"

#include <sys/stat.h>

#include <filesystem>

#include "core/common/paths.h"
#include "core/lsp/tool_environment.h"
#include "core/store/sha256.h"

namespace vantle {
namespace {

constexpr std::string_view kCurl = "curl";

// Adds execute permission for owner, group and others and keeps the other mode bits; anything that
// is not a regular file is left alone.
void makeExecutable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    ::chmod(path.c_str(), st.st_mode | S_IXUSR | S_IXGRP | S_IXOTH);
  }
}

}  // namespace

DownloadResult installVerifiedDownload(const LspDownload& d, const std::string& cacheDir,
                                       const std::vector<std::string>& env,
                                       const std::string& searchPath, const LspInstallTools& tools,
                                       const std::function<void()>& onStart) {
  // Unverifiable code is never fetched: without a pinned digest there is no download at all.
  if (!isObjectHash(d.sha256) || d.file.empty() || d.dest.empty()) {
    return DownloadResult::NotAttempted;
  }
  const std::string curl = findWinExecutable(kCurl, searchPath);
  const std::string unpacker = findWinExecutable(d.extractTool, searchPath);
  // A missing tool returns before onStart, so no status is reported for an attempt that never
  // began.
  if (curl.empty() || unpacker.empty()) return DownloadResult::NotAttempted;

  onStart();
  // An empty cancellation check is replaced by one that never cancels, so run can always call it.
  const std::function<bool()> cancelled =
      tools.cancelled ? tools.cancelled : std::function<bool()>([] { return false; });
  const std::string package = joinPath(cacheDir, d.file);
  std::error_code ec;
  // Errors are gathered in ec and ignored; a folder that could not be made shows up as curl
  // failing to write.
  std::filesystem::create_directories(cacheDir, ec);
  const auto removePackage = [&] { std::filesystem::remove(package, ec); };

  // "-f" makes an HTTP error fail the run, "--max-time" limits curl itself, and downloadTimeout
  // limits the process from outside.
  const bool fetched = tools.run(
      curl, {"-fsSL", "--max-time", std::to_string(d.curlMaxTimeSec), d.url, "-o", package}, env,
      d.downloadTimeout, cancelled);
  if (!fetched) {
    removePackage();
    return DownloadResult::DownloadFailed;
  }
  // A mismatched archive is deleted before anything is unpacked, so no unverified content stays in
  // the cache.
  if (sha256FileHex(package) != d.sha256) {
    removePackage();
    return DownloadResult::DigestMismatch;
  }
  const std::string dest = joinPath(cacheDir, d.dest);
  std::filesystem::create_directories(dest, ec);
  std::vector<std::string> args;
  for (const std::string& a : d.extractArgs) {
    // Both placeholders are filled in each argument, for example "{file}" becomes the archive's
    // path in the cache and "{dest}" becomes the destination folder.
    args.push_back(fillPlaceholder(fillPlaceholder(a, "{file}", package), "{dest}", dest));
  }
  const bool unpacked = tools.run(unpacker, args, env, d.extractTimeout, cancelled);
  // The archive is removed whether or not unpacking succeeded.
  removePackage();
  if (!unpacked) return DownloadResult::ExtractFailed;
  // Archives made on other systems do not always carry the executable bit.
  for (const std::string& exe : d.executables) makeExecutable(joinPath(dest, exe));
  return DownloadResult::Installed;
}

}  // namespace vantle
