/*
 * Checks which files on disk may be opened for a page, against a real folder tree with symbolic
 * links that lead out of it. An asset address is decoded by local_path_of, and the path then goes
 * to open_in_folders, which judges the real file by the allowed folders, or to open_written_file,
 * which judges it by the identity of files written earlier. Both answer with a status of 200, 403
 * or 404 and, on success, an open descriptor that the caller must close.
 */
#include "shell/local_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace lumaret::shell {
namespace {

namespace fs = std::filesystem;

class LocalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root = fs::path(::testing::TempDir()) / ("local-files-" + std::to_string(getpid()));
    // Leftovers of an earlier run with the same id must go first, since create_symlink throws when
    // the link already exists.
    fs::remove_all(root);
    fs::create_directories(root / "downloads" / "Show");
    fs::create_directories(root / "resources" / "shaders");
    fs::create_directories(root / "private");
    write(root / "downloads" / "Show" / "poster.jpg");
    write(root / "resources" / "shaders" / "a.glsl");
    write(root / "private" / "secret.txt");
    // Two ways out of the allowed folder, a link to a file and a link to a folder, and then one
    // harmless link whose target is the allowed folder itself.
    fs::create_symlink(root / "private" / "secret.txt", root / "downloads" / "escape.jpg");
    fs::create_symlink(root / "private", root / "downloads" / "escape-dir");
    fs::create_symlink(root / "downloads", root / "downloads-link");
    folders = {root / "downloads", root / "resources"};
  }
  void TearDown() override { fs::remove_all(root); }

  // The stream is a temporary, so the five bytes are flushed and the file closed when the
  // statement ends. The folder must exist already.
  static void write(const fs::path& p) { std::ofstream(p) << "bytes"; }

  int status(const fs::path& p) {
    LocalFile f = open_in_folders(p, folders);
    // Closes what was opened, so a test can ask for many paths without using up descriptors.
    if (f.fd >= 0) close(f.fd);
    return f.status;
  }

  fs::path root;
  std::vector<fs::path> folders;
};

TEST_F(LocalFiles, ServesOnlyFilesInsideTheFolders) {
  EXPECT_EQ(status(root / "downloads" / "Show" / "poster.jpg"), 200);
  EXPECT_EQ(status(root / "resources" / "shaders" / "a.glsl"), 200);
  EXPECT_EQ(status(root / "downloads-link" / "Show" / "poster.jpg"), 200);  // the real file is inside
  EXPECT_EQ(status(root / "private" / "secret.txt"), 403);
  // By its text this path starts with the allowed folder; it is refused because the .. leads back
  // out.
  EXPECT_EQ(status(root / "downloads" / ".." / "private" / "secret.txt"), 403);
  EXPECT_EQ(status(root / "downloads" / "escape.jpg"), 403);
  EXPECT_EQ(status(root / "downloads" / "escape-dir" / "secret.txt"), 403);
  EXPECT_EQ(status(root / "downloads" / "Show"), 403);  // a folder is not a file
  EXPECT_EQ(status(root / "downloads" / "missing.jpg"), 404);
  EXPECT_EQ(status("/etc/passwd"), 403);
  EXPECT_EQ(status("relative/poster.jpg"), 404);
}

TEST_F(LocalFiles, NoDownloadFolderLeavesOnlyResources) {
  // An empty path stands for no download folder. It must match nothing, although empty text is a
  // prefix of every path.
  folders = {fs::path(), root / "resources"};
  EXPECT_EQ(status(root / "downloads" / "Show" / "poster.jpg"), 403);
  EXPECT_EQ(status(root / "resources" / "shaders" / "a.glsl"), 200);
}

TEST_F(LocalFiles, AnsweredFileIsTheRealOne) {
  LocalFile f = open_in_folders(root / "downloads-link" / "Show" / "poster.jpg", folders);
  ASSERT_EQ(f.status, 200);
  // The expected path is made canonical too, because the temporary folder may itself be reached
  // through a link.
  EXPECT_EQ(f.real_path, fs::canonical(root / "downloads" / "Show" / "poster.jpg"));
  char buf[16] = {};
  EXPECT_EQ(read(f.fd, buf, sizeof buf), 5);
  close(f.fd);
}

