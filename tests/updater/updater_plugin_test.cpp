// The updater against the update server: a newer signed package replaces the install tree;
// every refused update leaves the tree as it was and nothing beside it.
#include <gtest/gtest.h>
#include <sodium.h>
#include <pwd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "plugins/plugin_calls.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/updater/update_manifest.h"
#include "support/fake_shell_app.h"
#include "updater/update_fixture.h"

namespace lumaret::testing {
namespace {

// The other versions in these tests lie around this pair: beta.17 is older than the running one,
// beta.20 later than the next.
constexpr const char* kRunning = "0.1.0-beta.18";
constexpr const char* kNext = "0.1.0-beta.19";

// The encoded length counts the closing zero byte: three bytes give a length of 5, and dropping
// the last one leaves the four characters.
std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminator
  return out;
}

// Decoding never makes text longer, so a buffer of the text's size is enough; eight characters
// give at most six bytes, and `length` then cuts off the rest.
std::string unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &length,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

// Root writes anywhere: while this lives, a process run by root (as CI runs the tests) runs as
// "nobody", every thread of it, keeping root as its saved id to come back to.
class WithoutRoot {
 public:
  WithoutRoot() {
    // For an ordinary user nothing happens: dropped_ stays false and the destructor has nothing to
    // undo.
    if (::geteuid() != 0) return;
    const passwd* nobody = ::getpwnam("nobody");
    // The third argument keeps 0 as the saved user id, without which the destructor could not go
    // back. Only user ids change; the group ids stay as they were.
    dropped_ = nobody && ::setresuid(nobody->pw_uid, nobody->pw_uid, 0) == 0;
    EXPECT_TRUE(dropped_) << "cannot run as nobody: " << (nobody ? std::strerror(errno) : "no such user");
  }
  ~WithoutRoot() {
    if (!dropped_) return;
    EXPECT_EQ(::setresuid(0, 0, 0), 0) << std::strerror(errno);
  }
  WithoutRoot(const WithoutRoot&) = delete;
  WithoutRoot& operator=(const WithoutRoot&) = delete;

 private:
  bool dropped_ = false;
};

// What is slow to make and the same for all tests (keys, releases, the server) is made once for
// the suite and held in static pointers. The install tree, app, settings and plugin belong to one
// test, or to one case where a test calls SetUp again in a loop.
class Updater : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = fs::temp_directory_path() / "lumaret-updater-XXXXXX";
    root_ = new fs::path(mkdtemp(pattern.data()));
    // mkdtemp makes a folder only its owner can enter, which would stop a process that has become
    // "nobody" before it reached an install.
    fs::permissions(*root_, fs::perms(0755));  // the installs are reached also without root
    fs::path tree = *root_ / "new-tree";
    fs::create_directories(tree / "share");
    fs::create_directories(tree / "lib");
    write_file(tree / "lumaret", "#!/bin/sh\necho new\n");
    fs::permissions(tree / "lumaret", fs::perms(0755));
    write_file(tree / "share" / "data.txt", "new data");
    write_file(tree / "lib" / "libthing.so.1", "library");
    fs::create_symlink("libthing.so.1", tree / "lib" / "libthing.so");

