/*
 * Tests the tour store against real temporary project folders. sanitizeTourId runs over a table of
 * ASCII, Unicode and broken UTF-8 inputs. saveTourFile is checked for its exact text, file mode,
 * replacement and naming, and for refusing empty and relative roots. listTours is checked for its
 * ordering and filtering, including documents nested too deep to copy or write.
 */
#include "core/store/tours.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/common/clock.h"
#include "core/store/viewer_store.h"
#include "testing/temp_dir.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::slurp;
using testing::TempDir;

// Sorted because directory iteration order is unspecified; directory_iterator throws when the
// tours folder does not exist.
std::vector<std::string> tourFiles(const std::string& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root + "/.viewer/tours")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SanitizeTourIdTest, KeepsLettersDigitsUnderscoreAndHyphen) {
  // In "../../etc" each dot and slash becomes "_", so six underscores precede "etc" and the name
  // cannot leave the folder.
  struct Case {
    std::string raw, want;
  } cases[] = {
      {"tour_1718000000000_k3j9x", "tour_1718000000000_k3j9x"},
      {" a b ", "_a_b_"},
      {" x/y ", "_x_y_"},
      {"../../etc", "______etc"},
      {"代码导读-2", "代码导读-2"},
      {"Ünïcødé٣", "Ünïcødé٣"},  // letters and an Arabic-Indic digit stay
      {"a\xff"
       "b",
       "a_b"},  // a byte that is not UTF-8
      {"a\xe4\xbd"
       "b",
       "a__b"},  // a cut sequence: one "_" per byte
      {"tab\there", "tab_here"},
      {"e\xcc\x81", "e_"},  // a combining mark is no letter
  };
  // Streaming the raw input names the failing case in the message.
  for (const auto& c : cases) EXPECT_EQ(sanitizeTourId(c.raw), c.want) << c.raw;
}

