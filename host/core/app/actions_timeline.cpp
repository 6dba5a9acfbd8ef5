// Bridge actions of the timeline view: a file's recorded versions, a version's content, restoring
// a version and undoing that restore.
#include <sys/stat.h>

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

// The reply to a failed write: the system's message, or why the file was left alone.
std::string writeErrorText(const ReplaceError& error, const std::string& locale) {
  return error.notKept ? winErrMsg(locale, "cannotKeepContent") : error.ec.message();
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
  if (const auto error = writeProjectFileLocked(root, file, *content)) {
    app.sendCallback(req.id, false, errorPayload(writeErrorText(*error, resolveAppLocale())));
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
  // The file is written before the restore entry goes: should the write fail or be cut short,
  // the timeline still tells what the file held.
  const auto id = entries.back().find("id");
  const bool undoesNewest = id != entries.back().end() && id->is_string() && *id == entryId;
  const json& previous = undoesNewest ? entries[entries.size() - 2] : entries.back();
  const auto content = loadVerifiedSnapshotObject(root, stringField(previous, "hash"));
  if (!content) {
    app.sendCallback(req.id, false, errorPayload(winErrMsg(locale, "snapshotNotFound")));
    return;
  }
  if (const auto error = writeProjectFileLocked(root, file, *content)) {
    app.sendCallback(req.id, false, errorPayload(writeErrorText(*error, locale)));
    return;
  }
  // Writing in place may have kept the content first as a newer entry; read the list again.
  entries = readTimelineEntries(root, rp.rel);
  if (undoesNewest && !entries.empty()) {
    const auto newestId = entries.back().find("id");
    if (newestId != entries.back().end() && *newestId == entryId) {
      entries.pop_back();
      writeTimelineEntries(root, rp.rel, entries);
    }
  }
  const std::string osFile = toOSPath(normPath(file));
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