    // The tool prints the public key and run_tool strips the line end, so the text can serve as
    // the configured key unchanged.
    good_key_ = new std::string(run_tool({"python3", kTool, "keys", (*root_ / "keys" / "good").string()}));
    run_tool({"python3", kTool, "keys", (*root_ / "keys" / "other").string()});
    // The server has to run before the releases are made, because its port is part of the base URL
    // each release is given.
    server_ = new UpdateServer(*root_ / "srv");
    // All releases pack the same tree and differ only in version and key. So "other" is refused
    // for its key alone, and "old" and "equal" are passed over for their versions alone.
    auto release = [&](const char* folder, const char* version, const char* keys) {
      run_tool({"python3", kTool, "release", "--keys", (*root_ / "keys" / keys).string(), "--tree", tree.string(),
                "--version", version, "--out", (*root_ / "srv" / folder).string(), "--base-url", server_->url(folder),
                "--notes", "What is new"});
    };
    release("good", kNext, "good");
    release("other", kNext, "other");
    release("old", "0.1.0-beta.17", "good");
    release("equal", kRunning, "good");
  }
  static void TearDownTestSuite() {
    // The server is stopped first, as it serves files from the folder that is removed next.
    delete server_;
    fs::remove_all(*root_);
    delete root_;
    delete good_key_;
  }

  void SetUp() override {
    // The counter also grows when a test calls SetUp itself, so every case gets an install and an
    // app folder that no earlier one has touched.
    static int count = 0;
    // The install is the only thing in its parent folder. Tests rely on this when they count one
    // entry there to show that no staging folder or old tree is left.
    parent_ = *root_ / "installs" / std::to_string(++count);
    install_ = parent_ / "lumaret-app";
    fs::create_directories(install_ / "share");
    write_file(install_ / "lumaret", "#!/bin/sh\necho old\n");
    fs::permissions(install_ / "lumaret", fs::perms(0755));
    write_file(install_ / ".lumaret-version", std::string(kRunning) + "\n");
    write_file(install_ / "share" / "data.txt", "old data");
    app_ = std::make_shared<FakeShellApp>(*root_ / "app" / std::to_string(count));
    apps_->push_back(app_);
    settings_ = shell::UpdaterSettings{
        .endpoints = {server_->url("good/latest.json")},
        .pubkey = *good_key_,
        .current_version = kRunning,
        .install_folder = install_,
        .executable = "lumaret",
        .platform = shell::platform_key(),
    };
    // Short enough for a stalled download to fail while `call` is still waiting for the answer.
    settings_.package_limits.stall_seconds = 2;
    // The plugin is given a function that reads settings_, not a fixed set, so a test can change
    // endpoints or key after SetUp and the next command works with the change.
    plugin_ = shell::make_updater_plugin([this] { return settings_; });
  }

  Answer call(const std::string& command, Json args = Json::object()) {
    // Without an answer in time the test is marked as failed, and the caller gets a failed Answer
    // instead of an empty one, so it can still read ok and text().
    auto answer = call_plugin(*plugin_, app_, command, std::move(args)).wait(30);
    EXPECT_TRUE(answer) << command << " was not answered";
    return answer.value_or(Answer{false, "no answer"});
  }

  // A manifest in the server's root, from the good one with `change` applied.
  std::string manifest(const std::string& name, const std::function<void(Json&)>& change) {
    // Starting from the good manifest means that only what `change` touches can cause a refusal.
    // The file goes into the server's root under `name`, so a name used twice replaces the earlier
    // manifest.
    Json m = Json::parse(read_file(*root_ / "srv" / "good" / "latest.json"));
    change(m);
    write_file(*root_ / "srv" / (name + ".json"), m.dump());
    return server_->url(name + ".json");
  }
  // Returns a reference into `m`, to be used only while `m` lives. The key is that of the system
  // the test runs on.
  Json& package_entry(Json& m) { return m["platforms"][shell::platform_key()]; }

  // A manifest offering `version` with the good package signed again by the good key, `comment`
  // as its trusted comment.
  std::string signed_as(const std::string& name, const std::string& comment, const std::string& version) {
    // The copied package always holds the kNext tree, whatever `version` and `comment` say.
    // Passing beta.20 for both therefore gives a signature that matches its manifest over a tree
    // that does not.
    const fs::path copy = *root_ / "srv" / (name + ".tar.gz");
    write_file(copy, read_file(good_package()));
    run_tool({"minisign", "-S", "-s", (*root_ / "keys" / "good" / "minisign.key").string(), "-m", copy.string(), "-t", comment});
    // minisign leaves its signature in a file beside the package; the manifest carries that whole
    // file in base64, trusted comment included.
    std::string sig = base64(read_file(copy.string() + ".minisig"));
    return manifest(name, [&](Json& m) {
      m["version"] = version;
      package_entry(m)["url"] = server_->url(name + ".tar.gz");
      package_entry(m)["signature"] = sig;
    });
  }
  // The name has to equal the one the release tool gives the package, built from version and
  // platform.
  static fs::path good_package() {
    return *root_ / "srv" / "good" / ("lumaret-" + std::string(kNext) + "-" + shell::platform_key() + ".tar.gz");
  }

  // Returns the payloads in the order they were sent, so the first and last can be checked as the
  // start and end of a download.
  std::vector<Json> download_events() const {
    std::vector<Json> out;
    for (const Event& e : app_->events()) {
      if (e.name == "updater-download") {
        EXPECT_EQ(e.target, "main");
        out.push_back(e.payload);
      }
    }
    return out;
  }

  static fs::path* root_;
  static std::string* good_key_;
  static UpdateServer* server_;
  fs::path parent_, install_;
  std::shared_ptr<FakeShellApp> app_;
  // Kept for the whole run: a task may hold the last reference to its app after it answered,
  // and a pool must not be torn down from one of its own threads.
  static inline auto* apps_ = new std::vector<std::shared_ptr<FakeShellApp>>();
  shell::UpdaterSettings settings_;
  std::unique_ptr<shell::Plugin> plugin_;
};

