/*
 * Runs save_url against a loopback server with fixed answers and checks the returned size or error
 * text together with what is left on disk. Listing the whole target folder makes a stray temporary
 * file show up as an extra name. The server's own records, the request heads and the connection
 * count, show what was sent over the network.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>

#include "support/files.h"
#include "system/loopback_server.h"
#include "system/system_commands.h"

namespace lumaret {
namespace {

namespace fs = std::filesystem;
using testing::http_answer;
using testing::read_file;
using testing::write_file;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class SaveUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) / ("save_url-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder;
  // Has to stay above server: members are initialized in declaration order, and the /big route
  // copies this string. Its size is 3 * 1048576 + 3 = 3145731 bytes.
  const std::string big = std::string(3 * 1024 * 1024, 'x') + "end";
  // GoogleTest builds a new fixture for each test, so heads and connections start empty. /cut
  // promises 1000 bytes and closes after 100, and /loop redirects to itself, so following it has
  // to end at some limit of the client.
  testing::LoopbackServer server{{
      {"/ok", http_answer("200 OK", "hello world")},
      {"/empty", http_answer("200 OK", "")},
      {"/big", http_answer("200 OK", big)},
      {"/missing", http_answer("404 Not Found", "no such file")},
      {"/odd", http_answer("599 Whatever", "")},
      {"/cut", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'p')},
      {"/moved", http_answer("302 Found", "", "Location: /ok\r\n")},
      {"/to-file", http_answer("302 Found", "", "Location: file:///etc/hostname\r\n")},
      {"/loop", http_answer("302 Found", "", "Location: /loop\r\n")},
  }};
};

TEST_F(SaveUrlTest, StreamsTheBodyOverAnOldFileAndLeavesNothingElse) {
  const fs::path target = folder / "logs.zip";
  // The old content is longer than the 11 new bytes, so writing over it without truncating would
  // leave a tail.
  write_file(target, "an older and much longer content than the new one");
  // Mode 0640 differs from the 0600 of a mkstemp file and the 0644 of the usual umask, so the
  // check below fails if the old file's mode is not kept.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  Outcome out = system::save_url(server.url("/moved?X-Plex-Token=abc"), target.string());
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value(), 11);
  EXPECT_EQ(read_file(target), "hello world");
  EXPECT_EQ(names_in(folder), std::set<std::string>{"logs.zip"});
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // The server records a head before it answers, so both are present once save_url has returned.
  const auto heads = server.heads();
  ASSERT_EQ(heads.size(), 2u);  // the redirect, then the file
  EXPECT_NE(heads[1].find("\r\nAccept: */*\r\n"), std::string::npos) << heads[1];
  EXPECT_EQ(heads[1].find("User-Agent"), std::string::npos) << heads[1];
}

TEST_F(SaveUrlTest, EmptyBodyGivesAnEmptyFile) {
  const fs::path target = folder / "empty.db";
  Outcome out = system::save_url(server.url("/empty"), target.string());
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value(), 0);
  ASSERT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(SaveUrlTest, TwoSavesAtOnceBothComplete) {
  // The server answers one connection at a time, so the short save may have to wait behind the
  // large body. Both targets share a folder, where temporary files with the same name would clash.
  auto first = std::async(std::launch::async, [&] { return system::save_url(server.url("/big"), (folder / "a").string()); });
  auto second = std::async(std::launch::async, [&] { return system::save_url(server.url("/ok"), (folder / "b").string()); });
  Outcome a = first.get(), b = second.get();
  ASSERT_TRUE(a.is_ok() && b.is_ok());
  EXPECT_EQ(a.value(), big.size());
  EXPECT_EQ(read_file(folder / "a"), big);
  EXPECT_EQ(read_file(folder / "b"), "hello world");
}

// Every failure: its text (never a token), no file at a fresh path, an old file untouched, no
// temporary file left behind.
TEST_F(SaveUrlTest, FailuresLeaveTheTargetAsItWasAndNameNoToken) {
  const std::string token = "?X-Plex-Token=s3cr3t-t0ken";
  const std::string port = std::to_string(server.port());
  int closed_port;
  {
    // The destructor closes the listener at the end of this block, which leaves a port number
    // where a connection is refused.
    testing::LoopbackServer gone({});
    closed_port = gone.port();
  }
  struct Case {
    std::string url;
    std::string text;  // the whole text, or its start when it ends in "("
  };
  // The /odd text is expected from the number alone, without the server's own phrase "Whatever".
  // Where a URL with a token is printed in full, the token value has to read REDACTED.
  const std::vector<Case> cases = {
      {server.url("/missing" + token), "The server returned 404 Not Found"},
      {server.url("/odd"), "The server returned 599 <unknown status code>"},
      {server.url("/cut" + token), "request or response body error for url (http://127.0.0.1:" + port + "/cut?X-Plex-Token=REDACTED)"},
      {server.url("/to-file" + token), "error following redirect for url ("},
      {server.url("/loop" + token), "error following redirect for url ("},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/x" + token,
       "error sending request for url (http://127.0.0.1:" + std::to_string(closed_port) + "/x?X-Plex-Token=REDACTED)"},
      {"file:///etc/hostname" + token, "builder error for url (file:///etc/hostname?X-Plex-Token=REDACTED)"},
      {"ftp://127.0.0.1:" + port + "/x" + token, "builder error for url (ftp://127.0.0.1:" + port + "/x?X-Plex-Token=REDACTED)"},
      {"not an address", "builder error"},
      {"http://", "builder error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    for (bool existing : {false, true}) {
      const fs::path target = folder / "target.bin";
      fs::remove(target);
      if (existing) write_file(target, "the old content");
      // The ftp URL points at the test server's port, so an attempt to connect there would raise
      // this count.
      const int connections = server.connections();

      Outcome out = system::save_url(c.url, target.string());
      ASSERT_FALSE(out.is_ok());
      if (c.text.ends_with('(')) {
        EXPECT_TRUE(out.error().starts_with(c.text)) << out.error();
      } else {
        EXPECT_EQ(out.error(), c.text);
      }
      // Needed for the texts compared by their start, where the rest could still contain the
      // token.
      EXPECT_EQ(out.error().find("s3cr3t"), std::string::npos) << out.error();
      if (existing) {
        EXPECT_EQ(read_file(target), "the old content");
        EXPECT_EQ(names_in(folder), std::set<std::string>{"target.bin"});
      } else {
        EXPECT_TRUE(names_in(folder).empty());
      }
      if (c.url.starts_with("file:") || c.url.starts_with("ftp:")) {
        EXPECT_EQ(server.connections(), connections);
      }
    }
  }
}

TEST_F(SaveUrlTest, FileErrorsCarryTheSystemText) {
  // The URL works, so the error comes from the missing parent folder, which must not be created on
  // the way.
  Outcome out = system::save_url(server.url("/ok"), (folder / "no-such-folder" / "file").string());
  ASSERT_FALSE(out.is_ok());
  EXPECT_EQ(out.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(folder / "no-such-folder"));
}

}  // namespace
}  // namespace lumaret
