/*
 * Tests tour delivery through the page bridge. Tours arriving before the page's first
 * getInitialState are queued, then shown after its reply, in order. Tours sent from several
 * threads while the page becomes ready are each shown exactly once. storeAndDeliverWalkthrough
 * refuses empty and relative paths. listTours answers the stored tours newest first.
 */
#include "core/app/tour_delivery.h"

#include <filesystem>
#include <set>
#include <thread>

#include "core/store/tours.h"
#include "testing/bridge_app_test.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class TourDeliveryTest : public testing::BridgeAppTest {
 protected:
  void SetUp() override {
    BridgeAppTest::SetUp();
    installTourDelivery(app);
    root = home.mkdir("proj");
  }
  // createdAt is what listTours orders by, whatever the save order.
  static json tour(const std::string& id, int createdAt = 0) {
    return {{"id", id}, {"createdAt", createdAt}, {"steps", json::array({{{"file", "a.ts"}}})}};
  }
  // Ids of the tours shown so far, in emission order.
  std::vector<std::string> shownIds() {
    std::vector<std::string> ids;
    for (const json& e : events("startWalkthrough")) ids.push_back(e["tour"]["id"]);
    return ids;
  }

  std::string root;
};

TEST_F(TourDeliveryTest, ToursBeforeThePageIsReadyFollowItsInitialState) {
  // The page is not ready yet, so both tours are queued and nothing is shown.
  deliverWalkthrough(app, tour("t1"));
  deliverWalkthrough(app, tour("t2"));
  EXPECT_TRUE(shownIds().empty());
  EXPECT_EQ(app.pendingWalkthroughs.size(), 2u);

  // The first getInitialState triggers the queued hand-over.
  ASSERT_EQ(request("getInitialState")["ok"], true);
  // The hand-over waits kTourHandOverDelay on a task of its own, so the events are awaited rather
  // than checked at once.
  waitForEvents("startWalkthrough", 2);
  EXPECT_EQ(shownIds(), (std::vector<std::string>{"t1", "t2"}));
  // The answer to getInitialState went first.
  const auto scripts = view.scripts();
  // The reply to getInitialState is found by its callback id 'r1'.
  const auto reply = std::find_if(scripts.begin(), scripts.end(), [](const std::string& s) {
    return s.find("__nativeCallback('r1'") != std::string::npos;
  });
  const auto firstTour = std::find_if(scripts.begin(), scripts.end(), [](const std::string& s) {
    return s.find("'startWalkthrough'") != std::string::npos;
  });
  // The reply must come before the first tour event.
  EXPECT_LT(reply - scripts.begin(), firstTour - scripts.begin());
  EXPECT_EQ(events("startWalkthrough")[0], (json{{"tour", tour("t1")}}));

  // From now on tours show at once.
  deliverWalkthrough(app, tour("t3"));
  EXPECT_EQ(shownIds(), (std::vector<std::string>{"t1", "t2", "t3"}));
  EXPECT_TRUE(app.pendingWalkthroughs.empty());
}

// 4 threads send 25 tours each while getInitialState runs. All 100 must be shown with no
// duplicate: each tour either joins the queue that is handed over or is emitted directly.
TEST_F(TourDeliveryTest, EveryTourIsShownOnceWhileThePageBecomesReady) {
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        deliverWalkthrough(app, tour(std::to_string(t) + "-" + std::to_string(i)));
      }
    });
  }
  request("getInitialState");
  for (auto& s : senders) s.join();
  waitForEvents("startWalkthrough", kThreads * kEach);
  const auto ids = shownIds();
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

TEST_F(TourDeliveryTest, StoreAndDeliverNeedsAProjectFolder) {
  // Switching into the project makes any tour written to a relative path land in root/.viewer,
  // which is then checked to be absent.
  const std::string cwd = fs::current_path();
  fs::current_path(root);
  EXPECT_FALSE(storeAndDeliverWalkthrough(app, "", tour("lost")));
  EXPECT_FALSE(storeAndDeliverWalkthrough(app, "relative/dir", tour("lost")));
  fs::current_path(cwd);
  EXPECT_FALSE(fs::exists(root + "/.viewer"));
  EXPECT_TRUE(app.pendingWalkthroughs.empty());

  // A trailing slash is normalized away; the tour is saved under its id and queued because the
  // page is not ready.
  EXPECT_TRUE(storeAndDeliverWalkthrough(app, root + "/", tour("kept", 5)));
  EXPECT_TRUE(fs::exists(root + "/.viewer/tours/kept.json"));
  ASSERT_EQ(app.pendingWalkthroughs.size(), 1u);
  EXPECT_EQ(app.pendingWalkthroughs[0]["id"], "kept");
}

// A new project lists no tours, stored tours come back in descending createdAt, and a non-string
// rootPath gives an empty list.
TEST_F(TourDeliveryTest, ListToursAnswersStoredToursNewestFirst) {
  EXPECT_EQ(request("listTours", {{"rootPath", root}}),
            (json{{"ok", true}, {"data", {{"tours", json::array()}}}}));
  saveTourFile(root, tour("a", 1));
  saveTourFile(root, tour("c", 3));
  saveTourFile(root, tour("b", 2));
  const json reply = request("listTours", {{"rootPath", root}});
  ASSERT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["data"]["tours"], json::array({tour("c", 3), tour("b", 2), tour("a", 1)}));
  EXPECT_EQ(request("listTours", {{"rootPath", 7}}),
            (json{{"ok", true}, {"data", {{"tours", json::array()}}}}));
}

}  // namespace
}  // namespace vantle
