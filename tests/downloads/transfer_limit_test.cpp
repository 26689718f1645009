#include "downloads/transfer_limit.h"

#include <gtest/gtest.h>

#include <map>

namespace lumaret::downloads {
namespace {

// Waiters are served in the order they began to wait; a stopped waiter leaves the line at
// once, hears "no permit" exactly once, and never takes a permit later.
TEST(TransferLimit, ServesWaitersInOrderAndLetsStoppedOnesLeave) {
  TransferLimit limit(2);
  std::map<int, std::unique_ptr<TransferLimit::Permit>> held;
  std::map<int, int> calls;
  std::vector<StopSender> stops;
  auto ask = [&](int n) {
    auto [sender, receiver] = make_stop_signal();
    stops.push_back(std::move(sender));
    limit.acquire(receiver, [&, n](std::unique_ptr<TransferLimit::Permit> permit) {
      ++calls[n];
      if (permit) held[n] = std::move(permit);
    });
  };
  for (int n = 0; n < 5; ++n) ask(n);
  EXPECT_EQ(held.size(), 2u);
  EXPECT_TRUE(held.contains(0) && held.contains(1));

  stops[2].set();  // waiting: leaves with no permit
  EXPECT_EQ(calls[2], 1);
  EXPECT_FALSE(held.contains(2));
  stops[0].set();  // holding: a stop does not take a held permit away
  EXPECT_TRUE(held.contains(0));

  held.erase(1);  // the freed permit goes to the longest waiter still in line
  EXPECT_TRUE(held.contains(3));
  EXPECT_FALSE(held.contains(4));
  held.erase(0);
  EXPECT_TRUE(held.contains(4));
  stops[4].set();
  for (int n = 0; n < 5; ++n) EXPECT_EQ(calls[n], 1) << n;

  held.clear();  // both permits back: a new waiter is served at once, also with its stop set
  auto [sender, receiver] = make_stop_signal();
  sender.set();
  bool granted = false;
  limit.acquire(receiver, [&](std::unique_ptr<TransferLimit::Permit> permit) { granted = permit != nullptr; });
  EXPECT_TRUE(granted);
}

TEST(Signals, WaitsRegisteredAfterTheFactRunAtOnce) {
  auto [stop, stopped] = make_stop_signal();
  int set_runs = 0;
  stopped.when_set([&] { ++set_runs; });
  EXPECT_EQ(set_runs, 0);
  stop.set();
  stop.set();
  stopped.when_set([&] { ++set_runs; });
  EXPECT_EQ(set_runs, 2);

  auto completion = make_completion_signal();
  CompletionReceiver first = completion.second, second = completion.second;
  int closed_runs = 0;
  first.when_closed([&] { ++closed_runs; });
  second.when_closed([&] { ++closed_runs; });
  EXPECT_FALSE(first.wait_until_closed(std::chrono::milliseconds(1)));
  { CompletionSender gone = std::move(completion.first); }
  EXPECT_EQ(closed_runs, 2);
  EXPECT_TRUE(second.wait_until_closed(std::chrono::milliseconds(0)));
  second.when_closed([&] { ++closed_runs; });
  EXPECT_EQ(closed_runs, 3);
}

}  // namespace
}  // namespace lumaret::downloads
