// Bridge actions of the project files: the tree, both searches, file payloads, editing and the
// trash. The work itself lives in core/files; these handlers only read params and shape replies.
#include <atomic>

#include "core/app/action_table.h"
#include "core/app/bridge_params.h"
#include "core/app/viewer_win_app.h"
#include "core/common/app_data.h"
#include "core/common/messages.h"
#include "core/common/paths.h"
#include "core/files/desktop_trash.h"
#include "core/files/file_edit.h"
#include "core/files/file_payload.h"
#include "core/files/project_tree.h"
#include "core/files/search.h"
#include "core/store/viewer_store.h"

namespace vantle {
namespace {

using json = nlohmann::json;

std::string editErrorText(const EditError& error) {
  switch (error.kind) {
    case EditError::Kind::InvalidName:
      return winErrMsg(resolveAppLocale(), "invalidName");
    case EditError::Kind::EntryExists:
      return winErrMsg(resolveAppLocale(), "entryExists");
    case EditError::Kind::PathEmpty:
      return winErrMsg(resolveAppLocale(), "pathEmpty");
    case EditError::Kind::InvalidPath:
      return winErrMsg(resolveAppLocale(), "invalidPath");
    case EditError::Kind::NotKept:
      return winErrMsg(resolveAppLocale(), "cannotKeepContent");
    case EditError::Kind::System:
      break;
  }
  return error.systemMessage;
}

void replyEditError(ViewerWinApp& app, const BridgeRequest& req, const EditError& error) {
  app.sendCallback(req.id, false, errorPayload(editErrorText(error)));
}

// The one place where saving and creating report a file they wrote, after writing it and before
// replying. The timeline records it here for the bound project with the source "save" (a new
// file's first entry becomes its "init").
void fileWritten(ViewerWinApp& app, const std::string& normFile) {
  const std::string root = app.getRootPath();
  if (root.empty()) return;
  recordFileSnapshot(root, normFile, "save", "");
}

// The compact listings sent with a tag, for the page to be sent only what changed since.
SentTrees& sentTrees() {
  static SentTrees sent;
  return sent;
}

// With "compact": true the page gets the listing without the repeated records and paths (see
// buildCompactTree): a project's tree is read again after every change on disk. With "since"
// (the tag of the listing the page holds, 0 for none) as well, it gets a tagged listing, written
// as the changes to that one while it is kept.
void readTree(ViewerWinApp& app, const BridgeRequest& req) {
  std::string path = stringField(req.params, "path");
  if (path.empty()) path = app.getRootPath();
  const auto since = numberField(req.params, "since");
  if (boolField(req.params, "compact") && since && *since >= 0 && *since < 0x1p53) {
    const auto tag = static_cast<uint64_t>(*since);
    app.sendEncodedCallback(
        req.id, true,
        compactTreeChangesPayload(path, kReadTreeMaxDepth,
                                  tag > 0 ? std::optional<uint64_t>(tag) : std::nullopt,
                                  sentTrees()));
    sentTrees().dropForgotten();
    return;
  }
  if (boolField(req.params, "compact")) {
    app.sendEncodedCallback(req.id, true,
                            compactTreePayload(buildCompactTree(path, 0, kReadTreeMaxDepth)));
    return;
  }
  app.sendCallback(req.id, true, {{"tree", buildTree(path, 0, kReadTreeMaxDepth)}});
}

void readDirectory(ViewerWinApp& app, const BridgeRequest& req) {
  const std::string path = stringField(req.params, "path");
  if (path.empty()) {
    app.sendCallback(req.id, false, errorPayload(winErrMsg(resolveAppLocale(), "dirNotSpecified")));
    return;
  }
  app.sendCallback(req.id, true, {{"children", buildTree(path, 0, kReadDirectoryMaxDepth)}});
}

void searchFilesAction(ViewerWinApp& app, const BridgeRequest& req) {
  const auto hits = searchFiles(stringField(req.params, "root"), stringField(req.params, "query"));
  app.sendCallback(req.id, true, {{"matches", fileHitsJson(hits)}});
}

// Each content search supersedes those still running: the page only shows the newest answer, so
// the older ones stop at their next file instead of keeping a core busy.
std::atomic<uint64_t> contentSearchGeneration{0};

void searchContent(ViewerWinApp& app, const BridgeRequest& req) {
  const uint64_t generation = ++contentSearchGeneration;
  const auto result =
      searchProjectContent(stringField(req.params, "rootPath"), stringField(req.params, "query"),
                           [generation] { return contentSearchGeneration.load() != generation; });
  app.sendCallback(req.id, true, contentSearchJson(result));
}

void readFile(ViewerWinApp& app, const BridgeRequest& req) {
  std::string error;
  // "headBytes" asks for the first lines only when the text is longer (see readFilePayload).
  const auto head = numberField(req.params, "headBytes");
  const uint64_t headBytes =
      head && *head >= 1 && *head <= static_cast<double>(kPayloadMaxTextBytes)
          ? static_cast<uint64_t>(*head)
          : 0;
  auto payload = readFilePayload(stringField(req.params, "path"), &error, headBytes);
  if (!payload) {
    app.sendCallback(req.id, false, errorPayload(error));
    return;
  }
  app.sendCallback(req.id, true, filePayloadJson(std::move(*payload)));
}

void readTextRawAction(ViewerWinApp& app, const BridgeRequest& req) {
  std::string error;
  auto content = readTextRaw(stringField(req.params, "path"), &error);
  if (!content) {
    app.sendCallback(req.id, false, errorPayload(error));
    return;
  }
  app.sendCallback(req.id, true, {{"content", std::move(*content)}});
}

void writeFile(ViewerWinApp& app, const BridgeRequest& req) {
  const std::string path = stringField(req.params, "path");
  // A file that can only be overwritten in place first has its current content kept in the
  // bound project's timeline; elsewhere there is nowhere to keep it.
  const std::string root = app.getRootPath();
  const auto keepCurrent = [&] {
    return !root.empty() && recordFileSnapshot(root, normPath(path), "external", "").current;
  };
  if (const auto error = writeFileContent(path, stringField(req.params, "content"), keepCurrent)) {
    replyEditError(app, req, *error);
    return;
  }
  fileWritten(app, normPath(path));
  const auto status = statFile(toOSPath(path));
  app.sendCallback(
      req.id, true,
      {{"mtimeMs", status ? status->mtimeMs : 0.0}, {"size", status ? status->size : 0}});
}

void createEntryAction(ViewerWinApp& app, const BridgeRequest& req) {
  const std::string kind = stringField(req.params, "kind");
  const EditResult result =
      createEntry(stringField(req.params, "parentDir"), stringField(req.params, "name"), kind);
  if (result.error) {
    replyEditError(app, req, *result.error);
    return;
  }
  if (kind != "directory") fileWritten(app, result.path);
  app.sendCallback(req.id, true, {{"path", result.path}});
}

void renameEntryAction(ViewerWinApp& app, const BridgeRequest& req) {
  const EditResult result =
      renameEntry(stringField(req.params, "oldPath"), stringField(req.params, "newName"));
  if (result.error) {
    replyEditError(app, req, *result.error);
    return;
  }
  app.sendCallback(req.id, true, {{"newPath", result.path}});
}

void deleteEntry(ViewerWinApp& app, const BridgeRequest& req) {
  const TrashResult result = moveToTrash(stringField(req.params, "path"));
  if (result.error) {
    replyEditError(app, req, *result.error);
    return;
  }
  app.sendCallback(req.id, true,
                   {{"trashPath", result.trashPath}, {"originalPath", result.originalPath}});
}

void restoreTrashEntryAction(ViewerWinApp& app, const BridgeRequest& req) {
  if (const auto error = restoreTrashEntry(stringField(req.params, "trashPath"),
                                           stringField(req.params, "originalPath"))) {
    replyEditError(app, req, *error);
    return;
  }
  app.sendCallback(req.id, true, {{"restored", true}});
}

}  // namespace

void registerFileActions(ActionTable& table) {
  table["readTree"] = {RunOn::Task, nullptr, readTree};
  table["readDirectory"] = {RunOn::Task, nullptr, readDirectory};
  table["searchFiles"] = {RunOn::Task, nullptr, searchFilesAction};
  table["searchContent"] = {RunOn::Task, nullptr, searchContent};
  table["readFile"] = {RunOn::Task, nullptr, readFile};
  table["readTextRaw"] = {RunOn::Task, nullptr, readTextRawAction};
  table["writeFile"] = {RunOn::Task, nullptr, writeFile};
  table["createEntry"] = {RunOn::Task, nullptr, createEntryAction};
  table["renameEntry"] = {RunOn::Task, nullptr, renameEntryAction};
  table["deleteEntry"] = {RunOn::Task, nullptr, deleteEntry};
  table["restoreTrashEntry"] = {RunOn::Task, nullptr, restoreTrashEntryAction};
}

}  // namespace vantle
