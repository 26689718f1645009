// Panics, std::terminate and turning diagnostics on, in a child process.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <regex>

#include "child_run.h"

namespace lumaret::testing {
namespace {

class PanicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test processes that run at the same time apart; the removal below
    // clears what an earlier process with the same id left behind.
    base = std::filesystem::path(::testing::TempDir()) / "panic" / (std::string(info->name()) + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    dir = base / "logs";
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // A failed test keeps its folder, so the log and the child's output can still be read.
    if (!HasFailure()) std::filesystem::remove_all(base);
  }
  ChildRun run(std::vector<std::string> args) {
    // The log folder goes in right after the mode: {"start-twice", second} becomes {"start-twice",
    // dir, second}. `args` must hold at least the mode, since begin() + 1 on an empty vector is
    // out of range.
    args.insert(args.begin() + 1, dir.string());
    return run_child(args, base / "output.txt");
  }
  // The entry that starts with `head` after its time stamp.
  std::string entry(const std::string& head) {
    for (const auto& e : log_entries(dir)) {
      // The stamp with its "UTC" and two spaces takes 25 characters. substr throws
      // std::out_of_range on a shorter entry. The first match wins, and an empty string means
      // there was none.
      if (e.substr(25).starts_with(head)) return e;
    }
    return "";
  }

