/*
 * Checks the two debug commands of development builds: one has to kill the process with a real
 * SIGSEGV, the other has to block its caller for at least the seconds asked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "support/fake_shell_app.h"
#include "system/system_commands.h"

namespace lumaret {
namespace {

// Release builds reject both commands; the dispatcher's tests cover that.
#ifdef LUMARET_DEV_BUILD

TEST(DevCommandsTest, CrashDiesOfARealSegmentationFault) {
  // This style starts the test binary afresh for the child, so threads already running here cannot
  // disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::FakeShellApp app(std::filesystem::path(::testing::TempDir()) / "dev-crash");
  EXPECT_EXIT(system::debug_crash(app), ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(DevCommandsTest, FreezeHoldsTheUiThreadForTheSecondsGiven) {
  testing::FakeShellApp app(std::filesystem::path(::testing::TempDir()) / "dev-freeze");
  const auto start = std::chrono::steady_clock::now();
  Outcome out = system::debug_freeze_ui(app, 1);
  EXPECT_TRUE(out.is_ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

#endif

}  // namespace
}  // namespace lumaret