fs::path* Updater::root_ = nullptr;
std::string* Updater::good_key_ = nullptr;
UpdateServer* Updater::server_ = nullptr;

TEST_F(Updater, InstallsANewerSignedPackageInPlaceOfTheTree) {
  Answer offer = call("check");
  ASSERT_TRUE(offer.ok) << offer.text();
  EXPECT_EQ(offer.value["version"], kNext);
  EXPECT_EQ(offer.value["currentVersion"], kRunning);
  EXPECT_EQ(offer.value["body"], "What is new");

  // The id ties the command to the offer of the check before it; version and URL are not passed
  // again.
  Answer installed = call("download_and_install", {{"id", offer.value["id"]}});
  ASSERT_TRUE(installed.ok) << installed.text();
  auto files = snapshot(install_);
  EXPECT_EQ(files["lumaret"], "#!/bin/sh\necho new\n");
  EXPECT_EQ(files["share/data.txt"], "new data");
  // snapshot records a link by its target, so this shows that the link was unpacked as a link and
  // not as a copy of the library.
  EXPECT_EQ(files["lib/libthing.so"], "-> libthing.so.1");
  EXPECT_EQ(files[".lumaret-version"], std::string(kNext) + "\n");
  EXPECT_TRUE(fs::status(install_ / "lumaret").permissions() == fs::perms(0755));
  EXPECT_EQ(std::distance(fs::directory_iterator(parent_), fs::directory_iterator()), 1)
      << "the staging folder and the old tree are gone";

  std::vector<Json> events = download_events();
  // At least three events means at least one Progress between Started and Finished, so the loop
  // below cannot pass without testing anything.
  ASSERT_GE(events.size(), 3u);
  const auto size = fs::file_size(good_package());
  EXPECT_EQ(events.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", size}}}}));
  EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
  std::uint64_t received = 0;
  // Skips the first and last event. Each chunkLength counts only the bytes of that step, so the
  // sum, not the last value, must equal the package's size.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, size);

  EXPECT_FALSE(call("download_and_install", {{"id", offer.value["id"]}}).ok) << "an installed offer is used up";

  // Until a restart runs the installed version, a check does not offer it again; a later one it does.
  Answer again = call("check");
  // The settings still name beta.18 as the current version, so beta.19 can be held back only
  // because the plugin remembers what it installed.
  ASSERT_TRUE(again.ok) << again.text();
  EXPECT_TRUE(again.value.is_null()) << again.value;
  settings_.endpoints = {manifest("later", [](Json& m) { m["version"] = "0.1.0-beta.20"; })};
  EXPECT_EQ(call("check").value["version"], "0.1.0-beta.20");
}

TEST_F(Updater, DownloadThenInstallIsTheSameInTwoSteps) {
  Answer offer = call("check");
  ASSERT_TRUE(offer.ok) << offer.text();
  // The refusal must not use up the offer: the same id is downloaded and installed right after.
  Answer install_first = call("install", {{"id", offer.value["id"]}});
  EXPECT_EQ(install_first.text(), "Download this update before installing it.");
  ASSERT_TRUE(call("download", {{"id", offer.value["id"]}}).ok);
  EXPECT_EQ(read_file(install_ / "share" / "data.txt"), "old data") << "a download alone changes nothing";
  ASSERT_TRUE(call("install", {{"id", offer.value["id"]}}).ok);
  EXPECT_EQ(read_file(install_ / "share" / "data.txt"), "new data");
}

TEST_F(Updater, AnOlderOrEqualVersionIsNoUpdate) {
  // Both cases are good answers with a null value: finding no update is not an error. The release
  // "old" is beta.17 and "equal" is beta.18, the running version.
  for (const char* folder : {"old", "equal"}) {
    settings_.endpoints = {server_->url(std::string(folder) + "/latest.json")};
    Answer answer = call("check");
    ASSERT_TRUE(answer.ok) << answer.text();
    EXPECT_TRUE(answer.value.is_null()) << folder << ": " << answer.value;
  }
}

TEST_F(Updater, ACheckThatCannotBeMadeSaysWhy) {
  // Each setup spoils one thing after SetUp has restored the rest. `starts` holds only the
  // beginning of the expected sentence, since some messages go on with details.
  struct Case {
    std::function<void()> setup;
    std::string starts;
  } cases[] = {
      {[&] { settings_.endpoints = {"http://127.0.0.1:9/latest.json"}; }, "Could not reach the update server"},
      {[&] { settings_.endpoints = {"http://updates.example.com/latest.json"}; }, "Updates are fetched only over https"},
      {[&] { settings_.endpoints = {"file:///etc/passwd"}; }, "Updates are fetched only over https"},
      {[&] { settings_.endpoints = {server_->url("missing.json")}; }, "The update server answered 404 Not Found"},
      {[&] { settings_.endpoints = {server_->url("good/" + good_package().filename().string())}; },
       "The update manifest cannot be read."},
      {[&] { settings_.endpoints = {manifest("no-platform", [](Json& m) { m["platforms"] = Json::object(); })}; },
       "The update manifest has no package for"},
      {[&] { settings_.endpoints = {manifest("bad-version", [](Json& m) { m["version"] = "soon"; })}; },
       "The update manifest names no valid version."},
      {[&] { settings_.pubkey = "not a key"; }, "The configured update key cannot be read."},
      {[&] { settings_.pubkey = ""; }, "This build of Lumaret has no update source."},
      {[&] { settings_.endpoints = {}; }, "This build of Lumaret has no update source."},
      // Offered only to a copy that can install it.
      {[&] { fs::remove(install_ / ".lumaret-version"); },
       "Lumaret 0.1.0-beta.19 is available, but this copy cannot install it: it was not installed from a package."},
  };
  ::testing::internal::CaptureStderr();
  for (auto& c : cases) {
    // Makes a fresh install and fresh settings, so a key or endpoint spoiled by one case does not
    // reach the next.
    SetUp();
    c.setup();
    Answer answer = call("check");
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.text().starts_with(c.starts)) << answer.text();
  }
  {
    SetUp();
    // For an ordinary user this takes away the right to create anything in the parent folder. Root
    // ignores permission bits, so for root the check below also has to run as another user.
    fs::permissions(parent_, fs::perms::owner_write, fs::perm_options::remove);
    Answer answer;
    {
      // The block ends before the permissions are restored, so that is done with the original user
      // id again. `answer` is declared outside to outlive it.
      WithoutRoot user;
      answer = call("check");
    }
    // Without the write bit an ordinary user could not remove the install when the suite is torn
    // down.
    fs::permissions(parent_, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(answer.text(), "Lumaret 0.1.0-beta.19 is available, but this copy cannot install it: it cannot write beside its folder, in " +
                                 parent_.string() + ".");
  }
  // A check that cannot be made is an answer, not a fault of the program: no panic report.
  const std::string reported = ::testing::internal::GetCapturedStderr();
  // The capture began before the loop, so this covers every case above, including the folder that
  // cannot be written.
  EXPECT_EQ(reported.find("uncaught exception"), std::string::npos) << reported;
}

TEST_F(Updater, ARefusedPackageLeavesTheTreeUntouched) {
  const std::string package = read_file(good_package());
  const std::string package_name = good_package().filename().string();
  // Puts the bytes into the server's root and returns their URL; the signature stays in the
  // manifest, so changed bytes no longer fit it.
  auto copy_package = [&](const std::string& name, std::string bytes) {
    write_file(*root_ / "srv" / name, bytes);
    return server_->url(name);
  };
  const std::string here = shell::platform_key();
  // `error` is the start of the expected sentence. In the last cases the package is signed by the
  // good key, and the refusal comes from what the trusted comment or the tree says: a manifest
  // that claims beta.20 for the beta.19 package is stopped because the signature still names
  // beta.19.
  struct Case {
    std::string name;
    std::function<std::string()> endpoint;  // made when the case runs
    std::string error;
  } cases[] = {
      {"another key's signature", [&] { return server_->url("other/latest.json"); },
       "The update was signed with a key other than this program's."},
      {"an empty signature",
       [&] { return manifest("empty-sig", [&](Json& m) { package_entry(m)["signature"] = ""; }); },
       "The update has no signature."},
      {"no signature", [&] { return manifest("no-sig", [&](Json& m) { package_entry(m).erase("signature"); }); },
       "The update has no signature."},
      {"a tampered byte",
       [&] {
         std::string bytes = package;
         // Flips one bit in the middle and keeps the length, so the size cannot give the change
         // away and the signature has to.
         bytes[bytes.size() / 2] ^= 0x01;
         std::string url = copy_package("tampered.tar.gz", bytes);
         return manifest("tampered", [&](Json& m) { package_entry(m)["url"] = url; });
       },
       "The update's signature does not match the package."},
      {"a changed trusted comment",
       [&] {
         return manifest("comment", [&](Json& m) {
           std::string sig = unbase64(package_entry(m)["signature"]);
           // The searched text is 18 characters long with its line break, so `at` is the first
           // character of the comment: "lumaret ..." becomes "xlumaret ...". The signature over
           // the package still fits; only the one that covers the comment fails.
           size_t at = sig.find("\ntrusted comment: ") + 18;
           sig.insert(at, "x");
           package_entry(m)["signature"] = base64(sig);
         });
       },
       "The update's signature does not match its trusted comment."},
      {"a legacy signature",
       [&] {
         fs::path copy = *root_ / "srv" / "legacy.tar.gz";
         write_file(copy, package);
         // The same bytes and the same key as the good release, so the form of the signature is
         // the only reason left to refuse it.
         run_tool({"minisign", "-S", "-l", "-s", (*root_ / "keys" / "good" / "minisign.key").string(), "-m",
                   copy.string()});
         std::string sig = base64(read_file(copy.string() + ".minisig"));
         return manifest("legacy", [&](Json& m) {
           package_entry(m)["url"] = server_->url("legacy.tar.gz");
           package_entry(m)["signature"] = sig;
         });
       },
       "The update is signed in minisign's legacy form"},
      {"a stalled download",
       [&] {
         std::string url = copy_package("stalled.tar.gz", package);
         // The marker file beside the package makes the server hold this one download; the limit
         // set in SetUp then ends it.
         write_file(*root_ / "srv" / "stalled.tar.gz.stall", "");
         return manifest("stalled", [&](Json& m) { package_entry(m)["url"] = url; });
       },
       "The update download stalled"},
      {"a package that is gone",
       [&] { return manifest("gone", [&](Json& m) { package_entry(m)["url"] = server_->url("gone.tar.gz"); }); },
       "The update server answered 404 Not Found"},
      {"a package over plain http",
       [&] { return manifest("plain", [&](Json& m) { package_entry(m)["url"] = "http://example.com/p.tar.gz"; }); },
       "Updates are fetched only over https"},
      {"a download that trickles",
       [&] {
         std::string url = copy_package("trickle.tar.gz", package);
         // Here bytes do keep arriving, but too slowly, so a limit that only watched for silence
         // would not end the download.
         write_file(*root_ / "srv" / "trickle.tar.gz.trickle", "");
         return manifest("trickle", [&](Json& m) { package_entry(m)["url"] = url; });
       },
       "The update download stalled: less than 1 KB a second arrived for 2 seconds."},
      {"an older package offered as newer",
       [&] { return manifest("replay", [&](Json& m) { m["version"] = "0.1.0-beta.20"; }); },
       "The update's signature is for “lumaret 0.1.0-beta.19 " + here + "”, not for Lumaret 0.1.0-beta.20 on " + here + "."},
      {"a package signed for another system",
       [&] { return signed_as("elsewhere", "lumaret 0.1.0-beta.19 linux-elsewhere", kNext); },
       "The update's signature is for “lumaret 0.1.0-beta.19 linux-elsewhere”, not for Lumaret 0.1.0-beta.19 on " + here + "."},
      {"a signature that names no version",
       [&] { return signed_as("unnamed", "timestamp:1 file:lumaret.tar.gz", kNext); },
       "The update's signature is for “timestamp:1 file:lumaret.tar.gz”"},
      {"a tree that is not the version its signature names",
       [&] { return signed_as("mislabelled", "lumaret 0.1.0-beta.20 " + here, "0.1.0-beta.20"); },
       "The update package holds version 0.1.0-beta.19, not the version its manifest offers."},
  };
  for (auto& c : cases) {
    SetUp();
    settings_.endpoints = {c.endpoint()};
    // Taken before the check, so anything that either command changes in the install shows up in
    // the comparison.
    const auto before = snapshot(install_);
    Answer offer = call("check");
    // All these faults come to light only at the install: the check must still make an offer, or
    // the refusal below would prove nothing.
    ASSERT_TRUE(offer.ok && offer.value.is_object()) << c.name << ": " << offer.text();
    Answer answer = call("download_and_install", {{"id", offer.value["id"]}});
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_TRUE(answer.text().starts_with(c.error)) << c.name << ": " << answer.text();
    EXPECT_EQ(snapshot(install_), before) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(parent_), fs::directory_iterator()), 1)
        << c.name << ": nothing is left beside the install";
    // Must hold even where all bytes arrive, as with the tampered package: a refused update is not
    // reported as finished.
    for (const Json& e : download_events()) EXPECT_NE(e["event"], "Finished") << c.name;
  }
}

