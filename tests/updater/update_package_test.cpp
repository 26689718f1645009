// Unpacking refuses every entry that could leave the staging folder or is not a plain file,
// folder or inside link, and writes nothing outside it.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/update_package.h"
#include "updater/update_fixture.h"

namespace lumaret::testing {
namespace {

// The defaults describe an ordinary file with mode 0644, so a case names only what differs: {"g",
// AE_IFREG, "f", true} is a hard link g to f.
struct Entry {
  std::string path;
  mode_t type = AE_IFREG;
  std::string content_or_target;  // file content, or link target
  bool hardlink = false;
  mode_t perm = 0644;
};

// Paths and link targets go into the gzipped tar just as given, so a test can store
// "../outside/evil". An empty list makes a valid archive without entries.
void write_archive(const fs::path& file, const std::vector<Entry>& entries) {
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    if (e.hardlink) {
      // A hard link carries no data of its own: its size is 0 and the write below is skipped for
      // it.
      archive_entry_set_hardlink(entry, e.content_or_target.c_str());
      archive_entry_set_size(entry, 0);
    } else if (e.type == AE_IFLNK) {
      archive_entry_set_symlink(entry, e.content_or_target.c_str());
    } else if (e.type == AE_IFREG) {
      // A tar header comes before the data and states its length, so the size has to be set before
      // the header is written.
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content_or_target.size()));
    }
    archive_write_header(a, entry);
    if (e.type == AE_IFREG && !e.hardlink) archive_write_data(a, e.content_or_target.data(), e.content_or_target.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

class Unpack : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the pattern has to be a string that can be changed.
    std::string pattern = fs::temp_directory_path() / "lumaret-unpack-XXXXXX";
    root_ = mkdtemp(pattern.data());
    // "outside" sits beside "into", so an entry "../outside/evil" unpacked in "into" would land
    // there, where the tests look for it.
    fs::create_directories(root_ / "outside");
    fs::create_directories(root_ / "into");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(Unpack, KeepsFilesFoldersAndInsideLinksWithoutSetIdOrWorldWriteBits) {
  // The link libx.so comes before the file it names, and "lib" has no entry of its own; both must
  // be accepted.
  write_archive(root_ / "p.tar.gz", {{"./bin", AE_IFDIR, "", false, 0755},
                                     {"./bin/lumaret", AE_IFREG, "program", false, 04777},
                                     {"lib/libx.so", AE_IFLNK, "libx.so.1"},
                                     {"lib/libx.so.1", AE_IFREG, "lib"},
                                     {"lib/up", AE_IFLNK, "../bin/lumaret"}});
  shell::unpack_package(root_ / "p.tar.gz", root_ / "into");
  EXPECT_EQ(read_file(root_ / "into" / "bin" / "lumaret"), "program");
  struct stat st;
  ASSERT_EQ(stat((root_ / "into" / "bin" / "lumaret").c_str(), &st), 0);
  // Of 04777 the set-user-id bit (04000) and the write bits for group and others (0022) go, which
  // leaves 0755. The mask 07777 keeps the special bits in the comparison.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(read_file(root_ / "into" / "lib" / "up"), "program");
  EXPECT_EQ(fs::read_symlink(root_ / "into" / "lib" / "libx.so"), "libx.so.1");
}

TEST_F(Unpack, RefusesEntriesThatLeaveTheFolderOrAreNotPlain) {
  // The links through other links look harmless as text. With y -> ".", the target "y/.." reads as
  // the folder itself, but following y first and then ".." ends one level above it. In the next
  // case d/y leads back to the folder, so "d/y/../.." climbs two levels out, and this can be seen
  // only once the later entry d/y is known.
  const std::vector<std::pair<std::string, std::vector<Entry>>> cases = {
      {"a parent path", {{"../outside/evil", AE_IFREG, "x"}}},
      {"a deeper parent path", {{"bin/../../outside/evil", AE_IFREG, "x"}}},
      {"an absolute path", {{(std::string("/") + "tmp/lumaret-unpack-evil"), AE_IFREG, "x"}}},
      {"a link out", {{"out", AE_IFLNK, "../outside"}}},
      {"an absolute link", {{"out", AE_IFLNK, "/etc"}}},
      {"a link that climbs", {{"a/b", AE_IFLNK, "../../outside/x"}}},
      {"a link that leaves through another", {{"y", AE_IFLNK, "."}, {"x", AE_IFLNK, "y/.."}}},
      {"a link that leaves through a later one", {{"x", AE_IFLNK, "d/y/../.."}, {"d/y", AE_IFLNK, ".."}}},
      {"a loop of links", {{"a", AE_IFLNK, "b"}, {"b", AE_IFLNK, "a"}}},
      {"a hard link", {{"f", AE_IFREG, "x"}, {"g", AE_IFREG, "f", true}}},
      {"a fifo", {{"fifo", AE_IFIFO, ""}}},
      {"a device", {{"dev", AE_IFCHR, ""}}},
      {"an empty package", {}},
  };
  for (const auto& [name, entries] : cases) {
    // Each case starts with an empty folder, so nothing an earlier case unpacked can change its
    // result.
    fs::remove_all(root_ / "into");
    fs::create_directories(root_ / "into");
    write_archive(root_ / "p.tar.gz", entries);
    EXPECT_THROW(shell::unpack_package(root_ / "p.tar.gz", root_ / "into"), shell::UpdateError) << name;
    EXPECT_TRUE(fs::is_empty(root_ / "outside")) << name;
    EXPECT_FALSE(fs::exists("/tmp/lumaret-unpack-evil")) << name;
  }
}

TEST_F(Unpack, RefusesAFileWrittenThroughALinkAndWhatIsNotAnArchive) {
  // The link itself stays inside, but a later entry must not be written through it.
  write_archive(root_ / "p.tar.gz", {{"dir", AE_IFLNK, "."}, {"dir/../../outside/evil", AE_IFREG, "x"}});
  EXPECT_THROW(shell::unpack_package(root_ / "p.tar.gz", root_ / "into"), shell::UpdateError);
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));

