// Bridge actions of the timeline view: a file's recorded versions, a version's content, restoring
// a version and undoing that restore.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/app/action_table.h"
#include "core/app/bridge_params.h"
#include "core/app/viewer_win_app.h"
#include "core/common/app_data.h"
#include "core/common/clock.h"
#include "core/common/messages.h"
#include "core/common/paths.h"
#include "core/store/viewer_store.h"

namespace vantle {
namespace {

using json = nlohmann::json;

json newestFirst(const std::vector<json>& entries) {
  json list = json::array();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) list.push_back(*it);
  return list;
}

// Replaces the file's content in place, so its mode, owner and links stay as they are.
std::error_code writeWholeFile(const std::string& osPath, std::string_view data) {
  const int fd = ::open(osPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {errno, std::system_category()};
  std::error_code ec;
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = {errno, std::system_category()};
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && !ec) ec = {errno, std::system_category()};
  return ec;
}

double fileMtimeMs(const std::string& osPath) {
  struct stat st {};
  if (::stat(osPath.c_str(), &st) != 0) return 0;
  return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
         static_cast<double>(st.st_mtim.tv_nsec / 1000000);
}

json fileStatePayload(const std::string& osPath, const std::string& content,
                      const std::vector<json>& entries) {
  return {{"content", content},
          {"entries", newestFirst(entries)},
          {"mtimeMs", fileMtimeMs(osPath)},
          {"size", content.size()}};
}

void getFileTimeline(ViewerWinApp& app, const BridgeRequest& req) {
  const SnapshotResult res = recordFileSnapshot(stringField(req.params, "rootPath"),
                                                stringField(req.params, "filePath"), "init", "");
  app.sendCallback(req.id, true, {{"entries", newestFirst(res.entries)}});
}

void getSnapshotContent(ViewerWinApp& app, const BridgeRequest& req) {
  app.sendCallback(req.id, true,
                   {{"content", readSnapshotObject(stringField(req.params, "rootPath"),
                                                   stringField(req.params, "hash"))}});
}

void restoreFileSnapshot(ViewerWinApp& app, const BridgeRequest& req) {
  const std::string root = stringField(req.params, "rootPath");
  const std::string file = stringField(req.params, "filePath");
  const auto content = loadVerifiedSnapshotObject(root, stringField(req.params, "targetHash"));
  if (!content) {
    app.sendCallback(req.id, false,
                     errorPayload(winErrMsg(resolveAppLocale(), "snapshotNotFound")));
    return;
  }
  const std::string osFile = toOSPath(normPath(file));
  // The write and its recording are one step on the store: a watcher batch or another request
  // cannot slip in between.
  const StoreLock lock = lockViewerStore(root);
  if (const std::error_code ec = writeWholeFile(osFile, *content)) {
    app.sendCallback(req.id, false, errorPayload(ec.message()));
    return;
  }
  const SnapshotResult res = recordFileSnapshotLocked(
      root, file, "restore", stringField(req.params, "targetLabel"), currentTimeMs());
  app.sendCallback(req.id, true, fileStatePayload(osFile, *content, res.entries));
}

void undoRestoreSnapshot(ViewerWinApp& app, const BridgeRequest& req) {
  const std::string root = stringField(req.params, "rootPath");
  const std::string file = stringField(req.params, "filePath");
  const std::string entryId = stringField(req.params, "restoreEntryId");
  const RelativePath rp = relativeInRoot(root, file);
  const std::string locale = resolveAppLocale();
  if (!rp.inside) {
    app.sendCallback(req.id, false, errorPayload(winErrMsg(locale, "cannotUndo")));
    return;
  }
  const StoreLock lock = lockViewerStore(root);
  std::vector<json> entries = readTimelineEntries(root, rp.rel);
  if (entries.size() <= 1) {
    app.sendCallback(req.id, false, errorPayload(winErrMsg(locale, "cannotUndo")));
    return;
  }
  const auto id = entries.back().find("id");
  if (id != entries.back().end() && id->is_string() && *id == entryId) {
    entries.pop_back();
    writeTimelineEntries(root, rp.rel, entries);
  }
  const auto content = loadVerifiedSnapshotObject(root, stringField(entries.back(), "hash"));
  if (!content) {
    app.sendCallback(req.id, false, errorPayload(winErrMsg(locale, "snapshotNotFound")));
    return;
  }
  const std::string osFile = toOSPath(normPath(file));
  if (const std::error_code ec = writeWholeFile(osFile, *content)) {
    app.sendCallback(req.id, false, errorPayload(ec.message()));
    return;
  }
  app.sendCallback(req.id, true, fileStatePayload(osFile, *content, entries));
}

}  // namespace

void registerTimelineActions(ActionTable& table) {
  table["getFileTimeline"] = {RunOn::Task, nullptr, getFileTimeline};
  table["getSnapshotContent"] = {RunOn::Task, nullptr, getSnapshotContent};
  table["restoreFileSnapshot"] = {RunOn::Task, nullptr, restoreFileSnapshot};
  table["undoRestoreSnapshot"] = {RunOn::Task, nullptr, undoRestoreSnapshot};
}

}  // namespace vantle