// A file the program wrote is opened by its own path, wherever it lies, but a link put in its
// place is not followed, and a file put in its place later is not the one written.
TEST_F(LocalFiles, WrittenFileIsServedOnlyAsTheFileItself) {
  const fs::path secret = root / "private" / "secret.txt", poster = root / "downloads" / "Show" / "poster.jpg";
  // The identities are taken before anything is moved, so they stand for the files as first
  // written.
  std::vector<downloads::FileIdentity> wrote = {*downloads::regular_file_at(secret), *downloads::regular_file_at(poster)};
  auto written = [&](const fs::path& p) {
    LocalFile f = open_written_file(p, wrote);
    if (f.fd >= 0) close(f.fd);
    return f.status;
  };
  EXPECT_EQ(written(secret), 200);
  EXPECT_EQ(written(root / "downloads-link" / "Show" / "poster.jpg"), 200);  // a link above it is a folder's
  EXPECT_EQ(written(root / "downloads" / "escape.jpg"), 403);
  EXPECT_EQ(written(root / "downloads" / "Show"), 403);
  EXPECT_EQ(written(root / "downloads" / "missing.jpg"), 404);
  EXPECT_EQ(written("relative/poster.jpg"), 404);
  EXPECT_EQ(written(root / "resources" / "shaders" / "a.glsl"), 403);  // a file, but not one written

  // The user's own file at the written one's path, the written one kept aside.
  fs::rename(poster, root / "downloads" / "Show" / "kept.jpg");
  // The renamed file still exists and holds its inode, so the new file cannot be given the same
  // inode number and pass for the written one.
  write(poster);
  EXPECT_EQ(written(poster), 403);
}

// Addresses of many thousand names are decoded and checked in linear time.
TEST_F(LocalFiles, PathsOfManyThousandNamesAreAnswered) {
  for (int count : {20000, 200000}) {
    SCOPED_TRACE(count);
    std::string encoded = "asset://localhost/" + (root / "downloads").string();
    for (int i = 0; i < count; ++i) encoded += "%2F.";
    encoded += "%2FShow%2Fposter.jpg";
    const fs::path path = local_path_of(encoded);
    // Each %2F. decodes to two characters and /Show/poster.jpg adds 16, so 20,000 rounds add
    // 40,016 to the folder's length.
    EXPECT_EQ(path.string().size(), (root / "downloads").string().size() + 2 * count + 16);
    // A path this long is far over what Linux takes in one call, so it has to be shortened before
    // the file is opened.
    EXPECT_EQ(status(path), 200);
    // The first .. undoes Show and the second undoes downloads, which leaves the private folder
    // beside it.
    EXPECT_EQ(status(path.parent_path() / ".." / ".." / "private" / "secret.txt"), 403);
  }
}

TEST(LocalFileAddress, DecodesThePercentEncodedPath) {
  EXPECT_EQ(local_path_of("asset://localhost/%2Fhome%2Fu%2FVideos%2Fa%20b.jpg"), "/home/u/Videos/a b.jpg");
  EXPECT_EQ(local_path_of("asset://localhost/home/u/x.jpg"), "/home/u/x.jpg");
  // The query and the fragment are cut off and do not become part of the file name.
  EXPECT_EQ(local_path_of("asset://localhost/%2Fhome%2Fx.jpg?v=2#top"), "/home/x.jpg");
  EXPECT_EQ(local_path_of("asset://localhost/%2Fhome%2F%C3%A9.jpg"), "/home/\xC3\xA9.jpg");
  // An encoded zero byte makes the whole address invalid, as a C call would end the path there. An
  // empty path is the answer for each address that is refused.
  EXPECT_EQ(local_path_of("asset://localhost/%2Fa%00.jpg"), "");
  EXPECT_EQ(local_path_of("asset://localhost/"), "");
  EXPECT_EQ(local_path_of("asset://elsewhere/%2Fetc%2Fpasswd"), "");
  EXPECT_EQ(local_path_of("file:///etc/passwd"), "");
}

}  // namespace
}  // namespace lumaret::shell
