// scripts/with-session.sh, which every suite of `make test` runs in: its X server takes each
// client that connects while others leave (tests start and end programs all the time), and
// nothing of the session (its homes, its keyring) is left once the command ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/shell_command.h"

namespace {

TEST(Session, ItsXServerTakesEveryClientWhileOthersComeAndGoAndNothingOfItStays) {
  // A session of its own, beside the one this test runs in.
  const std::string command = std::string("env -u LUMARET_SESSION '") + LUMARET_SOURCE_DIR +
                              "/scripts/with-session.sh' '" + X_CLIENT_CHURN + "' 1000";
  const auto [status, said] = lumaret::testing::run_command(command);

  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("refused 0 of 2000\n"), std::string::npos)
      << "the session's X server refused programs that connected as others left:\n" << said;
  const size_t at = said.find("session /");
  ASSERT_NE(at, std::string::npos) << said;
  const std::string root = said.substr(at + 8, said.find('\n', at) - at - 8);
  EXPECT_FALSE(std::filesystem::exists(root)) << "the session's folder stayed: " << root;
}

}  // namespace
