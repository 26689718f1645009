// The secret commands against the session's real gnome-keyring (scripts/with-session.sh).
#include <glib.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "system/system_commands.h"

namespace lumaret {
namespace {

namespace fs = std::filesystem;

const std::string kCli = LUMARET_BINARY_DIR "/tests/secret_cli";

struct Ran {
  int status;
  std::string out;
};

// Runs a program with the environment changed as given (nullopt removes a variable).
Ran run(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env = {}) {
  gchar** envp = g_get_environ();
  for (const auto& [name, value] : env) {
    envp = value ? g_environ_setenv(envp, name.c_str(), value->c_str(), TRUE) : g_environ_unsetenv(envp, name.c_str());
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = -1;
  GError* error = nullptr;
  g_spawn_sync(nullptr, args.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &status, &error);
  g_strfreev(envp);
  Ran r{status, out ? out : ""};
  if (error) {
    r.out = error->message;
    g_error_free(error);
  }
  g_free(out);
  return r;
}

class SecretsTest : public ::testing::Test {
 protected:
  // Keys of this process only: tests of other processes share the keyring.
  std::string key(const std::string& name) { return "test-" + std::to_string(getpid()) + "-" + name; }

  void TearDown() override {
    for (const auto& k : used) system::secret_delete(k);
  }
  std::string fresh(const std::string& name) {
    used.push_back(key(name));
    return used.back();
  }

  // The items stored for the key, found by the documented attributes alone.
  int stored_items(const std::string& k) {
    Ran r = run({"secret-tool", "search", "--all", "service", "tv.lumaret.desktop", "account", k});
    int items = 0;
    for (size_t at = r.out.find("\nlabel = "); at != std::string::npos; at = r.out.find("\nlabel = ", at + 1)) ++items;
    return items;
  }

  std::vector<std::string> used;
};

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(out.substr(at, end - at));
  return lines;
}

Json answer_of(const Outcome& out) {
  EXPECT_TRUE(out.is_ok()) << out.error();
  return out.is_ok() ? out.value() : Json("(rejected)");
}

TEST_F(SecretsTest, StoresReplacesAndDeletesOneEntryPerKey) {
  const std::string k = fresh("token");
  EXPECT_EQ(answer_of(system::secret_get(k)), nullptr);
  EXPECT_EQ(answer_of(system::secret_delete(k)), nullptr);

  EXPECT_EQ(answer_of(system::secret_set(k, "first")), nullptr);
  EXPECT_EQ(answer_of(system::secret_set(k, "second")), nullptr);
  EXPECT_EQ(answer_of(system::secret_get(k)), "second");
  EXPECT_EQ(stored_items(k), 1);
  // The stored form: readable by the attributes alone, labelled with key and service.
  Ran tool = run({"secret-tool", "search", "service", "tv.lumaret.desktop", "account", k});
  EXPECT_NE(tool.out.find("label = " + k + ".tv.lumaret.desktop"), std::string::npos) << tool.out;
  EXPECT_NE(tool.out.find("secret = second"), std::string::npos) << tool.out;

  EXPECT_EQ(answer_of(system::secret_set(k, "")), nullptr);
  EXPECT_EQ(answer_of(system::secret_get(k)), "");

  const std::string odd = std::string("caf\xC3\xA9 \xF0\x9F\x8E\xAC with a NUL ") + '\0' + " inside";
  EXPECT_EQ(answer_of(system::secret_set(k, odd)), nullptr);
  EXPECT_EQ(answer_of(system::secret_get(k)), odd);

  EXPECT_EQ(answer_of(system::secret_delete(k)), nullptr);
  EXPECT_EQ(answer_of(system::secret_get(k)), nullptr);
  EXPECT_EQ(answer_of(system::secret_delete(k)), nullptr);
  EXPECT_EQ(stored_items(k), 0);
}

TEST_F(SecretsTest, LimitsAreCheckedBeforeTheStoreIsTouched) {
  const std::string prefix = key("");
  const std::string longest = fresh("") + std::string(513 - prefix.size(), 'k');
  ASSERT_EQ(longest.size(), 513u);
  EXPECT_EQ(answer_of(system::secret_set(longest, "v")), nullptr);
  EXPECT_EQ(answer_of(system::secret_get(longest)), "v");
  EXPECT_EQ(answer_of(system::secret_delete(longest)), nullptr);

  const std::string too_long = longest + "k";
  const std::string key_text = "Attribute 'user' is longer than platform limit of 513 chars";
  EXPECT_EQ(system::secret_set(too_long, "v").error(), key_text);
  EXPECT_EQ(system::secret_get(too_long).error(), key_text);
  EXPECT_EQ(system::secret_delete(too_long).error(), key_text);
  EXPECT_EQ(stored_items(too_long), 0);

  // The value counts UTF-16 code units: two for a character outside the Basic Multilingual
  // Plane, one for any other, however many UTF-8 bytes it takes.
  const std::string film = "\xF0\x9F\x8E\xAC", euro = "\xE2\x82\xAC";
  auto repeat = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  const std::string value_text = "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
  const std::string k = fresh("limits");
  for (const std::string& fits : {std::string(1280, 'a'), repeat(euro, 1280), repeat(film, 640)}) {
    EXPECT_EQ(answer_of(system::secret_set(k, fits)), nullptr);
    EXPECT_EQ(answer_of(system::secret_get(k)), fits);
  }
  for (const std::string& over : {std::string(1281, 'a'), repeat(euro, 1281), repeat(film, 640) + "a"}) {
    EXPECT_EQ(system::secret_set(k, over).error(), value_text);
  }
  EXPECT_EQ(answer_of(system::secret_get(k)), repeat(film, 640));  // the last stored value stands
}

TEST_F(SecretsTest, BytesThatAreNotUtf8AreReportedAsSuch) {
  const std::string k = fresh("corrupt");
  SecretSchema schema{};
  schema.name = "tv.lumaret.desktop";
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  SecretValue* bad = secret_value_new("\xFF\xFE\x00\xD8", 4, "application/octet-stream");
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "bad", bad, nullptr, &error, "service",
                                                "tv.lumaret.desktop", "account", k.c_str(), nullptr))
      << (error ? error->message : "");
  secret_value_unref(bad);
  EXPECT_EQ(system::secret_get(k).error(), "Data is not UTF-8 encoded");
}

