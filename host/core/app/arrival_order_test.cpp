/*
 * Checks that ArrivalOrder runs ordered work in ticket order whatever order the tickets are
 * settled in, from a table of sequences, from four threads at once, and when one piece of work
 * throws.
 */
#include "core/app/arrival_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace vantle {
namespace {

TEST(ArrivalOrder, OrderedWorkRunsInTicketOrderWhateverTheSettlingOrder) {
  struct Case {
    const char* name;
    std::vector<int> settleOrder;  // tickets in the order their messages finish decoding
    std::vector<bool> ordered;     // by ticket: has ordered work
  };
  const std::vector<Case> cases = {
      {"in order", {0, 1, 2, 3}, {true, true, true, true}},
      {"reversed", {3, 2, 1, 0}, {true, true, true, true}},
      {"an unordered message holds the later ones back", {1, 2, 0}, {false, true, true}},
      {"mixed", {2, 0, 3, 1}, {true, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrivalOrder order;
    std::vector<uint64_t> tickets;
    // A fresh ArrivalOrder hands out tickets 0, 1, 2, …, so a ticket equals its index here.
    for (size_t i = 0; i < c.ordered.size(); ++i) tickets.push_back(order.take());
    std::vector<uint64_t> ran;
    for (int t : c.settleOrder) {
      std::function<void()> work;
      if (c.ordered[t]) work = [&ran, t] { ran.push_back(t); };
      order.settle(tickets[t], std::move(work));
    }
    std::vector<uint64_t> expected;
    for (size_t t = 0; t < c.ordered.size(); ++t) {
      if (c.ordered[t]) expected.push_back(t);
    }
    EXPECT_EQ(ran, expected);
  }
}

TEST(ArrivalOrder, ConcurrentSettlingKeepsTheOrder) {
  ArrivalOrder order;
  constexpr int kMessages = 2000;
  std::vector<uint64_t> tickets;
  for (int i = 0; i < kMessages; ++i) tickets.push_back(order.take());
  std::vector<uint64_t> shuffled = tickets;
  // A fixed seed keeps the shuffle reproducible; each of the four threads then settles every
  // fourth ticket of it.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::vector<uint64_t> ran;  // only ever touched by the one draining task
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (size_t i = static_cast<size_t>(w); i < shuffled.size(); i += 4) {
        const uint64_t t = shuffled[i];
        order.settle(t, [&ran, t] { ran.push_back(t); });
      }
    });
  }
  for (auto& t : threads) t.join();
  // All 2000 tickets ran once each, in ticket order 0 to 1999, though settled from four threads in
  // shuffled order.
  EXPECT_EQ(ran, tickets);
}

TEST(ArrivalOrder, ThrowingWorkDoesNotStopTheQueue) {
  ArrivalOrder order;
  const uint64_t a = order.take(), b = order.take();
  bool ranB = false;
  // b waits because ticket a is still unsettled; settling a drains a, whose throw is caught, and
  // then b in the same loop.
  order.settle(b, [&] { ranB = true; });
  order.settle(a, [] { throw 1; });
  EXPECT_TRUE(ranB);
}

}  // namespace
}  // namespace vantle
