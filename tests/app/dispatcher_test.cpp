/*
 * Sends hand-made calls through invoke_handler against a fake shell app and compares the answers,
 * above all the exact rejection texts. The fixture's call() plays the UI thread: it dispatches,
 * lets go of its own copy of the call, then drains the UI queue until the reply arrives or ten
 * seconds pass. rejection() builds on it and reduces the answer to its text. Replies may come from
 * pool threads, so what they write to is shared and locked, and TearDown waits until no task holds
 * the app.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/fake_shell_app.h"

namespace lumaret {
namespace {

// One reply: with ok false, value carries the rejection, normally a string.
struct Answer {
  bool ok;
  Json value;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // Shared because each call carries a reference to the app. The use count is how TearDown sees
  // that the tasks are done.
  std::shared_ptr<testing::FakeShellApp> app =
      std::make_shared<testing::FakeShellApp>(std::filesystem::path(::testing::TempDir()) / "dispatcher");

  // A task lets go of its call, and with it the app, a moment after it answers: the app must end
  // here, not on one of its own pool's threads, which cannot join themselves.
  void TearDown() override {
    // The limit turns a reference that is never released into a failed check instead of a test run
    // that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The one reference left is the fixture's own.
    EXPECT_EQ(app.use_count(), 1) << "a task still holds the app";
  }

  // Dispatches one call and waits for its answer; counts how often it was answered.
  std::optional<Answer> call(const std::string& name, Payload args, std::optional<std::string> window = "main",
                             bool* handled = nullptr) {
    // The reply captures these three by value as shared pointers, so an answer that comes after
    // call() has given up still writes to live objects.
    auto answers = std::make_shared<std::vector<Answer>>();
    auto mutex = std::make_shared<std::mutex>();
    auto promise = std::make_shared<std::promise<void>>();
    CommandCall c{name, std::move(args), app, std::move(window), Reply([=](bool ok, Json v) {
                    std::lock_guard lock(*mutex);
                    answers->push_back({ok, std::move(v)});
                    // A promise can be fulfilled only once. A second answer is therefore just
                    // added to the list, where the count below reports it.
                    if (answers->size() == 1) promise->set_value();
                  })};
    bool matched = invoke_handler(c);
    c = CommandCall{};  // the dispatcher owns the call now; our copy must not answer it
    if (handled) *handled = matched;
    if (!matched) return std::nullopt;
    // Bodies may wait for the UI thread, which is this one.
    auto answered = promise->get_future();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each round waits up to 1 ms for the answer, then runs what was queued for the UI thread.
    // Without the draining, a body that needs that thread would sit until the deadline.
    while (answered.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
      app->drain_ui();
    }
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready) << name;
    // Gives a task a moment to deliver a wrong second answer before the answers are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(*mutex);
    EXPECT_EQ(answers->size(), 1u) << name << " must be answered exactly once";
    // No answer by the deadline gives nullopt, as an unknown name does; the checks above have
    // already failed by then.
    return answers->empty() ? std::nullopt : std::optional<Answer>(answers->front());
  }

  // An unknown name, a success or a rejection that is not a string gives "", so a caller's
  // comparison with a real sentence fails too.
  std::string rejection(const std::string& name, Payload args, std::optional<std::string> window = "main") {
    auto a = call(name, std::move(args), std::move(window));
    EXPECT_TRUE(a && !a->ok) << name << " should reject";
    return a && a->value.is_string() ? a->value.get<std::string>() : "";
  }
};

// Each command with its first argument, a value of the wrong kind, the expected-word, and
// whether it reads the calling window first.
struct FirstArg {
  const char* command;
  const char* key;
  Json wrong;
  const char* expected;
  bool window;
};

// A null counts as a value of the wrong kind, not as a missing key (save_url). player_init and
// player_rect have no row here; the next test covers them.
const std::vector<FirstArg> kFirstArgs = {
    {"window_buttons", "visible", 1, "a boolean", true},
    {"secret_get", "key", 5, "a string", false},
    {"secret_set", "key", true, "a string", false},
    {"secret_delete", "key", Json::array(), "a string", false},
    {"keep_awake", "enabled", "yes", "a boolean", false},
    {"disk_space", "path", 1.5, "a string", false},
    {"save_url", "url", nullptr, "a string", false},
    {"debug_freeze_ui", "seconds", 1.5, "u64", false},
    {"player_show", "visible", "no", "a boolean", true},
    {"player_set", "name", 3, "a string", false},
    {"player_get", "name", false, "a string", false},
    {"player_command", "args", "loadfile", "a sequence", false},
    {"mini_show", "corner", 2, "a string", false},
    {"mini_drag", "dx", "3", "f64", false},
    {"mini_snap", "vx", true, "f64", false},
    {"download_start", "request", 7, "struct StartRequest", false},
    {"download_pause", "id", 7, "a string", false},
    {"download_resume", "id", 7, "a string", false},
    {"download_remove", "id", 7, "a string", false},
    {"download_set_dir", "dir", 7, "a string", false},
    {"download_write_meta", "id", 7, "a string", false},
};

// Takes the key before the command, and both are strings, so a swap still compiles: wrapped("dy",
// "mini_drag", r) gives "invalid args `dy` for command `mini_drag`: " followed by r.
std::string wrapped(const std::string& key, const std::string& cmd, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + cmd + "`: " + reason;
}

TEST_F(DispatcherTest, RejectsMissingWrongAndBytesArgumentsOfEveryCommand) {
  for (const auto& a : kFirstArgs) {
    SCOPED_TRACE(a.command);
    const std::string missing = wrapped(a.key, a.command, std::string("command ") + a.command + " missing required key " + a.key);
    EXPECT_EQ(rejection(a.command, Json::object()), missing);
    // A JSON array has no keys, so it is answered like an object without the argument, while raw
    // bytes get a sentence of their own.
    EXPECT_EQ(rejection(a.command, Json::array({1, 2})), missing);
    EXPECT_EQ(rejection(a.command, Bytes{1, 2, 3}),
              wrapped(a.key, a.command,
                      std::string("command ") + a.command + " expected a value for key " + a.key +
                          " but the IPC call used a bytes payload"));
    const std::string wrong = rejection(a.command, Json{{a.key, a.wrong}});
    // Only the start and the end are compared; the middle describes the wrong value and differs
    // from row to row.
    EXPECT_TRUE(wrong.starts_with(wrapped(a.key, a.command, "invalid type: "))) << wrong;
    EXPECT_TRUE(wrong.ends_with(std::string(", expected ") + a.expected)) << wrong;
    if (a.window) {
      // The arguments are missing here as well, so getting the window's sentence proves that the
      // window is read first. It comes without the "invalid args" wrapping.
      EXPECT_EQ(rejection(a.command, Json::object(), std::nullopt), "current webview is not a WebviewWindow");
    }
  }
}

TEST_F(DispatcherTest, ReadsArgumentsInOrderAndChecksEachKind) {
  EXPECT_EQ(rejection("secret_set", Json{{"key", "k"}}),
            wrapped("value", "secret_set", "command secret_set missing required key value"));
  // The integer 3 passes as an f64, so the complaint is about dy and not dx.
  EXPECT_EQ(rejection("mini_drag", Json{{"dx", 3}}), wrapped("dy", "mini_drag", "command mini_drag missing required key dy"));
  // A negative integer is of the right kind but out of range, hence "invalid value"; the 1.5 in
  // the table above is an "invalid type".
  EXPECT_EQ(rejection("debug_freeze_ui", Json{{"seconds", -1}}),
            wrapped("seconds", "debug_freeze_ui", "invalid value: integer `-1`, expected u64"));
  // The optional flag is checked before the body runs, so nothing is frozen here, in a development
  // build either.
  EXPECT_EQ(rejection("debug_freeze_ui", Json{{"seconds", 1}, {"untilHangRecorded", "yes"}}),
            wrapped("untilHangRecorded", "debug_freeze_ui", "invalid type: string \"yes\", expected a boolean"));
  // A bad element is reported under the key of the whole argument: "seek" passes, the 5 after it
  // does not.
  EXPECT_EQ(rejection("player_command", Json{{"args", {"seek", 5}}}),
            wrapped("args", "player_command", "invalid type: integer `5`, expected a string"));
  EXPECT_EQ(rejection("download_remove", Json{{"id", "x"}, {"deleteFiles", "yes"}}),
            wrapped("deleteFiles", "download_remove", "invalid type: string \"yes\", expected a boolean"));
  EXPECT_EQ(rejection("player_rect", Bytes{1}),
            wrapped("rect", "player_rect", "command player_rect expected a value for key rect but the IPC call used a bytes payload"));
  EXPECT_EQ(rejection("player_rect", Json{{"rect", 4}}), wrapped("rect", "player_rect", "invalid type: integer `4`, expected struct VideoRect"));
  // A rectangle may also come as a plain list, which is why three numbers fail on their count and
  // not on their type.
  EXPECT_EQ(rejection("player_rect", Json{{"rect", {1, 2, 3}}}),
            wrapped("rect", "player_rect", "invalid length 3, expected struct VideoRect with 4 elements"));
  EXPECT_EQ(rejection("player_init", Json{{"options", "fast"}}),
            wrapped("options", "player_init", "invalid type: string \"fast\", expected struct InitOptions"));
  // The null sits in the field `extra`, yet the message names the argument `options`. A null field
  // is not treated as an absent one.
  EXPECT_EQ(rejection("player_init", Json{{"options", {{"extra", nullptr}}}}),
            wrapped("options", "player_init", "invalid type: null, expected a sequence"));
  EXPECT_EQ(rejection("player_init", Bytes{1}),
            wrapped("options", "player_init", "command player_init expected a value for key options but the IPC call used a bytes payload"));
  EXPECT_EQ(rejection("player_init", Json::object(), std::nullopt), "current webview is not a WebviewWindow");
  EXPECT_EQ(rejection("player_rect", Json::object(), std::nullopt), "current webview is not a WebviewWindow");
}

// The file calls take a path up to its first NUL: a path with one is refused whole, before
// anything is made, fetched or deleted.
TEST_F(DispatcherTest, PathsWithANulAreRefusedWithTheReadersSentence) {
  const std::filesystem::path base = std::filesystem::path(::testing::TempDir()) / "dispatcher-nul";
  // A folder left by an earlier run would make the last check fail without cause.
  std::filesystem::remove_all(base);
  // The NUL is added as a one-character string because a literal "\0/x" would end at its first
  // character. `cut` is the path a C file call would see: everything before the NUL.
  const std::string cut = (base / "dl").string(), nul = cut + std::string(1, '\0') + "/x";
  const std::string shown = Json(nul).dump();
  const std::string as_path = "invalid value: string " + shown + ", expected a path without a NUL character";
  const std::string as_name = "invalid value: string " + shown + ", expected a name without a NUL character";
  const std::string as_artwork = "invalid value: string " + shown + ", expected an artwork name without a NUL character";
  // Builds a request that is complete but for one key, which is replaced or added, so the value
  // under test is the only reason to refuse it.
  auto request = [](const char* key, Json value) {
    Json r = {{"id", "i"}, {"url", "http://127.0.0.1:9/m"}, {"folder", ""}, {"fileName", "f.mkv"}};
    r[key] = std::move(value);
    return r;
  };
  struct Case {
    const char* command;
    Json args;
    std::string key, reason;
  };
  // The row with assets has the NUL in a key, the artwork name, and not in a value. The last row
  // gives the request as a list in the order id, url, folder, fileName, so both forms are covered.
  const Case cases[] = {
      {"download_set_dir", {{"dir", nul}}, "dir", as_path},
      {"disk_space", {{"path", nul}}, "path", as_path},
      {"save_url", {{"url", "http://127.0.0.1:9/f"}, {"path", nul}}, "path", as_path},
      {"download_start", {{"request", request("folder", nul)}}, "request", as_name},
      {"download_start", {{"request", request("fileName", nul)}}, "request", as_name},
      {"download_start", {{"request", request("assets", {{nul, "http://127.0.0.1:9/a"}})}}, "request", as_artwork},
      {"download_start", {{"request", {"i", "http://127.0.0.1:9/m", nul, "f.mkv"}}}, "request", as_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(rejection(c.command, c.args), wrapped(c.key, c.command, c.reason));
  }
  // This folder would exist if a command had worked on the shortened path.
  EXPECT_FALSE(std::filesystem::exists(cut));
}

#ifndef LUMARET_DEV_BUILD
TEST_F(DispatcherTest, DevelopmentCommandsRejectInReleaseBuilds) {
  // The seconds must be valid: arguments are read in release builds too, and a wrong one would be
  // rejected before the body gives its sentence.
  EXPECT_EQ(rejection("debug_freeze_ui", Json{{"seconds", 5}, {"extra", true}}), "Only available in development builds.");
  EXPECT_EQ(rejection("debug_crash", Bytes{9}), "Only available in development builds.");
}
#endif

TEST_F(DispatcherTest, CommandsWithoutArgumentsAcceptAnyPayload) {
  // A development build's debug_crash really crashes; tests/system checks that in a child.
#ifdef LUMARET_DEV_BUILD
  const auto names = {"app_info", "dev_session", "download_list", "mini_hide", "mini_drag_start"};
#else
  const auto names = {"app_info", "dev_session", "debug_crash", "download_list", "mini_hide", "mini_drag_start"};
#endif
  for (const char* name : names) {
    for (Payload p : {Payload(Json::object()), Payload(Json::array()), Payload(Json(42)), Payload(Bytes{1})}) {
      auto a = call(name, p);
      ASSERT_TRUE(a) << name;
      // A body may fail for reasons of its own in the fake app; only a complaint about arguments
      // is wrong here.
      if (!a->ok) {
        EXPECT_FALSE(a->value.get<std::string>().starts_with("invalid args")) << name << ": " << a->value;
      }
    }
  }
}

TEST_F(DispatcherTest, UnknownNamesAreNotHandled) {
  // Near misses in case, trailing space, length and prefix: a name has to match exactly.
  for (const char* name : {"App_info", "app_info ", "app_inf", "", "plugin:app_info", "Command"}) {
    // Starts as true so that the check below passes only if call() really wrote false.
    bool handled = true;
    EXPECT_FALSE(call(name, Json::object(), "main", &handled)) << name;
    EXPECT_FALSE(handled) << name;
  }
}

// A body that throws is answered once, with the exception's text as the rejection, on the UI
// thread and in a task alike.
class ThrowingShellApp : public testing::FakeShellApp {
 public:
  using FakeShellApp::FakeShellApp;
  // app_info asks the app for its folders, so this exception rises from inside a command's body.
  const Folders& folders() const override { throw std::runtime_error("folders are gone"); }
};

TEST_F(DispatcherTest, ABodyThatThrowsIsRejectedOnce) {
  // Replaces the fixture's app before any call is made, so no task holds the old one and TearDown
  // watches the new one.
  app = std::make_shared<ThrowingShellApp>(std::filesystem::path(::testing::TempDir()) / "dispatcher-throw");
  EXPECT_EQ(rejection("app_info", Json::object()), "folders are gone");
  // No player state is registered in this handle, so the task's lookup throws.
  EXPECT_TRUE(rejection("player_get", Json{{"name", "volume"}}).starts_with("state() called before manage()"));
}

// The keyring may wait for the user to unlock it, so the secret commands are answered from a
// task, never on the thread that dispatched them (the UI thread). A key over the limit keeps
// the keyring out of it.
TEST_F(DispatcherTest, SecretCommandsRunOffTheUiThread) {
  // 600 bytes against a limit of 513: each secret command checks the key's length before it turns
  // to the store.
  const Json key = std::string(600, 'k');
  const std::pair<const char*, Json> calls[] = {
      {"secret_get", Json{{"key", key}}}, {"secret_set", Json{{"key", key}, {"value", "v"}}}, {"secret_delete", Json{{"key", key}}}};
  // Does not go through call(), which keeps no record of the answering thread. The UI queue is not
  // drained here, so an answer that needed the UI thread would run into the timeout.
  for (const auto& [name, args] : calls) {
    auto answered_on = std::make_shared<std::promise<std::thread::id>>();
    CommandCall c{name, args, app, "main", Reply([=](bool, Json) { answered_on->set_value(std::this_thread::get_id()); })};
    ASSERT_TRUE(invoke_handler(c));
    c = CommandCall{};
    auto thread = answered_on->get_future();
    ASSERT_EQ(thread.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
    EXPECT_NE(thread.get(), std::this_thread::get_id()) << name;
  }
}

TEST_F(DispatcherTest, ExtraKeysAreIgnored) {
  auto a = call("window_buttons", Json{{"visible", true}, {"other", 1}, {"more", {1, 2}}});
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->ok);
  // A success without a value reaches the page as JSON null.
  EXPECT_EQ(a->value, nullptr);
}

}  // namespace
}  // namespace lumaret
