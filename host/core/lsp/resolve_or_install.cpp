/*
 * Finds or installs the language server for a catalogue key and returns the command that launches
 * it. resolveOrInstall builds a Resolution fixed for the call, tries the entry's find steps in
 * catalogue order and returns the first non-empty command. If none matches and the entry has an
 * install recipe, it installs, refreshes the tool environment and searches once more. An empty
 * command means no server. Java commands built from a bundled jdtls folder get a per-project data
 * folder named by a hash of the root.
 */
#include "core/lsp/resolve_or_install.h"

#include <algorithm>
#include <filesystem>

#include "core/common/paths.h"
#include "core/lsp/lsp_cache.h"
#include "core/lsp/lsp_catalogue.h"
#include "core/lsp/tool_environment.h"
#include "core/lsp/verified_download.h"
#include "core/store/sha256.h"

namespace vantle {
namespace {

// A TCP result is two elements, this scheme and then the address, which separates a connection
// from a program to spawn.
constexpr std::string_view kTcpScheme = "tcp://";
constexpr size_t kJdtlsDataHashDigits = 12;
constexpr std::string_view kJdtlsLauncherPrefix = "org.eclipse.equinox.launcher_";
constexpr std::string_view kJdtlsLauncherSuffix = ".jar";
constexpr std::string_view kJdtlsConfigFolder = "config_linux";
constexpr std::string_view kJava = "java";

bool isFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The error_code overload swallows failures, so this never throws.
void createFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

/// Everything a resolution looks at, fixed at its start.
struct Resolution {
  // Held by reference, so the entry, root and tools must outlive the Resolution; that holds within
  // one resolveOrInstall call.
  const LspServerEntry& entry;
  const std::string& root;
  const LspInstallTools& tools;
  std::string cache;
  // Its search path is used by every Path and JdtlsBundle step and by install's tool checks.
  LspToolEnv env;
};

LspLaunchCommand withArgs(const Resolution& r, std::string program,
                          const std::vector<std::string>& args) {
  LspLaunchCommand cmd = {std::move(program)};
  for (const std::string& a : args) {
    // Only arguments naming {jdtlsData} call jdtlsDataDir, which also creates the folder.
    cmd.push_back(a.find("{jdtlsData}") == std::string::npos
                      ? a
                      : fillPlaceholder(a, "{jdtlsData}", jdtlsDataDir(r.cache, r.root)));
  }
  return cmd;
}

LspLaunchCommand tryStep(const Resolution& r, const LspFindStep& step) {
  switch (step.kind) {
    // A cache hit needs the target and every alsoNeeded file to be regular files under the cache
    // folder.
    case LspFindStep::Kind::Cache: {
      const std::string file = joinPath(r.cache, step.target);
      if (!isRegularFile(file)) return {};
      for (const std::string& other : step.alsoNeeded) {
        if (!isRegularFile(joinPath(r.cache, other))) return {};
      }
      return withArgs(r, file, step.args);
    }
    case LspFindStep::Kind::Project: {
      // With no project root there is nothing to search, so the step yields nothing.
      if (r.root.empty()) return {};
      const std::string file = joinPath(r.root, step.target);
      return isRegularFile(file) ? withArgs(r, file, step.args) : LspLaunchCommand{};
    }
    case LspFindStep::Kind::Path: {
      std::string exe = findWinExecutable(step.target, r.env.searchPath);
      return exe.empty() ? LspLaunchCommand{} : withArgs(r, std::move(exe), step.args);
    }
    case LspFindStep::Kind::Tcp:
      // Addresses are probed in order and the first that answers within probeTimeout wins; without
      // a probeTcp hook every TCP step yields nothing.
      for (const std::string& address : step.addresses) {
        if (r.tools.probeTcp && r.tools.probeTcp(address, step.probeTimeout)) {
          return {std::string(kTcpScheme), address};
        }
      }
      return {};
    case LspFindStep::Kind::JdtlsBundle: {
      // The bundled server needs java on the search path.
      const std::string java = findWinExecutable(kJava, r.env.searchPath);
      if (java.empty()) return {};
      return buildWinBundledJdtlsCommand(r.cache, step.target, r.root, java);
    }
  }
  return {};
}

LspLaunchCommand findServer(const Resolution& r) {
  // Steps are tried in catalogue order, so an earlier step takes precedence over later ones.
  for (const LspFindStep& step : r.entry.find) {
    LspLaunchCommand cmd = tryStep(r, step);
    if (!cmd.empty()) return cmd;
  }
  return {};
}

/// Runs the catalogue's installation. The statuses bracket every attempt, and only attempts; the
/// outcome is judged by looking for the server again, since some installers report failure
/// after doing enough, and others success without.
void install(const Resolution& r) {
  const LspInstall& in = *r.entry.install;
  // A missing prerequisite ends the attempt before anything is announced, so no status is sent.
  for (const std::string& tool : in.needs) {
    if (findWinExecutable(tool, r.env.searchPath).empty()) return;
  }
  const std::string& key = r.entry.key;
  bool announced = false;
  const auto announce = [&] {
    announced = true;
    if (r.tools.onStatus) r.tools.onStatus(key, "installing", r.entry.status);
  };
  if (in.download) {
    // announce is handed to the download, so the installing status is sent from there rather than
    // here.
    installVerifiedDownload(*in.download, r.cache, r.env.env, r.env.searchPath, r.tools, announce);
  } else {
    const std::string tool = findWinExecutable(in.tool, r.env.searchPath);
    if (tool.empty()) return;
    std::vector<std::string> args;
    for (const std::string& a : in.args) args.push_back(fillPlaceholder(a, "{cache}", r.cache));
    std::vector<std::string> extra;
    for (const auto& [name, value] : in.env) {
      extra.push_back(name + "=" + fillPlaceholder(value, "{cache}", r.cache));
    }
    announce();
    runHiddenInstall(r.tools, tool, args, extra, in.timeout);
  }
  // ready follows any announced attempt whatever its outcome; success is judged only by the later
  // search.
  if (announced && r.tools.onStatus) r.tools.onStatus(key, "ready", "");
}

}  // namespace

// The folder is jdtls-data/ under the cache, plus the first 12 hex digits of the SHA-256 of the
// normalised root, so each project keeps its own data. It is created on every call.
std::string jdtlsDataDir(const std::string& cacheDir, const std::string& normRoot) {
  const std::string dir = joinPath(
      cacheDir, "jdtls-data/" + sha256Hex(normPath(normRoot)).substr(0, kJdtlsDataHashDigits));
  createFolder(dir);
  return dir;
}

LspLaunchCommand buildWinBundledJdtlsCommand(const std::string& cacheDir,
                                             const std::string& serverFolder,
                                             const std::string& normRoot, const std::string& java) {
  std::string server = joinPath(cacheDir, serverFolder);
  // The nested extension/server folder is used only when it has a plugins folder.
  if (const std::string nested = joinPath(server, "extension/server");
      isFolder(joinPath(nested, "plugins"))) {
    server = nested;
  }
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(joinPath(server, "plugins"), ec), end;
       !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Sorting makes the choice repeatable: when several launcher jars exist, the first by name wins.
  std::sort(names.begin(), names.end());
  const auto launcher = std::find_if(names.begin(), names.end(), [](const std::string& n) {
    // The name must be longer than prefix and suffix together, so the prefix directly followed by
    // .jar does not count.
    return n.size() > kJdtlsLauncherPrefix.size() + kJdtlsLauncherSuffix.size() &&
           n.compare(0, kJdtlsLauncherPrefix.size(), kJdtlsLauncherPrefix) == 0 &&
           n.compare(n.size() - kJdtlsLauncherSuffix.size(), kJdtlsLauncherSuffix.size(),
                     kJdtlsLauncherSuffix) == 0;
  });
  // No launcher jar, including when plugins cannot be listed, means no command.
  if (launcher == names.end()) return {};
  return {java,
          "-Declipse.application=org.eclipse.jdt.ls.core.id1",
          "-Dosgi.bundles.defaultStartLevel=4",
          "-Declipse.product=org.eclipse.jdt.ls.core.product",
          "-Dlog.level=ERROR",
          "-Xmx1G",
          "--add-modules=ALL-SYSTEM",
          "--add-opens",
          "java.base/java.util=ALL-UNNAMED",
          "--add-opens",
          "java.base/java.lang=ALL-UNNAMED",
          "-jar",
          joinPath(server, "plugins/" + *launcher),
          "-configuration",
          joinPath(server, kJdtlsConfigFolder),
          "-data",
          jdtlsDataDir(cacheDir, normRoot)};
}

bool runHiddenInstall(const LspInstallTools& tools, const std::string& program,
                      const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv, std::chrono::milliseconds timeout) {
  // Without a run hook nothing can be installed.
  if (!tools.run) return false;
  std::vector<std::string> env = enrichedLspEnv().env;
  for (const std::string& entry : extraEnv) {
    // Each extra NAME=value first removes every inherited entry starting with NAME= and is then
    // added, so extra PATH=/x replaces the inherited PATH.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    env.push_back(entry);
  }
  const std::function<bool()> never = [] { return false; };
  // A missing cancelled hook becomes one that never cancels.
  return tools.run(program, args, env, timeout, tools.cancelled ? tools.cancelled : never);
}

LspLaunchCommand resolveOrInstall(const std::string& serverKey, const std::string& normRoot,
                                  const LspInstallTools& tools) {
  const LspServerEntry* entry = lspCatalogue().find(serverKey);
  // Unknown keys resolve to an empty command.
  if (!entry) return {};
  Resolution r{*entry, normRoot, tools, lspCacheDir(), enrichedLspEnv()};
  // The cache bin folder is made before any search or install.
  createFolder(joinPath(r.cache, "bin"));
  if (LspLaunchCommand cmd = findServer(r); !cmd.empty()) return cmd;
  // Without an install recipe, a server that was not found stays unavailable.
  if (!entry->install) return {};
  install(r);
  // Tools may have put the server somewhere the first search path did not name yet.
  r.env = enrichedLspEnv();
  return findServer(r);
}

}  // namespace vantle
