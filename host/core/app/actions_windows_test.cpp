/*
 * Exercises the window actions against instance records written under the fixture's home and
 * FakeWindow peers that record the HTTP requests they receive, covering the window list, cycling,
 * focus by process id and the onboarding info. A German locale is set so that the title of a
 * window without a project comes out localized. Results are read from the reply data, or from "no
 * reply" when an action sends no callback, and from the view's recorded actions.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/app/action_table.h"
#include "core/app/viewer_win_app.h"
#include "core/common/tasks.h"
#include "core/instances/instance_registry.h"
#include "testing/bridge_app_test.h"
#include "testing/fake_window.h"

namespace vantle {
namespace {

using testing::FakeWindow;

class WindowActionsTest : public testing::BridgeAppTest {
 protected:
  // The locale feeds the title of a window with no project, which is expected in German below.
  WindowActionsTest() : BridgeAppTest("de_DE.UTF-8") {}
  void SetUp() override {
    BridgeAppTest::SetUp();
    // getMcpOnboardingInfo reports this path back as cliPath.
    app.cliPath = "/home/u/.viewer/bin/vantle";
  }
  /// The reply's data, or "no reply" when none came.
  nlohmann::json replyData(const std::string& action, const nlohmann::json& params = {}) {
    const nlohmann::json reply = request(action, params);
    // A non-object reply is returned whole, so tests compare it with "no reply" for actions that
    // send no callback.
    return reply.is_object() ? reply["data"] : reply;
  }
  std::vector<std::string> focusCalls(const FakeWindow& w) {
    std::vector<std::string> out;
    for (const auto& c : w.requests()) out.push_back(c.method + " " + c.path);
    return out;
  }
};

TEST_F(WindowActionsTest, ListsEveryLiveWindowWithTitles) {
  // This process's own record; the expected list puts it first, as the current window, with its
  // pid from getpid.
  writeInstanceRecord(4000, home.mkdir("x/app"));
  FakeWindow twin(900401, home.mkdir("y/App"));
  FakeWindow empty(900402, "");
  twin.writeRecord();
  empty.writeRecord();
  const auto reply = replyData("listOpenWindows");
  const nlohmann::json want = {{"windows",
                                {{{"pid", ::getpid()},
                                  {"title", "app \u2014 x"},
                                  {"rootPath", home / "x/app"},
                                  {"isCurrent", true}},
                                 {{"pid", 900401},
                                  {"title", "App \u2014 y"},
                                  {"rootPath", home / "y/App"},
                                  {"isCurrent", false}},
                                 {{"pid", 900402},
                                  {"title", "Vantle \u2014 Kein Projekt ge\u00f6ffnet"},
                                  {"rootPath", ""},
                                  {"isCurrent", false}}}}};
  EXPECT_EQ(reply, want);
}

TEST_F(WindowActionsTest, AloneThereIsOneCurrentEntryAndNothingToCycle) {
  writeInstanceRecord(4000, "");
  const auto reply = replyData("listOpenWindows");
  ASSERT_EQ(reply["windows"].size(), 1u);
  EXPECT_EQ(reply["windows"][0]["isCurrent"], true);
  // With only one live window, cycling returns before any HTTP call, sends no reply and leaves the
  // view untouched.
  EXPECT_EQ(replyData("cycleWindow"), "no reply");
  EXPECT_TRUE(view.actions().empty());
}

TEST_F(WindowActionsTest, CyclingGoesUpByProcessIdAndWraps) {
  // This process sits between two others, or above both.
  const int64_t self = ::getpid();
  FakeWindow below(self - 1, "/below");
  FakeWindow above(self + 1, "/above");
  below.writeRecord();
  above.writeRecord();
  writeInstanceRecord(4000, "/self");
  replyData("cycleWindow");
  EXPECT_EQ(focusCalls(above), std::vector<std::string>{"POST /focus"});
  EXPECT_TRUE(focusCalls(below).empty());

  ::unlink(instanceFilePath(self + 1).c_str());
  replyData("cycleWindow");  // highest now: wraps to the lowest
  EXPECT_EQ(focusCalls(below), std::vector<std::string>{"POST /focus"});
}

TEST_F(WindowActionsTest, FocusByPid) {
  writeInstanceRecord(4000, "");
  FakeWindow other(900410, "/o");
  other.writeRecord();
  struct Case {
    nlohmann::json pid;
    bool focusesOther;
    bool focusesSelf;
  };
  // 900410.9 is truncated to 900410 and still matches; a string and null count as 0 and match
  // nothing, as does an unknown pid; only this process's pid focuses itself through the view.
  const std::vector<Case> cases = {
      {900410, true, false},   {900410.9, true, false}, {"900410", false, false},
      {nullptr, false, false}, {4242424, false, false}, {::getpid(), false, true},
  };
  size_t otherCalls = 0;
  for (const auto& c : cases) {
    const size_t actionsBefore = view.actions().size();
    EXPECT_EQ(replyData("focusWindowByPid", {{"pid", c.pid}}), "no reply");
    if (c.focusesOther) ++otherCalls;
    EXPECT_EQ(other.requests().size(), otherCalls) << c.pid;
    EXPECT_EQ(view.actions().size() - actionsBefore, c.focusesSelf ? 1u : 0u) << c.pid;
  }
}

TEST_F(WindowActionsTest, OnboardingInfoComesFromTheLastClientRecord) {
  // The fractional half millisecond is expected to be dropped, giving 1700000000000 in the reply.
  home.write("data/Viewer/last_mcp_client.json",
             R"({"clientName": "Codex", "connectedAt": 1700000000000.5})");
  EXPECT_EQ(replyData("getMcpOnboardingInfo"),
            (nlohmann::json{{"cliPath", "/home/u/.viewer/bin/vantle"},
                            {"lastClientName", "Codex"},
                            {"lastConnectedAt", 1700000000000}}));
}

}  // namespace
}  // namespace vantle