// A failure after the package was verified (here: the unpacked tree is not the version it was
// signed as) leaves the offer in place: installing it again tries again, with the same sentence.
TEST_F(Updater, AFailedInstallKeepsTheOffer) {
  settings_.endpoints = {signed_as("kept", "lumaret 0.1.0-beta.20 " + shell::platform_key(), "0.1.0-beta.20")};
  Answer offer = call("check");
  ASSERT_TRUE(offer.ok) << offer.text();
  const auto before = snapshot(install_);
  // The second round uses the same id. Had the failure dropped the offer, the answer would be that
  // the update is no longer offered.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(call("download_and_install", {{"id", offer.value["id"]}}).text(),
              "The update package holds version 0.1.0-beta.19, not the version its manifest offers.")
        << attempt;
  }
  EXPECT_EQ(snapshot(install_), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(parent_), fs::directory_iterator()), 1);
}

TEST_F(Updater, OneUpdateAtATimeAndOnlyTheLastCheckSOffer) {
  // A check answered late, with the same offer, leaves the id the page holds valid.
  Answer first = call("check");
  Answer second = call("check");
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_EQ(first.value["id"], second.value["id"]);
  settings_.endpoints = {server_->url("old/latest.json")};
  // A check that finds nothing newer also withdraws the earlier offer, so the id from `first` is
  // refused next.
  ASSERT_TRUE(call("check").value.is_null());
  EXPECT_EQ(call("download_and_install", {{"id", first.value["id"]}}).text(),
            "This update is no longer offered; check for updates again.");
  settings_.endpoints = {server_->url("good/latest.json")};
  // No offer stands at this point, yet the answer is about the type of `id`: arguments are checked
  // before the offer is looked up.
  EXPECT_EQ(call("download_and_install", {{"id", "x"}}).text(),
            "invalid args `id` for command `download_and_install`: invalid type: string \"x\", expected u64");

  std::string url = server_->url("slow.tar.gz");
  write_file(*root_ / "srv" / "slow.tar.gz", read_file(good_package()));
  // Holds the first download open long enough for the second command to arrive while it is under
  // way.
  write_file(*root_ / "srv" / "slow.tar.gz.stall", "");
  settings_.endpoints = {manifest("slow", [&](Json& m) { package_entry(m)["url"] = url; })};
  Answer offer = call("check");
  auto running = call_plugin(*plugin_, app_, "download_and_install", {{"id", offer.value["id"]}});
  // Waits for the first download event, which proves that the first command has begun; without it
  // the second could get in before the first.
  ASSERT_TRUE(spin_until([&] { return !download_events().empty(); }));
  EXPECT_EQ(call("download_and_install", {{"id", offer.value["id"]}}).text(), "An update is already being installed.");
  // The held download ends with a stall error. Waiting for it here keeps the command from running
  // on after the test's install and settings are gone.
  EXPECT_FALSE(running.wait(30)->ok);
}

}  // namespace
}  // namespace lumaret::testing
