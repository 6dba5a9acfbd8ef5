/*
 * Tests drive the file actions through the bridge the way the page does: request() sends an action
 * with its params and returns the reply object, and failure() builds the expected failed reply.
 * The fixture runs in a French locale, so every localized refusal is compared in French, and each
 * test gets its own temporary project directory. Some tests bind that directory as the window's
 * root first, because readTree and timeline recording depend on a bound root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/app/viewer_win_app.h"
#include "core/common/tasks.h"
#include "testing/bridge_app_test.h"

namespace vantle {
namespace {

using json = nlohmann::json;
using testing::slurp;
using testing::TempDir;

// The French locale makes localized texts such as "Chemin invalide" show up in the replies.
class FileActionsTest : public testing::BridgeAppTest {
 protected:
  FileActionsTest() : BridgeAppTest("fr_FR.UTF-8") {}

  // Fresh temporary directory, used as the project or as a plain folder.
  TempDir proj;
};

TEST_F(FileActionsTest, ReadTreeUsesTheBoundProjectWithoutAPath) {
  // With no bound root and no path the listing is read from an empty path, which gives an empty
  // tree rather than a failure.
  EXPECT_EQ(request("readTree"), (json{{"ok", true}, {"data", {{"tree", json::array()}}}}));
  proj.write(".git/HEAD", "");
  proj.write("node_modules/x.js", "");
  proj.write("a.txt", "");
  app.bindRootInternal(proj.path());
  // .git is left out, while node_modules is listed without its children (childrenLoaded false).
  const json expected = {{"ok", true},
                         {"data",
                          {{"tree",
                            {{{"name", "node_modules"},
                              {"path", proj / "node_modules"},
                              {"kind", "directory"},
                              {"childrenLoaded", false}},
                             {{"name", "a.txt"}, {"path", proj / "a.txt"}, {"kind", "file"}}}}}}};
  EXPECT_EQ(request("readTree"), expected);
  // A path that is not a string falls back to the bound root, and a trailing "/./" still yields
  // the same paths.
  EXPECT_EQ(request("readTree", {{"path", 7}}), expected);
  EXPECT_EQ(request("readTree", {{"path", proj.path() + "/./"}}), expected);
}

TEST_F(FileActionsTest, ReadTreeInTheCompactFormOfThePage) {
  // Unbound, the compact form has an empty base and no entries.
  EXPECT_EQ(request("readTree", {{"compact", true}}),
            (json{{"ok", true}, {"data", {{"base", ""}, {"entries", json::array()}}}}));
  proj.write("node_modules/x.js", "");
  proj.write("src/a.txt", "");
  proj.write("b.txt", "");
  app.bindRootInternal(proj.path());
  // In the compact form a directory is an array of its name followed by its children, and a file
  // is a bare name; node_modules has no children listed.
  const json entries = json::parse(R"([["node_modules"], ["src", ["a.txt"]], "b.txt"])");
  EXPECT_EQ(request("readTree", {{"compact", true}}),
            (json{{"ok", true}, {"data", {{"base", proj.path()}, {"entries", entries}}}}));
  EXPECT_EQ(request("readTree", {{"path", proj.path() + "/./"}, {"compact", true}})["data"],
            (json{{"base", proj.path()}, {"entries", entries}}));
  // Anything but true asks for the full records.
  EXPECT_TRUE(request("readTree", {{"compact", 1}})["data"].contains("tree"));
}

TEST_F(FileActionsTest, ReadTreeSendsTheChangesSinceTheListingThePageHolds) {
  proj.write("src/a.txt", "");
  proj.write("b.txt", "");
  app.bindRootInternal(proj.path());
  // Since 0 means the page holds no listing: it gets the full entries with a new tag, and the
  // reply has no "since".
  const json first = request("readTree", {{"compact", true}, {"since", 0}})["data"];
  EXPECT_EQ(first["entries"], json::parse(R"([["src", ["a.txt"]], "b.txt"])"));
  EXPECT_FALSE(first.contains("since"));
  proj.write("c.txt", "");
  // Handing the first tag back returns only the change for the new c.txt, and the reply names the
  // tag it is based on.
  const json next = request("readTree", {{"compact", true}, {"since", first["tag"]}})["data"];
  EXPECT_EQ(next["since"], first["tag"]);
  EXPECT_EQ(next["entries"], json::parse(R"([2, "c.txt"])"));
  // A tag that is not a count, or without "compact": the forms asked for before.
  for (const json& since : {json(-1), json("1"), json(nullptr)}) {
    EXPECT_FALSE(
        request("readTree", {{"compact", true}, {"since", since}})["data"].contains("tag"));
  }
  // "since" alone, without "compact", gives the full records.
  EXPECT_TRUE(request("readTree", {{"since", 0}})["data"].contains("tree"));
}

TEST_F(FileActionsTest, ReadDirectory) {
  // readDirectory reaches one level deeper than readTree shows: pkg is loaded and only lib is left
  // unloaded.
  proj.write("node_modules/pkg/lib/a.js", "");
  EXPECT_EQ(request("readDirectory", {{"path", proj / "node_modules"}})["data"]["children"][0],
            (json{{"name", "pkg"},
                  {"path", proj / "node_modules/pkg"},
                  {"kind", "directory"},
                  {"childrenLoaded", true},
                  {"children",
                   {{{"name", "lib"},
                     {"path", proj / "node_modules/pkg/lib"},
                     {"kind", "directory"},
                     {"childrenLoaded", false}}}}}));
  // A number, an empty string and null all read as an empty path and fail with the localized "not
  // specified" text.
  for (const json& path : {json(5), json(""), json(nullptr)}) {
    EXPECT_EQ(request("readDirectory", {{"path", path}}), failure("Répertoire non spécifié"));
  }
  // A missing directory is not an error: the reply is ok with no children.
  EXPECT_EQ(request("readDirectory", {{"path", proj / "missing"}}),
            (json{{"ok", true}, {"data", {{"children", json::array()}}}}));
}

TEST_F(FileActionsTest, Searches) {
  proj.write("src/main.go", "package main\n\nfunc Main() {}\n");
  // The name search ignores case ("MAIN" finds main.go) and reports the path relative to the root.
  EXPECT_EQ(request("searchFiles", {{"root", proj.path()}, {"query", "MAIN"}}),
            (json{{"ok", true},
                  {"data",
                   {{"matches",
                     {{{"name", "main.go"},
                       {"path", proj / "src/main.go"},
                       {"relativePath", "src/main.go"},
                       {"kind", "file"}}}}}}}));
  // A query that is not a string, or one that is only blanks, finds nothing but still succeeds.
  EXPECT_EQ(request("searchFiles", {{"root", proj.path()}, {"query", 3}}),
            (json{{"ok", true}, {"data", {{"matches", json::array()}}}}));
  EXPECT_EQ(request("searchFiles", {{"root", proj.path()}, {"query", "  "}}),
            (json{{"ok", true}, {"data", {{"matches", json::array()}}}}));

  const json empty = {
      {"ok", true},
      {"data",
       {{"totalMatches", 0}, {"totalFiles", 0}, {"truncated", false}, {"files", json::array()}}}};
  // An empty root, the query "/(/" and a query that is not a string all give the empty result
  // instead of a failure.
  EXPECT_EQ(request("searchContent", {{"rootPath", ""}, {"query", "main"}}), empty);
  EXPECT_EQ(request("searchContent", {{"rootPath", proj.path()}, {"query", "/(/"}}), empty);
  EXPECT_EQ(request("searchContent", {{"rootPath", proj.path()}, {"query", json::array()}}), empty);
  const json found = request("searchContent", {{"rootPath", proj.path()}, {"query", "Main"}});
  EXPECT_EQ(found["data"]["totalMatches"], 1);
  // Column is counted from 1 and matchOffset from 0: "func " takes 5 bytes, so Main starts at
  // offset 5 and column 6.
  EXPECT_EQ(found["data"]["files"][0]["matches"][0], (json{{"line", 3},
                                                           {"column", 6},
                                                           {"lineText", "func Main() {}"},
                                                           {"matchOffset", 5},
                                                           {"matchLength", 4}}));
}

TEST_F(FileActionsTest, ReadFileAndRawText) {
  // The file has 8 bytes: "caf" is 3, é is 2, the space, 0xFF and "!" are 1 each.
  const std::string file = proj.write("notes.md", "caf\xC3\xA9 \xFF!");
  const json reply = request("readFile", {{"path", file}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["data"]["kind"], "markdown");
  EXPECT_EQ(reply["data"]["name"], "notes.md");
  EXPECT_EQ(reply["data"]["size"], 8);
  EXPECT_TRUE(reply["data"]["mtimeMs"].is_number_float());
  // Bytes that are not UTF-8 reach the page as U+FFFD.
  EXPECT_EQ(reply["data"]["content"], "caf\xC3\xA9 \xEF\xBF\xBD!");
  // Failures carry the system call, the path and the system text; a path of false reads as empty,
  // so the path in the message is empty.
  EXPECT_EQ(request("readFile", {{"path", proj / "none.md"}}),
            failure("stat " + (proj / "none.md") + ": No such file or directory"));
  EXPECT_EQ(request("readFile", {{"path", false}}), failure("stat : No such file or directory"));
  // readTextRaw replaces invalid bytes the same way, but its missing-file failure names open, not
  // stat.
  EXPECT_EQ(request("readTextRaw", {{"path", file}}),
            (json{{"ok", true}, {"data", {{"content", "caf\xC3\xA9 \xEF\xBF\xBD!"}}}}));
  EXPECT_EQ(request("readTextRaw", {{"path", proj / "none"}}),
            failure("open " + (proj / "none") + ": No such file or directory"));
}

// A NUL byte in a path would cut it short at the system call: the action would work on another
// file than the one it names and answer with the uncut path.
TEST_F(FileActionsTest, PathsWithANulByteAreRefused) {
  const std::string file = proj.write("a.txt", "A");
  proj.write("e", "E");
  // Explicit lengths keep the NUL inside the std::string, so it reaches the action whole.
  const std::string cut = proj / std::string("a.txt\0/../../etc/passwd", 24);
  const std::string evil("e\0vil.html", 10);
  const std::pair<const char*, json> requests[] = {
      {"readFile", {{"path", cut}}},
      {"readTextRaw", {{"path", cut}}},
      {"writeFile", {{"path", cut}, {"content", "x"}}},
      {"renameEntry", {{"oldPath", proj / "e"}, {"newName", evil}}},
      {"renameEntry", {{"oldPath", cut}, {"newName", "b.txt"}}},
      {"createEntry", {{"parentDir", proj.path()}, {"name", evil}}},
      {"deleteEntry", {{"path", cut}}},
      {"restoreTrashEntry", {{"trashPath", cut}, {"originalPath", proj / "x"}}},
      {"readDirectory", {{"path", cut}}},
      {"searchContent", {{"rootPath", cut}, {"query", "A"}}},
      {"getFileTimeline", {{"rootPath", proj.path()}, {"filePath", cut}}},
      {"openPath", {{"path", cut}}},
  };
  // Every action, including getFileTimeline and openPath, refuses these paths with the same
  // localized text.
  for (const auto& [action, params] : requests) {
    EXPECT_EQ(request(action, params), failure("Chemin invalide")) << action;
  }
  // Nothing was read into, written, renamed, created or moved: both files are unchanged and the
  // folder still holds exactly two entries.
  EXPECT_EQ(slurp(file), "A");
  EXPECT_EQ(slurp(proj / "e"), "E");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(proj.path()), {}), 2);
}

// Only regular files are read: a named pipe would block a task for ever and a link to a device
// like /dev/zero would be read without end.
TEST_F(FileActionsTest, PipesAndDevicesAreNotRead) {
  const std::string fifo = proj / "pipe.txt";
  // A real FIFO and a link to a device stand for the special files that must not be read.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string zero = proj / "zero.txt";
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& path : {fifo, zero}) {
    for (const char* action : {"readFile", "readTextRaw"}) {
      // Both actions refuse both special files with the read call's "Invalid argument".
      EXPECT_EQ(request(action, {{"path", path}}), failure("read " + path + ": Invalid argument"))
          << action << " " << path;
    }
  }
}

TEST_F(FileActionsTest, WriteFile) {
  const std::string file = proj / "a.txt";
  const json reply = request("writeFile", {{"path", file}, {"content", "héllo"}});
  EXPECT_EQ(reply["ok"], true);
  // Size is in bytes: é takes two, so "héllo" is 6.
  EXPECT_EQ(reply["data"]["size"], 6);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // mtimeMs is the file's modification time cut down to whole milliseconds.
  EXPECT_EQ(reply["data"]["mtimeMs"],
            static_cast<double>(st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000));
  EXPECT_EQ(slurp(file), "héllo");
  // A non-string content counts as empty.
  EXPECT_EQ(request("writeFile", {{"path", file}, {"content", 12}})["data"]["size"], 0);
  // writeFile does not create missing folders, unlike createEntry below, which made a/b for c.txt.
  EXPECT_EQ(request("writeFile", {{"path", proj / "no/dir.txt"}, {"content", "x"}}),
            failure("open " + (proj / "no/dir.txt") + ": No such file or directory"));
}

TEST_F(FileActionsTest, CreateRenameWithLocalizedRefusals) {
  EXPECT_EQ(request("createEntry", {{"parentDir", proj.path()}, {"name", "a/b/c.txt"}}),
            (json{{"ok", true}, {"data", {{"path", proj / "a/b/c.txt"}}}}));
  EXPECT_EQ(
      request("createEntry", {{"parentDir", proj.path()}, {"name", "lib"}, {"kind", "directory"}}),
      (json{{"ok", true}, {"data", {{"path", proj / "lib"}}}}));
  // Names with "." or ".." segments, or only blanks, are refused; a path with plain segments such
  // as a/b/c.txt is accepted.
  for (const char* name : {"../x", "./x", "a/../b", " "}) {
    EXPECT_EQ(request("createEntry", {{"parentDir", proj.path()}, {"name", name}}),
              failure("Nom invalide"))
        << name;
  }
  // A parentDir that is not a string reads as empty and is refused as an invalid name.
  EXPECT_EQ(request("createEntry", {{"parentDir", 1}, {"name", "x"}}), failure("Nom invalide"));
  EXPECT_EQ(request("createEntry", {{"parentDir", proj.path()}, {"name", "lib"}}),
            failure("Un élément portant ce nom existe déjà"));

  EXPECT_EQ(request("renameEntry", {{"oldPath", proj / "a/b/c.txt"}, {"newName", "d.txt"}}),
            (json{{"ok", true}, {"data", {{"newPath", proj / "a/b/d.txt"}}}}));
  EXPECT_EQ(request("renameEntry", {{"oldPath", proj / "a/b/d.txt"}, {"newName", "x|y"}}),
            failure("Nom invalide"));
  // Renaming a to lib collides with the folder created above.
  EXPECT_EQ(request("renameEntry", {{"oldPath", proj / "a"}, {"newName", "lib"}}),
            failure("Un élément portant ce nom existe déjà"));
}

TEST_F(FileActionsTest, DeleteAndRestoreWithTheAnsweredPaths) {
  proj.write("pkg/inner/a.txt", "A");
  // An empty path gets the localized PathEmpty text.
  EXPECT_EQ(request("deleteEntry", {{"path", ""}}), failure("Le chemin ne peut pas être vide"));
  const json deleted = request("deleteEntry", {{"path", proj / "pkg"}});
  ASSERT_EQ(deleted["ok"], true);
  EXPECT_EQ(deleted["data"]["originalPath"], proj / "pkg");
  const std::string trashPath = deleted["data"]["trashPath"];
  // The deleted folder lands in the trash under the test's home data folder, keeping its name and
  // contents.
  EXPECT_EQ(trashPath, home / "data/Trash/files/pkg");
  EXPECT_EQ(slurp(trashPath + "/inner/a.txt"), "A");
  EXPECT_EQ(slurp(proj / "pkg/inner/a.txt"), "");

  EXPECT_EQ(request("restoreTrashEntry", deleted["data"]),
            (json{{"ok", true}, {"data", {{"restored", true}}}}));
  EXPECT_EQ(slurp(proj / "pkg/inner/a.txt"), "A");
  // A second restore finds nothing in the trash and answers with the system text.
  const json again = request("restoreTrashEntry", deleted["data"]);
  EXPECT_EQ(again["ok"], false);
  EXPECT_NE(again["data"]["error"].get<std::string>().find("No such file or directory"),
            std::string::npos);
}

TEST_F(FileActionsTest, SavingAndCreatingInABoundProjectRecordTheTimeline) {
  app.bindRootInternal(proj.path());
  waitForIdleTasks();  // the baseline scan of the binding
  const std::string file = proj / "src/new.txt";
  auto sources = [&] {
    json out = json::array();
    const json reply = request("getFileTimeline", {{"rootPath", proj.path()}, {"filePath", file}});
    for (const auto& e : reply["data"]["entries"]) out.push_back(e["source"]);
    return out;
  };
  ASSERT_EQ(request("createEntry", {{"parentDir", proj.path()}, {"name", "src/new.txt"}})["ok"],
            true);
  // The first recorded entry of a newly created file is its "init".
  EXPECT_EQ(sources(), json::array({"init"}));
  ASSERT_EQ(request("writeFile", {{"path", file}, {"content", "one\ntwo\n"}})["ok"], true);
  ASSERT_EQ(request("writeFile", {{"path", file}, {"content", "one\ntwo\n"}})["ok"], true);
  // The first write adds "save"; the second, with the same content, adds no entry.
  EXPECT_EQ(sources(), json::array({"save", "init"}));  // newest first; same content adds nothing
}

}  // namespace
}  // namespace vantle
