/*
 * Checks how libmpv is searched for, loaded and called. Most tests use stub builds that note the
 * calls they receive in a journal, which is read back through dlsym and emptied each time; the
 * last test talks to a real libmpv. Whether a library is mapped is state of the whole process: one
 * that has made a player stays mapped after the player is gone, while one that could not serve is
 * unloaded. Later checks in the same process see what earlier loads left behind.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include "mpv/mpv_api.h"

namespace lumaret::mpv {
namespace {

namespace fs = std::filesystem;

const fs::path kFull = fs::path(STUB_MPV_DIR) / "stub-full" / "libmpv.so.2";
const fs::path kNoLog = fs::path(STUB_MPV_DIR) / "stub-nolog" / "libmpv.so.2";

// RTLD_NOLOAD gives a handle only if the library is already mapped, so asking does not load it.
// The handle still counts as a reference and must be closed, or the check itself would keep the
// library mapped.
bool is_loaded(const fs::path& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Returns the noted calls and empties the journal, so the next call shows only what happened in
// between. The text is copied into a string first, because the pointer belongs to the library. The
// library must already be mapped, otherwise the placeholder text comes back.
std::string journal(const fs::path& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return "(not loaded)";
  auto read = reinterpret_cast<const char* (*)()>(dlsym(handle, "stub_mpv_journal"));
  std::string text = read();
  reinterpret_cast<void (*)()>(dlsym(handle, "stub_mpv_clear"))();
  dlclose(handle);
  return text;
}

class LoaderTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's folders.
  fs::path root = fs::path(::testing::TempDir()) / ("loader-" + std::to_string(::getpid()));
  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  // Removing the tree deletes the symbolic links placed in it, not the stub libraries they point
  // to.
  void TearDown() override { fs::remove_all(root); }
  // Places `library` at root/<relative> (or a folder of that name when library is empty).
  fs::path place(const std::string& relative, const fs::path& library) {
    const fs::path at = root / relative;
    fs::create_directories(at.parent_path());
    if (library.empty()) {
      fs::create_directories(at);
    } else {
      fs::create_symlink(library, at);
    }
    return at;
  }
};

TEST_F(LoaderTest, CandidatesKeepFolderOrderThenNameOrderThenBareNames) {
  const fs::path first = root / "first", second = root / "second", absent = root / "absent";
  place("first/libmpv.so", kFull);
  place("second/libmpv.so.2", kFull);
  place("second/libmpv.so", "");  // a folder named like the library still counts
  // Folder order outranks name order: libmpv.so in the first folder precedes libmpv.so.2 in the
  // second. The absent folder adds nothing. The bare names come last; without a slash, dlopen
  // looks for them in the system's own library paths.
  EXPECT_EQ(libmpv_candidates({absent, first, second}),
            (std::vector<std::string>{(first / "libmpv.so").string(), (second / "libmpv.so.2").string(),
                                      (second / "libmpv.so").string(), "libmpv.so.2", "libmpv.so"}));

  Folders folders;
  folders.resource = root;
  const auto searched = libmpv_folders(folders);
  ASSERT_GE(searched.size(), 5u);
  EXPECT_EQ(searched[0], root / "lib");
  EXPECT_EQ(searched[1], root);
  EXPECT_EQ(searched.back().filename(), "linux");
}

TEST_F(LoaderTest, TheFirstPathThatLoadsDecidesTheOutcome) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, fs::path>> files;  // relative path, library ("" = folder)
    std::vector<std::string> order;                      // relative candidates, in order
    std::string error;                                   // "" = a player is made
  };
  // A path that cannot be opened is passed over, but a library that opens and lacks a needed
  // function stops the search, even with a good one next in line. The last case places no files,
  // so each of its candidates fails to open.
  const std::vector<Case> cases = {
      {"lib before the resource folder", {{"lib/libmpv.so.2", kFull}, {"libmpv.so.2", kNoLog}}, {"lib/libmpv.so.2", "libmpv.so.2"}, ""},
      {"a folder fails silently", {{"lib/libmpv.so.2", ""}, {"libmpv.so.2", kFull}}, {"lib/libmpv.so.2", "libmpv.so.2"}, ""},
      {"an unusable library ends the search",
       {{"lib/libmpv.so.2", kNoLog}, {"libmpv.so.2", kFull}},
       {"lib/libmpv.so.2", "libmpv.so.2"},
       "libmpv is missing mpv_request_log_messages: GetProcAddress failed"},
      {"nothing loads", {}, {"lib/libmpv.so.2", "libmpv.so"}, kLibmpvNotFound},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own per case: a library that made a player stays loaded under its path.
    const std::string folder = "case" + std::to_string(number++) + "/";
    std::vector<std::string> candidates;
    for (const auto& [relative, library] : c.files) place(folder + relative, library);
    for (const auto& relative : c.order) candidates.push_back((root / folder / relative).string());
    {
      // This block ends before the mapping checks, so the player is already gone by then. A
      // library still mapped afterwards is therefore held by the loader and not by this result.
      auto result = load_libmpv(candidates);
      if (c.error.empty()) {
        ASSERT_TRUE(std::holds_alternative<std::shared_ptr<MpvApi>>(result)) << std::get<std::string>(result);
      } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_EQ(std::get<std::string>(result), c.error);
      }
    }
    // A library that could not serve is unloaded again; one that made a player stays mapped.
    EXPECT_FALSE(is_loaded(kNoLog));
    if (c.error.empty()) {
      EXPECT_TRUE(is_loaded(kFull));
    }
  }
}

TEST_F(LoaderTest, APlayerThatCannotBeMadeUnloadsTheLibraryAndALaterOneKeepsItMapped) {
  ::setenv("STUB_MPV_CREATE_FAILS", "1", 1);
  // The stub reads the variable when mpv_create is called, so it needs to be set only around this
  // load.
  auto failed = load_libmpv({kFull.string()});
  ::unsetenv("STUB_MPV_CREATE_FAILS");
  ASSERT_TRUE(std::holds_alternative<std::string>(failed));
  EXPECT_EQ(std::get<std::string>(failed), kNoPlayer);
  // Holds only if no earlier load in this process made a player from this library, since that
  // would have left it mapped.
  EXPECT_FALSE(is_loaded(kFull));

  auto loaded = load_libmpv({kFull.string()});
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<MpvApi>>(loaded));
  EXPECT_TRUE(is_loaded(kFull));
  loaded = std::string();  // the last reference destroys the player; the library stays mapped
  EXPECT_TRUE(is_loaded(kFull));
  // The journal also holds the calls that made the player, so this looks for the one line instead
  // of comparing the whole text.
  EXPECT_NE(journal(kFull).find("terminate\n"), std::string::npos);
}

class StubBindingTest : public ::testing::Test {
 protected:
  // The member is built before SetUp runs, so the journal read there drops the calls from creating
  // the player. Each test then starts with an empty journal.
  std::shared_ptr<MpvApi> api = std::get<std::shared_ptr<MpvApi>>(load_libmpv({kFull.string()}));
  void SetUp() override { journal(kFull); }
};

TEST_F(StubBindingTest, PropertyValuesCrossInTheFormatOfTheirJsonKind) {
  // Whole numbers go as INT64 while they fit: 9223372036854775807 still does, the largest 64-bit
  // unsigned value does not and goes as a double. 3.0 stays a double although it prints as 3. Null
  // is sent as the text "no", and lists and objects as JSON text with sorted keys.
  const std::vector<std::pair<Json, std::string>> cases = {
      {nullptr, "STRING no"},
      {true, "FLAG 1"},
      {false, "FLAG 0"},
      {Json::parse("3"), "INT64 3"},
      {Json::parse("-4"), "INT64 -4"},
      {Json::parse("3.0"), "DOUBLE 3"},
      {std::numeric_limits<std::uint64_t>::max(), "DOUBLE 1.8446744073709552e+19"},
      {std::uint64_t{9223372036854775807u}, "INT64 9223372036854775807"},
      {std::string("a\0b", 3), "STRING "},
      {"text", "STRING text"},
      {Json::parse(R"(["x", {"b": 1, "a": [2]}])"), R"(STRING ["x",{"a":[2],"b":1}])"},
  };
  for (const auto& [value, sent] : cases) {
    EXPECT_TRUE(api->set_property("p", value).is_ok());
    EXPECT_EQ(journal(kFull), "property p " + sent + "\n") << value.dump();
  }
}

TEST_F(StubBindingTest, NodesBecomeJsonAndAreFreedAfterwards) {
  // JSON has no NaN, so it becomes null, as do the node kinds without a JSON form. Of the repeated
  // key "b" the later value wins, and a negative count reads as an empty list. The last literal is
  // split before b because b is a hex digit and would be taken into the escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"stub-nan", "null"},
      {"stub-map", R"({"a":"x","b":2})"},
      {"stub-empty", "[]"},
      {"stub-negative-count", "[]"},
      {"stub-mixed", "[-5,true,null,null,null]"},
      {"stub-null-string", "null"},
      {"stub-bad-utf8", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
  };
  for (const auto& [name, json] : cases) {
    Outcome got = api->get_property(name);
    ASSERT_TRUE(got.is_ok()) << name;
    EXPECT_EQ(got.value().dump(), json) << name;
    EXPECT_EQ(journal(kFull), "get " + name + "\nfree-node\n");
  }
  // The error text is the property's name, then libmpv's text for the code; -8 is "property not
  // found".
  Outcome missing = api->get_property("nope");
  EXPECT_EQ(missing.error(), "nope: stub error -8");
  EXPECT_EQ(journal(kFull), "get nope\n") << "a failed read frees nothing";
}

TEST_F(StubBindingTest, TextsWithNulCharacters) {
  // A word or a text value becomes empty; a name cannot reach libmpv at all.
  EXPECT_TRUE(api->run_command({"a", std::string("b\0c", 3)}).is_ok());
  EXPECT_EQ(journal(kFull), "command|a|\n");
  // The explicit length keeps the characters after the NUL, which a plain literal would lose.
  const std::string name("vol\0ume", 7);
  EXPECT_EQ(api->set_property(name, 1).error(), name + ": stub error -4");
  EXPECT_EQ(api->get_property(name).error(), name + ": stub error -4");
  EXPECT_EQ(api->set_option(name, "1").error(), name + ": stub error -4");
  EXPECT_EQ(api->set_option("hwdec", std::string("a\0b", 3)).error(), "hwdec: stub error -4");
  // None of the four calls above reached the library; -4, "invalid parameter", came from the
  // binding itself.
  EXPECT_EQ(journal(kFull), "");
}

TEST(RealLibmpvBindingTest, FailuresCarryTheContextAndLibmpvsText) {
  // With no folders given, only the bare names are tried, so this test needs a libmpv that the
  // system can find.
  auto loaded = load_libmpv(libmpv_candidates({}));
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<MpvApi>>(loaded)) << std::get<std::string>(loaded);
  auto api = std::get<std::shared_ptr<MpvApi>>(loaded);
  EXPECT_EQ(api->set_option("no-such-option", "1").error(), "no-such-option: option not found");
  EXPECT_TRUE(api->set_option("idle", "yes").is_ok());
  ASSERT_TRUE(api->initialize().is_ok());
  // The context of a command error is its first word, so an empty command leaves nothing before
  // the colon.
  EXPECT_EQ(api->run_command({}).error(), ": invalid parameter");
  const std::string nul_word("se\0ek", 5);
  EXPECT_EQ(api->run_command({nul_word, "1"}).error(), nul_word + ": invalid parameter");
  EXPECT_EQ(api->get_property("duration").error(), "duration: property unavailable");
  EXPECT_EQ(api->set_property("volume", nullptr).error(), "volume: unsupported format for accessing property");
  // Sent as an integer, read back as a double, because libmpv keeps the volume as a floating-point
  // number.
  ASSERT_TRUE(api->set_property("volume", 50).is_ok());
  EXPECT_EQ(api->get_property("volume").value(), 50.0);
  EXPECT_EQ(api->get_property("pause").value(), false);
}

}  // namespace
}  // namespace lumaret::mpv