  write_file(root_ / "junk.tar.gz", "not an archive at all");
  fs::remove_all(root_ / "into");
  fs::create_directories(root_ / "into");
  EXPECT_THROW(shell::unpack_package(root_ / "junk.tar.gz", root_ / "into"), shell::UpdateError);
}

// Borrows the temporary folder of Unpack: "outside" becomes the target of links that must not be
// followed, and the install gets its own folder beside it.
class LeftOverStaging : public Unpack {};

// What an update cut short left beside the install goes at the next start; nothing else does,
// and no link is followed.
TEST_F(LeftOverStaging, OnlyUnlockedStagingFoldersOfThisInstallGoWithoutFollowingLinks) {
  const fs::path install = root_ / "lumaret";
  fs::create_directories(install);
  // This mark makes the folder count as an installed copy; the last part of the test removes it
  // and expects no cleaning at all.
  write_file(install / ".lumaret-version", "0.1.0\n");
  write_file(root_ / "outside" / "keep", "kept");
  // A crash after the swap: the old tree, with links out of it.
  const fs::path left = root_ / ".lumaret.update-a1B2c3";
  // Used twice, since the first cleaning removes the folder. Its links to "outside" sit at two
  // depths, so following either of them during removal would delete "keep".
  auto leave = [&] {
    fs::create_directories(left / "tree" / "shaders");
    write_file(left / "package.tar.gz", "x");
    write_file(left / "tree" / "shaders" / "a.glsl", "x");
    fs::create_directory_symlink(root_ / "outside", left / "tree" / "out");
    fs::create_directory_symlink(root_ / "outside", left / "tree" / "shaders" / "deep");
  };
  leave();
  // Each name misses the pattern in one way: a suffix of five or of seven characters, a dot within
  // the suffix, another install's name, and no leading dot.
  const std::vector<std::string> other_names = {".lumaret.update-a1B2c", ".lumaret.update-a1B2c34", ".lumaret.update-a1B.c3",
                                                ".other.update-a1B2c3", "lumaret.update-a1B2c3"};
  for (const std::string& name : other_names) {
    fs::create_directories(root_ / name);
    write_file(root_ / name / "f", "x");
  }
  // This link and the file below have fitting names but are not folders, so they must stay.
  fs::create_directory_symlink(root_ / "outside", root_ / ".lumaret.update-Link00");
  write_file(root_ / ".lumaret.update-File00", "x");
  const fs::path foreign = root_ / ".lumaret.update-Other0";
  fs::create_directories(foreign);
  // The check on another owner's folder below runs only if this succeeded; otherwise the folder is
  // still the test's own and proves nothing.
  const bool made_foreign = chown(foreign.c_str(), 65534, 65534) == 0;  // only root can give a folder away
  // Lives until the end of the test, so its folder is in use while the cleaning runs, unlike the
  // abandoned one beside it.
  shell::StagingFolder running(install);
  write_file(running.path() / "package.tar.gz", "x");
  // Taken after the staging folder was made, so that the comparison covers only what the cleaning
  // does to the install.
  const auto installed = snapshot(install);

  shell::remove_left_over_staging(install);

  EXPECT_FALSE(fs::exists(fs::symlink_status(left)));
  EXPECT_EQ(snapshot(root_ / "outside"), (std::map<std::string, std::string>{{"keep", "kept"}}));
  for (const std::string& name : other_names) EXPECT_TRUE(fs::exists(root_ / name / "f")) << name;
  EXPECT_TRUE(fs::is_symlink(root_ / ".lumaret.update-Link00"));
  EXPECT_TRUE(fs::is_regular_file(root_ / ".lumaret.update-File00"));
  if (made_foreign) {
    EXPECT_TRUE(fs::exists(foreign));
  }
  EXPECT_TRUE(fs::exists(running.path() / "package.tar.gz")) << "an update under way keeps its folder";
  EXPECT_EQ(snapshot(install), installed);

  // Beside a build folder (no version mark) nothing is touched.
  fs::remove(install / ".lumaret-version");
  leave();
  shell::remove_left_over_staging(install);
  EXPECT_TRUE(fs::exists(left / "tree" / "shaders" / "a.glsl"));
}

}  // namespace
}  // namespace lumaret::testing
