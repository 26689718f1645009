/*
 * Tests the facts the app tells its page about itself and the machine: folders, OS version, device
 * name and graphics cards. Most tests build a false system under a temporary root and hand its
 * paths to app_facts or os_version; the last sends the app_info command through the dispatcher.
 * The environment is an input too, so the fixture saves two variables before each test and puts
 * them back afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/dispatcher.h"
#include "support/fake_shell_app.h"
#include "support/files.h"
#include "system/app_info.h"
#include "system/system_commands.h"

namespace lumaret {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// A DRM class folder as the kernel shows it: cards with their device's IDs, bus and driver.
void add_card(const fs::path& drm, const std::string& card, const std::string& bus, const std::string& driver,
              const std::string& vendor = "", const std::string& device = "") {
  // Three steps up from drm/card0/device is the test's root, where no bus folder is made. The
  // links dangle, and only the last part of their text carries the bus and driver names.
  const fs::path dev = drm / card / "device";
  fs::create_directories(dev);
  fs::create_symlink("../../../bus/" + bus, dev / "subsystem");
  fs::create_symlink("../../../bus/" + bus + "/drivers/" + driver, dev / "driver");
  if (!vendor.empty()) write_file(dev / "vendor", vendor + "\n");
  if (!device.empty()) write_file(dev / "device", device + "\n");
}

class AppInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run side by side apart; remove_all clears what
    // an earlier process with the same id left behind.
    root = fs::path(::testing::TempDir()) / ("app_info-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "config");
    // Only variables that are set get an entry, so TearDown can tell an empty value from a missing
    // one.
    for (const char* name : {"COMPUTERNAME", "XDG_CONFIG_HOME"}) {
      if (const char* value = std::getenv(name)) saved[name] = value;
    }
    // Keeps the user's own user-dirs.dirs out of the answers. COMPUTERNAME is left as it was, so a
    // test that checks the device name sets or unsets it first.
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(root);
    for (const char* name : {"COMPUTERNAME", "XDG_CONFIG_HOME"}) {
      if (saved.contains(name)) {
        setenv(name, saved[name].c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

  // The value goes into the file as it stands, so "$HOME/My Films" reaches the reader unexpanded.
  void set_videos(const std::string& value) { write_file(root / "config" / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"" + value + "\"\n"); }

  fs::path root;
  std::map<std::string, std::string> saved;
};

TEST_F(AppInfoTest, AnswersEveryFactInItsOrderCompactly) {
  const fs::path drm = root / "drm";
  add_card(drm, "card0", "pci", "i915", "0x8086", "0x3e92");
  // Upper-case hex here and lower-case in card2 must count as the same card, which is then listed
  // once.
  add_card(drm, "card1", "pci", "nvidia", "0x10DE", "0x2484");
  add_card(drm, "card2", "pci", "nvidia", "0x10de", "0x2484");  // a second card of the same kind
  add_card(drm, "card3", "platform", "vkms");                   // software
  add_card(drm, "card4", "platform", "simpledrm");              // firmware framebuffer
  // The list knows this vendor but not the device, so the answer is "NVIDIA Corporation Device
  // 9999". For card11 it knows neither, and for card12 there are no IDs, which leaves the driver's
  // name.
  add_card(drm, "card10", "pci", "nouveau", "0x10de", "0x9999");
  add_card(drm, "card11", "pci", "amdgpu", "0x1234", "0xabcd");
  add_card(drm, "card12", "platform", "vc4");
  add_card(drm, "card0-HDMI-A-1", "pci", "i915", "0x1111", "0x1111");  // a connector, not a card
  add_card(drm, "renderD128", "pci", "i915", "0x2222", "0x2222");
  // The list holds traps for the parser: a subsystem line with two tabs, a comment between a
  // vendor's devices, and a class section after the last vendor.
  write_file(root / "pci.ids",
             "# pci.ids\n"
             "10de  NVIDIA Corporation\n"
             "\t2484  GA104 [GeForce RTX 3070]\n"
             "\t\t1043 87b8  ASUS card\n"
             "# a comment inside a vendor\n"
             "\t2486  GA104 [GeForce RTX 3060 Ti]\n"
             "8086  Intel Corporation\n"
             "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
             "C 03  Display controller\n");
  write_file(root / "os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
  setenv("COMPUTERNAME", "Studio \"A\"", 1);
  set_videos(root.string() + "/Films");

  Folders folders;
  folders.data = root / "data" / "tv.lumaret.desktop";
  // The first list does not exist, so the names must come from the second.
  system::FactSources sources{drm, {root / "no-such-list", root / "pci.ids"}, {root / "os-release"}};
  const std::string r = root.string();
  // Comparing the dumped text checks the key order, the lack of spaces and the escaped quotes in
  // the device name as well as the values. The version is spelled out here and in the last test,
  // so both change with it.
  EXPECT_EQ(system::app_facts(folders, sources).dump(),
            "{\"version\":\"0.1.0-beta.18\",\"dataDir\":\"" + r + "/data/tv.lumaret.desktop\",\"defaultDownloadDir\":\"" + r +
                "/Films/Lumaret\",\"platform\":\"linux\",\"osVersion\":\"12\",\"deviceName\":\"Studio \\\"A\\\"\","
                "\"gpus\":[\"Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]\",\"NVIDIA Corporation GA104 [GeForce RTX "
                "3070]\",\"NVIDIA Corporation Device 9999\",\"Vendor 1234 Device abcd\",\"vc4\"]}");
}

TEST_F(AppInfoTest, FallsBackFolderByFolderAndNameByName) {
  Folders folders;
  folders.data = root / "data";
  system::FactSources nothing{root / "no-drm", {}, {root / "no-os-release"}};
  // Captures by reference and asks anew on each call, so later changes to `folders`, the videos
  // file and the environment show up.
  auto facts = [&] { return system::app_facts(folders, nothing); };

  // No Videos folder, or the home folder named as one: the data folder's "Downloads".
  EXPECT_EQ(facts()["defaultDownloadDir"], (root / "data" / "Downloads").string());
  set_videos("$HOME/");
  EXPECT_EQ(facts()["defaultDownloadDir"], (root / "data" / "Downloads").string());
  set_videos("$HOME/My Films");
  // HOME must be set for this line, as the expected path is built from it.
  EXPECT_EQ(facts()["defaultDownloadDir"], std::string(std::getenv("HOME")) + "/My Films/Lumaret");
  fs::remove(root / "config" / "user-dirs.dirs");
  // With neither a videos entry nor a data folder, the keys stay and hold empty strings.
  folders.data.reset();
  EXPECT_EQ(facts()["defaultDownloadDir"], "");
  EXPECT_EQ(facts()["dataDir"], "");
  EXPECT_EQ(facts()["gpus"], OrderedJson::array());
  EXPECT_EQ(facts()["osVersion"], "");

  // Paths that are not UTF-8 still give valid text.
  folders.data = root / "caf\xE9";
  // The lone byte E9 is not valid UTF-8 and comes out as EF BF BD, the replacement character
  // U+FFFD.
  EXPECT_EQ(facts()["dataDir"], root.string() + "/caf\xEF\xBF\xBD");

  char host[HOST_NAME_MAX + 1] = {};
  // gethostname need not end a cut-off name with a zero; the zeroed array and the byte held back
  // make sure there is one.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  unsetenv("COMPUTERNAME");
  EXPECT_EQ(facts()["deviceName"], host);
  // Set but empty still counts as a name. The invalid text below does not: it falls back to the
  // host name and is not repaired as a path is.
  setenv("COMPUTERNAME", "", 1);
  EXPECT_EQ(facts()["deviceName"], "");
  setenv("COMPUTERNAME", "bad\xFF", 1);
  EXPECT_EQ(facts()["deviceName"], host);
}

TEST_F(AppInfoTest, ReadsOsReleaseLikeTheShellDoes) {
  struct Case {
    std::string content;
    std::string version;
  };
  // In turn: a bare value, single quotes, an escaped quote after a commented-out line, BUILD_ID in
  // place of a missing VERSION_ID, and neither of them.
  const std::vector<Case> cases = {
      {"ID=debian\nVERSION_ID=12\n", "12"},
      {"VERSION_ID='22.04'\n", "22.04"},
      {"# VERSION_ID=9\nVERSION_ID=\"1\\\"2\"\n", "1\"2"},
      {"ID=arch\nBUILD_ID=rolling\n", "rolling"},
      {"ID=none\n", ""},
  };
  for (const auto& c : cases) {
    write_file(root / "etc-os-release", c.content);
    // lib-os-release does not exist yet, so each answer comes from the file just written.
    EXPECT_EQ(platform::os_version({root / "etc-os-release", root / "lib-os-release"}), c.version) << c.content;
  }
  // The first file that exists counts; the second stands in for a missing first.
  write_file(root / "lib-os-release", "VERSION_ID=7\n");
  EXPECT_EQ(platform::os_version({root / "missing", root / "lib-os-release"}), "7");
  // etc-os-release still holds "ID=none" from the last case. It exists, so its lack of a version
  // gives "" and the 7 in the second file is not used.
  EXPECT_EQ(platform::os_version({root / "etc-os-release", root / "lib-os-release"}), "");
}

// Through the dispatcher, the answer reaches the page with its keys in order.
TEST_F(AppInfoTest, TheCommandAnswersItsKeysInOrder) {
  auto app = std::make_shared<testing::FakeShellApp>(root / "app");
  std::string sent;
  CommandCall call{"app_info", Json::object(), app, "main", Reply([&](bool ok, OrderedJson v) {
                     EXPECT_TRUE(ok);
                     sent = v.dump();
                   })};
  // Nothing here waits, so the reply must have filled `sent` by the time invoke_handler returns.
  ASSERT_TRUE(invoke_handler(call));
  EXPECT_TRUE(sent.starts_with("{\"version\":\"0.1.0-beta.18\",\"dataDir\":\"" + (root / "app" / "data").string() +
                               "\",\"defaultDownloadDir\":\""))
      << sent;
  // Each search starts at the previous match, which proves the order of the keys without fixing
  // values that depend on the machine.
  const auto platform = sent.find("\"platform\":\"linux\",\"osVersion\":");
  ASSERT_NE(platform, std::string::npos) << sent;
  const auto device = sent.find(",\"deviceName\":", platform);
  ASSERT_NE(device, std::string::npos) << sent;
  EXPECT_NE(sent.find(",\"gpus\":[", device), std::string::npos) << sent;
  EXPECT_TRUE(sent.ends_with("]}")) << sent;
}

}  // namespace
}  // namespace lumaret