TEST_F(SecretsTest, AValueOutlivesTheProcessThatStoredIt) {
  const std::string k = fresh("restart");
  Ran set = run({kCli, "set", k, "from another run"});
  ASSERT_EQ(set.status, 0) << set.out;
  EXPECT_EQ(answer_of(system::secret_get(k)), "from another run");

  EXPECT_EQ(answer_of(system::secret_set(k, "from this run")), nullptr);
  Ran get = run({kCli, "get", k});
  EXPECT_EQ(get.out, "\"from this run\"\n");
}

// Without a session bus there is no Secret Service to reach: a sentence, not a hang. No X
// display either, so the bus library cannot start a bus of its own.
TEST_F(SecretsTest, NoSecretServiceGivesASentence) {
  const fs::path empty = fs::path(::testing::TempDir()) / ("no-bus-" + std::to_string(getpid()));
  fs::create_directories(empty);
  const std::map<std::string, std::optional<std::string>> no_bus = {
      {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", empty.string()}};
  for (const char* action : {"get", "delete"}) {
    Ran r = run({kCli, action, "account-token"}, no_bus);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("error: Couldn't access platform secure storage: ")) << r.out;
  }
  Ran r = run({kCli, "set", "account-token", "v"}, no_bus);
  EXPECT_TRUE(r.out.starts_with("error: Couldn't access platform secure storage: ")) << r.out;
  fs::remove_all(empty);
}

// A keyring of its own, locked after a value was stored, in a session without a display where
// its unlock prompt cannot show: each command gives a sentence, and a delete that could not
// happen is not reported as done.
TEST_F(SecretsTest, ALockedKeyringGivesASentence) {
  const fs::path home = fs::path(::testing::TempDir()) / ("locked-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  const std::string script =
      "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
      "\"$0\" set locked-key value >/dev/null && \"$0\" lock && "
      "{ \"$0\" get locked-key; \"$0\" delete locked-key; \"$0\" set locked-key other; }";
  Ran r = run({"dbus-run-session", "--", "sh", "-c", script, kCli},
              {{"HOME", home.string()},
               {"XDG_DATA_HOME", (home / "data").string()},
               {"XDG_RUNTIME_DIR", (home / "run").string()},
               {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
               {"DISPLAY", std::nullopt}});
  const std::string sentence = "error: Couldn't access platform secure storage: ";
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  for (const auto& line : lines) EXPECT_TRUE(line.starts_with(sentence)) << line;
  fs::remove_all(home);
}

// The same with the test's display: the unlock prompt shows, and the commands wait for the
// user however long they take; a cancelled prompt is a failure that changed nothing.
TEST_F(SecretsTest, ALockedKeyringIsWaitedForUntilTheUserAnswersItsPrompt) {
  const fs::path home = fs::path(::testing::TempDir()) / ("prompt-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  Ran r = run({"dbus-run-session", "--", "sh", LUMARET_SOURCE_DIR "/tests/system/unlock_prompt.sh", kCli},
              {{"HOME", home.string()},
               {"XDG_DATA_HOME", (home / "data").string()},
               {"XDG_RUNTIME_DIR", (home / "run").string()},
               {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
               {"NO_AT_BRIDGE", "1"}});  // no accessibility bus writing to the output
  const std::string failed = "error: Couldn't access platform secure storage: ";
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0], "still waiting after 4 s");
  EXPECT_EQ(lines[1], "\"old\"");
  EXPECT_TRUE(lines[2].starts_with(failed)) << lines[2];  // the write whose prompt was cancelled
  EXPECT_TRUE(lines[3].starts_with(failed)) << lines[3];  // the delete whose prompt was cancelled
  EXPECT_EQ(lines[4], "\"old\"");
  EXPECT_EQ(lines[5], "\"old\"");  // and still, a while later
  fs::remove_all(home);
}

// A keyring that stops answering for longer than D-Bus's usual 25 s limit just as a command's
// call reaches it: the command waits, answers as the keyring then did, and the entry is as the
// answer says. Each case stalls at the call that once gave up early (and a failure was answered
// while the keyring went on to do it), in a session of its own, side by side.
TEST_F(SecretsTest, AKeyringThatAnswersLateIsWaitedFor) {
  struct Case {
    std::string method;
    std::vector<std::string> command;
    std::string answer, entry_after;
  };
  const std::vector<Case> cases = {
      {"OpenSession", {"get", "the-key"}, "\"old\"", "\"old\""},
      {"CreateItem", {"set", "the-key", "new"}, "null", "\"new\""},
      {"Delete", {"delete", "the-key"}, "null", "null"},
  };
  std::vector<fs::path> homes;
  std::vector<std::future<Ran>> runs;
  for (const Case& c : cases) {
    const fs::path home = fs::path(::testing::TempDir()) / ("stalled-" + c.method + "-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    std::vector<std::string> argv = {"dbus-run-session", "--", "sh", LUMARET_SOURCE_DIR "/tests/system/stalled_keyring.sh", kCli, c.method};
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    const std::map<std::string, std::optional<std::string>> env = {{"HOME", home.string()},
                                                                     {"XDG_DATA_HOME", (home / "data").string()},
                                                                     {"XDG_RUNTIME_DIR", (home / "run").string()},
                                                                     {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                                                     {"DISPLAY", std::nullopt}};
    runs.push_back(std::async(std::launch::async, run, argv, env));
    homes.push_back(home);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Ran r = runs[i].get();
    const std::vector<std::string> lines = lines_of(r.out);
    SCOPED_TRACE(cases[i].method);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "still waiting after 30 s");
    EXPECT_EQ(lines[1], cases[i].answer);
    EXPECT_EQ(lines[2], cases[i].entry_after);
    fs::remove_all(homes[i]);
  }
}

}  // namespace
}  // namespace lumaret