TEST(SaveTourFileTest, WritesTheWholeDocumentSortedWithTwoSpaceIndent) {
  TempDir dir;
  const json tour = json::parse(R"({"title":"T","steps":[{"tone":"explain","file":"a.ts",
      "startLine":1,"endLine":2,"explanation":"e","extra":{"z":1,"a":2}}],"id":"tour_1_ab",
      "createdAt":1.0,"unknown":true})");
  EXPECT_TRUE(saveTourFile(dir.path(), tour));
  const std::string text = slurp(dir / ".viewer/tours/tour_1_ab.json");
  // Equality with dump(2) shows that the whole document, unknown keys included, is written
  // unchanged with keys in ascending order.
  EXPECT_EQ(text, tour.dump(2));
  EXPECT_EQ(text.find("{\n  \"createdAt\": 1.0,\n  \"id\": \"tour_1_ab\",\n  \"steps\": [\n"), 0u);
  // "extra" sits four levels deep (document, steps array, step, extra), so its keys are indented
  // by eight spaces.
  EXPECT_NE(text.find("\"extra\": {\n        \"a\": 2,\n        \"z\": 1\n      }"),
            std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((dir / ".viewer/tours/tour_1_ab.json").c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The same tour again replaces the file.
  EXPECT_TRUE(saveTourFile(dir.path(), tour));
  // Still a single file after the second save, so the first file was replaced rather than joined
  // by a new one.
  EXPECT_EQ(tourFiles(dir.path()), std::vector<std::string>{"tour_1_ab.json"});
}

TEST(SaveTourFileTest, NamesFilesBySanitisedIdOrSavingTime) {
  TempDir dir;
  EXPECT_TRUE(saveTourFile(dir.path(), {{"id", " x/y "}, {"steps", json::array()}}));
  EXPECT_TRUE(saveTourFile(dir.path(), {{"id", "导读"}, {"steps", json::array()}}));
  // Byte order puts "_" (0x5F) before the first UTF-8 byte of the Chinese name, which is at least
  // 0xE0.
  EXPECT_EQ(tourFiles(dir.path()), (std::vector<std::string>{"_x_y_.json", "导读.json"}));

  // Without a usable id the file is named by the saving time; the document keeps no id.
  for (const json& id : {json(), json(7), json("  ")}) {
    TempDir other;
    json tour = {{"steps", json::array()}};
    if (!id.is_null()) tour["id"] = id;
    // The clock is read before and after the save, so the number in the file name must lie between
    // the two readings.
    const int64_t before = currentTimeMs();
    EXPECT_TRUE(saveTourFile(other.path(), tour));
    const int64_t after = currentTimeMs();
    const auto names = tourFiles(other.path());
    ASSERT_EQ(names.size(), 1u);
    ASSERT_EQ(names[0].rfind("tour_", 0), 0u) << names[0];
    // Five characters of "tour_" and five of ".json" are stripped: "tour_1718000000000.json"
    // yields 1718000000000.
    const int64_t ms = std::stoll(names[0].substr(5, names[0].size() - 10));
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
    // The stored document equals the input, so the generated id was used for the name only.
    EXPECT_EQ(json::parse(slurp(other / (".viewer/tours/" + names[0]))), tour);
  }
}

TEST(SaveTourFileTest, RefusesAMissingProjectRoot) {
  TempDir dir;
  const std::string cwd = fs::current_path();
  // Working from the temporary folder means a wrongly accepted empty or relative root would leave
  // ".viewer" or "rel" there for the checks below.
  fs::current_path(dir.path());
  EXPECT_FALSE(saveTourFile("", {{"id", "t"}, {"steps", json::array()}}));
  EXPECT_FALSE(saveTourFile("rel", {{"id", "t"}, {"steps", json::array()}}));
  // EXPECT failures do not abort, so the working folder is always restored for later tests.
  fs::current_path(cwd);
  EXPECT_FALSE(fs::exists(dir / ".viewer"));
  EXPECT_FALSE(fs::exists(dir / "rel"));
  EXPECT_TRUE(listTours("").empty());
}

TEST(ListToursTest, ListsNewestFirstAndSkipsWhatIsNoTour) {
  TempDir dir;
  // Without a tours folder opendir fails and the list is empty.
  EXPECT_TRUE(listTours(dir.path()).empty());  // no ".viewer" at all
  const auto tour = [](const std::string& id, const json& createdAt) {
    json t = {{"id", id}, {"steps", json::array({{{"file", "a"}}})}};
    if (!createdAt.is_null()) t["createdAt"] = createdAt;
    return t;
  };
  saveTourFile(dir.path(), tour("one", 1));
  saveTourFile(dir.path(), tour("three", 3));
  saveTourFile(dir.path(), tour("two", 2.9));  // cut to 2
  saveTourFile(dir.path(), tour("zero", nullptr));
  saveTourFile(dir.path(), tour("text", "9"));  // not a number: 0
  dir.write(".viewer/tours/notes.json", "[1, 2]");
  dir.write(".viewer/tours/nosteps.json", R"({"createdAt": 5})");
  dir.write(".viewer/tours/nullsteps.json", R"({"createdAt": 5, "steps": null})");
  dir.write(".viewer/tours/broken.json", R"({"createdAt": 5, "steps": [)");
  dir.write(".viewer/tours/other.JSON", R"({"createdAt": 5, "steps": []})");
  dir.write(".viewer/tours/readme.txt", R"({"createdAt": 5, "steps": []})");
  std::vector<std::string> ids;
  for (const json& t : listTours(dir.path())) ids.push_back(t["id"]);
  // Five survive: three, two, one, zero and text. The array, the missing or null steps, the
  // truncated JSON, the upper-case extension and the ".txt" file are all dropped.
  ASSERT_EQ(ids.size(), 5u);
  // "zero" and "text" both sort as 0 and tie, so only the first three have a fixed order to check.
  EXPECT_EQ((std::vector<std::string>{ids[0], ids[1], ids[2]}),
            (std::vector<std::string>{"three", "two", "one"}));
  // Index 1 is "two", sorted as 2 but returned with its stored 2.9.
  EXPECT_EQ(listTours(dir.path())[1]["createdAt"], 2.9);  // documents pass unchanged
}

// A crafted tour nested a hundred thousand levels deep is left out of the list and never stored:
// copying or writing it would recurse once per level and end the process.
TEST(ListToursTest, DeeplyNestedToursAreLeftOut) {
  TempDir dir;
  saveTourFile(dir.path(), {{"id", "fine"}, {"steps", json::array({{{"file", "a"}}})}});
  std::string nested;
  // Builds one hundred thousand nested objects of the form {"a":{"a":...1}}.
  for (int i = 0; i < 100000; ++i) nested += "{\"a\":";
  nested += '1';
  nested.append(100000, '}');
  dir.write(".viewer/tours/deep.json", R"({"id": "deep", "steps": [)" + nested + "]}");
  const auto tours = listTours(dir.path());
  // Only "fine" comes back, so the deep file was dropped rather than listed or fatal.
  ASSERT_EQ(tours.size(), 1u);
  EXPECT_EQ(tours[0]["id"], "fine");

  json built = {{"id", "built"}, {"steps", json::array({json::object()})}};
  json* level = &built["steps"][0];
  // The nesting is built by walking a pointer down, with no recursion; operator[] turns each null
  // level into an object.
  for (int i = 0; i < 100000; ++i) level = &(*level)["a"];
  *level = 1;
  // The save is refused before any file is written.
  EXPECT_FALSE(saveTourFile(dir.path(), built));
  EXPECT_FALSE(fs::exists(dir / ".viewer/tours/built.json"));
}

}  // namespace
}  // namespace vantle