  std::filesystem::path base;
  std::filesystem::path dir;
};

TEST_F(PanicTest, EachPanicIsLoggedWithItsThreadTextAndBacktrace) {
  ChildRun child = run({"panics"});
  ASSERT_TRUE(child.exited_ok()) << child.status << child.standard_error;
  // In a raw string the \n reaches the regex as its own newline escape, so the panic's text must
  // start on the line after file, line and column.
  const std::string source = R"(panicked at \S*diag_child\.cpp:\d+:\d+:\n)";
  struct Case {
    const char* thread;
    const char* text;
    const char* frame;  // a function the backtrace must name
  };
  const Case cases[] = {
      {"main", "main broke", "panic_on_main"},
      {"mpv-events", "event thread broke", "panics"},
      {"unnamed", "helper broke", "panics"},
  };
  for (const Case& c : cases) {
    const std::string e = entry(std::string("panic on thread ") + c.thread + ": ");
    ASSERT_FALSE(e.empty()) << c.thread << "\n" << read_text(dir / "diagnostics.log");
    // The thread name and the text go into the pattern unescaped, so the cases above must stay
    // free of regex special characters.
    EXPECT_TRUE(std::regex_search(e, std::regex("UTC  panic on thread " + std::string(c.thread) + ": " + source +
                                                c.text + "\n  #0 0x[0-9a-f]+ in ")))
        << e;
    EXPECT_NE(e.find(c.frame), std::string::npos) << e;
    EXPECT_NE(child.standard_error.find(std::string("thread '") + c.thread + "' panicked at "), std::string::npos)
        << child.standard_error;
  }

  // An exception that escapes a task is reported at the pool's boundary, under the pool's name.
  const std::string task = entry("panic on thread test-runtime: ");
  // A missing entry needs no check of its own: `entry` then returns an empty string, and the
  // search in it fails here.
  EXPECT_NE(task.find("uncaught exception std::runtime_error:\ntask broke\n  #0 "), std::string::npos) << task;

  // No token reaches the log or standard error.
  const std::string log = read_text(dir / "diagnostics.log");
  EXPECT_EQ(log.find("SECRET1"), std::string::npos);
  // The absence of the secret would also hold if the message had never been written; finding the
  // redacted form proves that it was.
  EXPECT_NE(log.find("X-Plex-Token=REDACTED failed"), std::string::npos) << log;
  EXPECT_EQ(child.standard_error.find("SECRET1"), std::string::npos) << child.standard_error;
  EXPECT_NE(child.standard_error.find("X-Plex-Token=REDACTED failed"), std::string::npos);

  EXPECT_TRUE(dumps(dir, "crash").empty());
  EXPECT_EQ(mode_of(dir / "diagnostics.log"), 0600u);
}

TEST_F(PanicTest, ExceptionsFromCommandBodiesAndUiWorkArePanicsAndEveryCallIsAnsweredOnce) {
  ChildRun child = run({"escaped"});
  ASSERT_TRUE(child.exited_ok()) << child.status << child.standard_error;
  const auto entries = log_entries(dir);
  // Counts entries that have the head, the text and a first backtrace frame, so a count of 1 also
  // proves that the entry carries a backtrace.
  auto count = [&](const std::string& head, const std::string& text) {
    int n = 0;
    for (const auto& e : entries) {
      if (e.substr(25).starts_with(head) && e.find(text) != std::string::npos && e.find("\n  #0 ") != std::string::npos) ++n;
    }
    return n;
  };
  const std::string lookup = "uncaught exception std::logic_error:\nstate() called before manage()";
  EXPECT_EQ(count("panic on thread main: ", lookup), 1) << read_text(dir / "diagnostics.log");
  EXPECT_EQ(count("panic on thread test-runtime: ", lookup), 1);
  EXPECT_EQ(count("panic on thread main: ",
                  "uncaught exception std::runtime_error:\nui work broke at http://pms/x?X-Plex-Token=REDACTED"),
            1);
  EXPECT_EQ(count("panic on thread main: ", "uncaught exception std::runtime_error:\ncommand body broke"), 1);
  // An empty text is found in every entry, so this counts all panics with a backtrace: the four
  // checked above, and none for the rejected `secret_get` arguments.
  EXPECT_EQ(count("panic on thread ", ""), 4) << "an argument error is no panic";
  // Each backtrace starts where the exception was thrown, not at the boundary that caught it.
  for (const char* thrower : {"throw_in_command_body", "throw_in_ui_work"}) {
    // [^\n]* keeps the match on the line of frame 0, so a thrower further down the stack does not
    // count; \b rejects a longer function name that merely begins the same.
    const std::regex first_frame(std::string(R"(\n  #0 0x[0-9a-f]+ in [^\n]*)") + thrower + R"(\b[^\n]* at \S*diag_child\.cpp:\d+\n)");
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return std::regex_search(e, first_frame); }), 1)
        << thrower << "\n" << read_text(dir / "diagnostics.log");
  }
  EXPECT_EQ(read_text(dir / "diagnostics.log").find("SECRET3"), std::string::npos);

  auto answers_of = [&](const std::string& name) {
    int n = 0;
    // The ++at steps past the start of the last match: after a hit at 40 the next search begins at
    // 41. Without it the same answer would be found forever.
    for (size_t at = 0; (at = child.standard_error.find("answer: " + name + " rejected ", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  // Zero would be a call left without an answer, two a call answered twice.
  EXPECT_EQ(answers_of("download_list"), 1) << child.standard_error;
  EXPECT_EQ(answers_of("download_remove"), 1) << child.standard_error;
  EXPECT_EQ(answers_of("fail"), 1) << child.standard_error;
  EXPECT_NE(child.standard_error.find("answer: download_list rejected \"state() called before manage()"), std::string::npos);
  EXPECT_NE(child.standard_error.find("answer: secret_get rejected \"invalid args `key` for command `secret_get`"),
            std::string::npos);
}

TEST_F(PanicTest, TerminateIsLoggedThenTheAbortIsRecordedAsACrash) {
  ChildRun child = run({"terminate"});
  EXPECT_TRUE(child.killed_by(SIGABRT)) << child.status;
  auto entries = log_entries(dir);
  ASSERT_EQ(entries.size(), 2u) << read_text(dir / "diagnostics.log");
  EXPECT_NE(entries[0].find("UTC  panic on thread main: terminate called after throwing std::runtime_error:\n"
                            "boom at http://pms/x?X-Plex-Token=REDACTED\n  #0 "),
            std::string::npos)
      << entries[0];
  // The abort is raised inside libc, so the crash is placed there; the offset is left open because
  // it differs between libc builds.
  EXPECT_NE(entries[1].find("UTC  crash: fail-fast (security check) at libc.so.6+0x"), std::string::npos) << entries[1];
  EXPECT_EQ(dumps(dir, "crash").size(), 1u);
  EXPECT_EQ(read_text(dir / "diagnostics.log").find("SECRET2"), std::string::npos);
  EXPECT_EQ(child.standard_error.find("SECRET2"), std::string::npos) << child.standard_error;
  EXPECT_NE(child.standard_error.find("terminate called after throwing"), std::string::npos) << child.standard_error;
}

// The abort that ends a terminate is a crash on its way from the moment the handler starts: a
// report slower than the hang limit is not also taken for a hang.
TEST_F(PanicTest, ATerminateSlowerThanTheHangLimitIsNoHang) {
  ChildRun child = run({"terminate-slowly"});
  EXPECT_TRUE(child.killed_by(SIGABRT)) << child.status;
  EXPECT_TRUE(dumps(dir, "hang").empty());
  EXPECT_EQ(dumps(dir, "crash").size(), 1u);
  auto entries = log_entries(dir);
  // Two entries, the panic and the crash, also leave no room for a hang line in the log.
  ASSERT_EQ(entries.size(), 2u) << read_text(dir / "diagnostics.log");
  EXPECT_NE(entries[0].find("UTC  panic on thread main: terminate called after throwing"), std::string::npos) << entries[0];
  EXPECT_NE(entries[1].find("UTC  crash: fail-fast (security check) at libc.so.6+0x"), std::string::npos) << entries[1];
}

TEST_F(PanicTest, DiagnosticsStartOnceAndWriteNothingBefore) {
  // The child makes the folder only after its first line, which must therefore go nowhere.
  std::filesystem::remove(dir);
  const std::filesystem::path second = base / "second";
  // The folder must exist beforehand, as is_empty throws on a missing path; that it stays empty
  // shows the second start did not move the log there.
  std::filesystem::create_directories(second);
  ChildRun child = run({"start-twice", second.string()});
  ASSERT_TRUE(child.exited_ok()) << child.status << child.standard_error;
  auto entries = log_entries(dir);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].ends_with("UTC  after start")) << entries[0];
  EXPECT_TRUE(std::filesystem::is_empty(second));
}

}  // namespace
}  // namespace lumaret::testing
