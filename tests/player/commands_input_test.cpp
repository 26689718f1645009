// What the player commands take from the page: the option and rectangle records, the guard
// against programs and file writes, and the command forms of older libmpv versions.
#include <gtest/gtest.h>

#include "player/mpv_forms.h"
#include "player/mpv_guard.h"
#include "player/player_commands.h"

namespace lumaret::player {
namespace {

// Gives an empty text when the options were accepted, so a case that should be rejected but is not
// fails the comparison instead of throwing.
std::string reason(const std::variant<InitOptions, std::string>& r) {
  return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "";
}

TEST(InitOptionsTest, ObjectAndArrayFormsWithTheirDefaults) {
  const auto defaults = std::get<InitOptions>(read_init_options(Json::object()));
  EXPECT_FALSE(defaults.hwdec);
  EXPECT_TRUE(defaults.hdr);
  EXPECT_TRUE(defaults.extra.empty());

  // Unknown keys such as "other" are ignored, whatever their value.
  const auto given = std::get<InitOptions>(read_init_options(
      Json::parse(R"({"hwdec":"no","hdr":false,"extra":[["a","1"],["b","2"]],"other":5})")));
  EXPECT_EQ(given.hwdec, "no");
  EXPECT_FALSE(given.hdr);
  EXPECT_EQ(given.extra, (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2"}}));

  // Null counts as not given for these two fields, so hdr falls back to true and not to false.
  const auto nulls = std::get<InitOptions>(read_init_options(Json::parse(R"({"hwdec":null,"hdr":null})")));
  EXPECT_FALSE(nulls.hwdec);
  EXPECT_TRUE(nulls.hdr);

  // In the array form the position names the field: hwdec, then hdr, then extra. Trailing elements
  // may be left out.
  const auto array = std::get<InitOptions>(read_init_options(Json::parse(R"(["vaapi", false])")));
  EXPECT_EQ(array.hwdec, "vaapi");
  EXPECT_FALSE(array.hdr);
}

TEST(InitOptionsTest, RejectionsDescribeWhatIsWrong) {
  // The texts are compared in full, so a change of wording breaks these cases. Null is accepted
  // for the first two fields but not for extra, in the object form and in the array form, where
  // [null, null, null] fails on its third element. An array longer than the three fields is
  // rejected and not cut short.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {R"({"extra":null})", "invalid type: null, expected a sequence"},
      {R"({"extra":[["only"]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"extra":[["a",1]]})", "invalid type: integer `1`, expected a string"},
      {R"({"extra":["a"]})", "invalid type: string \"a\", expected a tuple of size 2"},
      {R"({"hwdec":5})", "invalid type: integer `5`, expected a string"},
      {R"({"hdr":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"(["a", true, [], 4])", "invalid length 4, expected fewer elements in array"},
      {R"([null, null, null])", "invalid type: null, expected a sequence"},
      {R"(true)", "invalid type: boolean `true`, expected struct InitOptions"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(reason(read_init_options(Json::parse(json))), text) << json;
}

TEST(VideoRectTest, ObjectAndArrayFormsAndTheirRejections) {
  // Key order does not matter, the unknown "z" is ignored, and whole numbers are taken as
  // floating-point ones.
  const auto object = std::get<VideoRect>(read_video_rect(Json::parse(R"({"height":360,"width":640,"x":0,"y":-0.5,"z":1})")));
  EXPECT_EQ(object.y, -0.5);
  EXPECT_EQ(object.width, 640);
  const auto array = std::get<VideoRect>(read_video_rect(Json::parse("[0, -0.5, 640, 360]")));
  // std::tie compares the four fields at once and shows that both forms read to the same
  // rectangle.
  EXPECT_EQ(std::tie(array.x, array.y, array.width, array.height), std::tie(object.x, object.y, object.width, object.height));

  // The rectangle has no defaults: a missing field is an error that names it, and null is not
  // taken as absent. A fifth array element is rejected, although an extra key in the object form
  // is not.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {R"({"x":1,"y":2,"width":3})", "missing field `height`"},
      {R"({"x":1,"y":"2","width":3,"height":4})", "invalid type: string \"2\", expected f64"},
      {"[1,2,3,4,5]", "invalid length 5, expected struct VideoRect with 4 elements"},
      {"[1,2,3,null]", "invalid type: null, expected f64"},
      {"\"full\"", "invalid type: string \"full\", expected struct VideoRect"},
  };
  for (const auto& [json, text] : cases) {
    const auto r = read_video_rect(Json::parse(json));
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << json;
    EXPECT_EQ(std::get<std::string>(r), text);
  }
}

// The counterpart of the refusal test below: these calls must stay possible when the guard is
// tightened. An empty result means permitted. Several use words that are refused with other
// arguments, such as loadfile with options, change-list, vf and set, so the guard cannot decide by
// the first word alone.
TEST(MpvGuardTest, WhatThePagesPlayerSendsStillGoesThrough) {
  const std::vector<std::vector<std::string>> commands = {
      {"loadfile", "https://srv/library/parts/1/file.mkv?X-Plex-Token=t", "replace", "-1", "rebase-start-time=yes,start=12.00"},
      {"loadfile", "/home/u/Videos/Film.mkv", "replace", "-1", "rebase-start-time=no,start=none"},
      {"seek", "10.000", "absolute+exact"},
      {"stop"},
      {"sub-add", "https://srv/sub.srt?X-Plex-Token=t", "select", "English", "eng"},
      {"change-list", "glsl-shaders", "clr", ""},
      {"vf", "remove", "@lumaret-vsr"},
      {"vf", "add", "@lumaret-vsr:vavpp=scale=2"},
      {"set", "volume", "50"},
      {"quit"},
  };
  for (const auto& words : commands) EXPECT_FALSE(refused_command(words)) << words.front();
  // An empty vf is permitted because it only clears the filters; the same setting is refused below
  // when its value names a filter that writes a file.
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"glsl-shaders", "/opt/lumaret/shaders/CAS.glsl:/opt/lumaret/shaders/KrigBilateral.glsl"},
      {"sub-color", "#FFFFFF"}, {"volume", "80"}, {"hwdec", "auto-safe"}, {"scale", "ewa_lanczossharp"},
      {"deband", "yes"}, {"sid", "3"}, {"vf", ""}, {"audio-device", "pulse/sink"},
  };
  for (const auto& [name, value] : settings) EXPECT_FALSE(refused_setting(name, value)) << name;
}

TEST(MpvGuardTest, ProgramsScriptsSocketsAndFileWritesAreRefused) {
  // Some commands are refused outright, others for what they carry. For set and change-list the
  // property counts, also behind the "options/" prefix. For vf and af the filter text counts, also
  // inside lavfi brackets. For loadfile the per-file options count, whether they stand in the
  // fifth word after an index or in the fourth without one, and a forbidden option is found behind
  // a harmless first one.
  const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
      {{"run", "sh", "-c", "x"}, "run: not permitted"},
      {{"subprocess", "[\"sh\"]"}, "subprocess: not permitted"},
      {{"async", "raw", "run", "sh"}, "async: not permitted"},
      {{"load-script", "/tmp/x.lua"}, "load-script: not permitted"},
      {{"screenshot-to-file", "/home/u/.bashrc"}, "screenshot-to-file: not permitted"},
      {{"dump-cache", "0", "10", "/tmp/out"}, "dump-cache: not permitted"},
      {{"write-watch-later-config"}, "write-watch-later-config: not permitted"},
      {{"set", "options/input-ipc-server", "/tmp/s"}, "set: not permitted"},
      {{"change-list", "scripts", "append", "/tmp/x.lua"}, "change-list: not permitted"},
      {{"change-list", "vf", "add", "lavfi=[metadata=mode=print:file=/tmp/x]"}, "change-list: not permitted"},
      {{"vf", "add", "frei0r=plugin"}, "vf: not permitted"},
      {{"af", "add", "lavfi=[LADSPA=file=x]"}, "af: not permitted"},
      {{"loadfile", "a.mkv", "replace", "-1", "start=1,stream-record=/tmp/x"}, "loadfile: not permitted"},
      {{"loadfile", "a.mkv", "replace", "no-config=x,log-file=/tmp/l"}, "loadfile: not permitted"},
      {{"loadfile", "a.mkv", "replace", "-1", "vf=[psnr=stats_file=/tmp/p]"}, "loadfile: not permitted"},
      {{"keybind", "x", "run sh"}, "keybind: not permitted"},
  };
  // The refusal names the first word, not the part that caused it: "async raw run sh" is reported
  // as async, and a loadfile with stream-record as loadfile.
  for (const auto& [words, text] : commands) EXPECT_EQ(refused_command(words), text) << words.front();
  // The value is a plain "x" for all of these, so the name alone must lead to the refusal.
  // Prefixes such as "options/" and "file-local-options/" and the suffix "-append" do not hide the
  // option behind them, and the answer repeats the name as it was given.
  const std::vector<std::string> names = {
      "stream-record", "record-file", "log-file", "input-ipc-server", "options/screenshot-directory",
      "file-local-options/dump-stats", "scripts-append", "input-default-bindings", "vo", "ao", "o",
      "watch-later-directory", "lavfi-complex", "config", "include",
  };
  for (const auto& name : names) EXPECT_EQ(refused_setting(name, "x"), name + ": not permitted");
  // Here the value decides, since vf itself is a permitted name. The quoted list form and the
  // "-add" suffix are checked like the plain setting.
  EXPECT_EQ(refused_setting("vf", "[\"psnr=stats_file=/tmp/p\"]"), "vf: not permitted");
  EXPECT_EQ(refused_setting("vf-add", "vapoursynth=file=/tmp/a.vpy"), "vf-add: not permitted");
}

TEST(MpvFormsTest, OlderLibmpvGetsLoadfileWithoutTheIndex) {
  using Words = std::vector<std::string>;
  // The page sends the newer form, in which an index stands between the flags and the options. An
  // older library would take "-1" for the options, so the index is dropped when the second
  // argument is false.
  const Words page = {"loadfile", "u", "replace", "-1", "start=none"};
  EXPECT_EQ(command_for_library(page, false), (Words{"loadfile", "u", "replace", "start=none"}));
  EXPECT_EQ(command_for_library(page, true), page);
  // The fourth word here is already the options text and not an index, so it must stay.
  EXPECT_EQ(command_for_library({"loadfile", "u", "replace", "start=1"}, false), (Words{"loadfile", "u", "replace", "start=1"}));
  // Other commands keep their words, even with the same number of them.
  EXPECT_EQ(command_for_library({"seek", "1", "2", "3"}, false), (Words{"seek", "1", "2", "3"}));

  // Both lists have the shape of libmpv's command list, where each command names its arguments.
  // The answer depends on an argument called "index" under loadfile, not on a version number. In
  // the newer list "stop" comes first and has no "args", so the search must get past an entry
  // without them.
  const Json older = Json::parse(R"([{"name":"loadfile","args":[{"name":"url"},{"name":"flags"},{"name":"options"}]}])");
  const Json newer = Json::parse(R"([{"name":"stop"},{"name":"loadfile","args":[{"name":"url"},{"name":"flags"},{"name":"index"},{"name":"options"}]}])");
  EXPECT_FALSE(loadfile_takes_index(older));
  EXPECT_TRUE(loadfile_takes_index(newer));
  // Without a command list the answer is no, so loadfile is then sent in the older form.
  EXPECT_FALSE(loadfile_takes_index(nullptr));
}

}  // namespace
}  // namespace lumaret::player
