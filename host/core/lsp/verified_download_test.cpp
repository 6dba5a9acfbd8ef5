/*
 * Runs installVerifiedDownload from start to finish against a loopback HTTP server that hands out
 * a real gzip'd tar made with the real tar, and installs into a temporary cache. SetUp builds the
 * package, starts the server on a free port and fills an LspDownload whose pinned digest matches
 * the package. Each test then changes one thing (the bytes served, the URL, the digest or the
 * unpacker) and checks the result, how often onStart ran and what is left in the cache. TearDown
 * stops the server before it joins the listening thread.
 */
#include "core/lsp/verified_download.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <thread>

#include "core/lsp/server_links.h"
#include "core/lsp/tool_environment.h"
#include "core/server/listen_thread.h"
#include "core/store/sha256.h"
#include "testing/temp_dir.h"

// Declared so that install() can pass the test process's own environment to the installer.
extern char** environ;

namespace vantle {
namespace {

using testing::TempDir;

// Real curl and tar, as an installation runs them.
bool runToEnd(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, std::chrono::milliseconds timeout,
              const std::function<bool()>& cancelled) {
  // Uses the platform's own process runner, so the tests launch curl and tar the same way an
  // installation does; a test that must run nothing replaces tools.run.
  return platformLspInstallTools().run(program, args, env, timeout, cancelled);
}

/// A real loopback HTTP server handing out one package, and a cache to install into.
class VerifiedDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The package: a gzip'd tar holding bin/server, made with the real tar.
    TempDir src;
    src.write("bin/server", "#!/bin/sh\necho hi\n");
    const std::string archive = src / "pkg.tar.gz";
    // tar is looked up on a fixed search path, gets an empty environment and is never cancelled.
    ASSERT_TRUE(runToEnd(findWinExecutable("tar", "/usr/bin:/bin"),
                         {"-czf", archive, "-C", src.path(), "bin"}, {}, std::chrono::seconds(30),
                         [] { return false; }));
    package = testing::slurp(archive);
    server.Get("/pkg.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      // An empty served means the genuine package; a test fills served to hand out other bytes
      // under the same URL while d.sha256 still pins the genuine ones.
      res.set_content(served.empty() ? package : served, "application/gzip");
    });
    // The port is bound before the URL is built, so d.url names the port actually in use.
    port = server.bind_to_any_port("127.0.0.1");
    thread = listenInThread(server);

    d.url = "http://127.0.0.1:" + std::to_string(port) + "/pkg.tar.gz";
    // Pins the digest of the untouched package, so downloading exactly those bytes passes the
    // comparison.
    d.sha256 = sha256Hex(package);
    // The package is saved under this name in the cache; the success test expects only "srv" to
    // remain, so this file must be gone afterwards.
    d.file = "pkg-bundle.tar.gz";
    d.curlMaxTimeSec = 20;
    d.downloadTimeout = std::chrono::seconds(30);
    d.dest = "srv";
    d.extractTool = "tar";
    d.extractArgs = {"-xzf", "{file}", "-C", "{dest}"};
    d.extractTimeout = std::chrono::seconds(30);
    // The success test checks that this file is executable after unpacking.
    d.executables = {"bin/server"};
    tools.run = runToEnd;
  }
  void TearDown() override {
    // The server is stopped first; otherwise the listening thread would not return and the join
    // would block.
    server.stop();
    if (thread.joinable()) thread.join();
  }

  DownloadResult install() {
    starts = 0;
    std::vector<std::string> env;
    // Copies every entry of environ, up to its terminating null, into env.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return installVerifiedDownload(d, cache.path(), env, "/usr/bin:/bin", tools,
                                   [this] { ++starts; });
  }

  std::vector<std::string> cacheEntries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(cache.path())) {
      out.push_back(e.path().filename().string());
    }
    return out;
  }

  TempDir cache;
  std::string package;
  std::string served;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  LspDownload d;
  LspInstallTools tools;
  int starts = 0;
};

TEST_F(VerifiedDownloadTest, PinnedPackageIsUnpackedAndRemoved) {
  EXPECT_EQ(install(), DownloadResult::Installed);
  EXPECT_EQ(starts, 1);
  const std::string exe = cache / "srv/bin/server";
  EXPECT_EQ(testing::slurp(exe), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(::access(exe.c_str(), X_OK), 0);
  EXPECT_EQ(cacheEntries(), std::vector<std::string>{"srv"});
}

TEST_F(VerifiedDownloadTest, TamperedPackageIsRefusedAndNothingKept) {
  served = package;
  // XOR with 0x20 flips one bit of the middle byte, so 'a' (0x61) would become 'A' (0x41). The
  // size stays the same, so only the digest comparison can catch it; starts being 1 shows the
  // download did run.
  served[served.size() / 2] ^= 0x20;
  EXPECT_EQ(install(), DownloadResult::DigestMismatch);
  EXPECT_EQ(starts, 1);
  // Neither the package file nor the "srv" folder is left behind.
  EXPECT_TRUE(cacheEntries().empty());
}

TEST_F(VerifiedDownloadTest, FailedDownloadKeepsNothing) {
  // No handler exists for this path, so the loopback server answers 404 and curl's download counts
  // as failed.
  d.url = "http://127.0.0.1:" + std::to_string(port) + "/missing.tar.gz";
  EXPECT_EQ(install(), DownloadResult::DownloadFailed);
  EXPECT_TRUE(cacheEntries().empty());
}

TEST_F(VerifiedDownloadTest, WithoutAPinnedDigestNothingIsFetched) {
  int runs = 0;
  tools.run = [&](const std::string&, const std::vector<std::string>&,
                  const std::vector<std::string>&, std::chrono::milliseconds,
                  const std::function<bool()>&) {
    ++runs;
    return true;
  };
  // An empty digest, a non-hex word and 64 upper-case hex characters are all refused as pins; the
  // last has the full length, so length alone does not make a valid pin.
  for (const std::string& digest : std::vector<std::string>{"", "nope", std::string(64, 'A')}) {
    d.sha256 = digest;
    EXPECT_EQ(install(), DownloadResult::NotAttempted) << digest;
  }
  d.sha256 = sha256Hex(package);
  // A valid pin with an unpacker that cannot be found also stops before anything runs.
  d.extractTool = "no-such-unpacker";
  EXPECT_EQ(install(), DownloadResult::NotAttempted);
  // The counting runner proves curl never started, and starts being 0 proves onStart never fired.
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(starts, 0);
}

}  // namespace
}  // namespace vantle
