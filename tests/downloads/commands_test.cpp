// The record commands, preparing a download and removing one, on the command bodies.
#include <gtest/gtest.h>

#include "downloads/downloads_fixture.h"
#include "downloads/record_file.h"
#include "downloads/script_server.h"

namespace lumaret::downloads {
namespace {

using testing::ScriptConnection;
using testing::ScriptServer;

// Runs the record commands straight against a fake shell app and checks what each one leaves
// behind. Records mostly get in through the record file, as `load` writes it and has the manager
// read it; a few tests begin a download through the start command instead. After a command, a test
// compares up to four places that must agree: the returned Outcome, the manager's list in memory,
// the record file on disk and the events sent to the page. Where a download has to talk to a
// server, a scripted one answers or stalls, so that a job stays under way for as long as the test
// needs.
class CommandsTest : public DownloadsTest {
 protected:
  // Puts records into the list the way a start-up does.
  void load(const std::vector<Item>& items) {
    // The file must be written first: `load_downloads` takes the records from it, so the test's
    // items go through the real reader rather than straight into the list.
    write_file(records_path(), pretty_records(items));
    load_downloads(*app);
  }
  // Keeps the two event names that concern records, in the order they were sent. The tests count
  // the result and look at its last element, so an event of another name must not get in. It is a
  // copy of what has been sent so far: call it again after each command.
  std::vector<testing::Event> download_events() {
    std::vector<testing::Event> out;
    for (auto& e : app->events()) {
      if (e.name == "download" || e.name == "download-removed") out.push_back(e);
    }
    return out;
  }
};

// 4 of 10 bytes received, created at 1, speed 0. The record carries no list of files it wrote;
// tests about deleting files pass it through `with_own_files` to add one.
Item paused(const std::string& id, const fs::path& file, Json meta = nullptr) {
  return Item{id, file.string(), 10, 4, DownloadStatus::Paused, std::nullopt, std::move(meta), 1, 0, std::nullopt};
}

TEST_F(CommandsTest, ListAnswersEveryRecordNewestFirst) {
  EXPECT_EQ(download_list(*app).value(), Json::array());
  load({paused("new", folder / "n.mkv", Json{{"b", 1}, {"a", 2}}), paused("old", folder / "o.mkv")});
  Json list = download_list(*app).value();
  ASSERT_EQ(list.size(), 2u);
  // Both records have createdAt 1, so their order can come only from their place in the file,
  // first record first, and not from a sort by time.
  EXPECT_EQ(list[0], Json(item_json(paused("new", folder / "n.mkv", Json{{"a", 2}, {"b", 1}}))));
  EXPECT_EQ(list[1].at("id"), "old");
  // `at` throws on a missing key, so this also proves that a record without an error still sends
  // the key, as null.
  EXPECT_EQ(list[1].at("error"), nullptr);
}

// The page gets the record's keys in the order of the file, in answers and in events alike.
TEST_F(CommandsTest, RecordsReachThePageWithTheirKeysInFileOrder) {
  load({paused("one", folder / "o.mkv", Json{{"b", 1}, {"a", 2}})});
  // Spelled out by hand because key order shows only in text. The path goes in unescaped, which
  // holds as long as the test folder's path has no quote or backslash in it.
  const std::string record = R"({"id":"one","filePath":")" + (folder / "o.mkv").string() +
                             R"(","total":10,"received":4,"status":"paused","error":null,"meta":{"a":2,"b":1},)"
                             R"("createdAt":1,"speed":0})";
  EXPECT_EQ(download_list(*app).answer().dump(), "[" + record + "]");
  EXPECT_TRUE(download_write_meta(*app, "one", Json{{"b", 1}, {"a", 2}}).is_ok());
  EXPECT_EQ(download_events().back().text, record);
}

TEST_F(CommandsTest, SetDirCreatesTheFolderOrKeepsThePreviousOne) {
  const fs::path deep = root / "x" / "y" / "z";
  EXPECT_TRUE(download_set_dir(*app, deep.string()).is_ok());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(downloads->current_folder(), deep);
  // The folder exists by now: setting it again must succeed just like creating it.
  EXPECT_TRUE(download_set_dir(*app, deep.string()).is_ok());

  // A regular file stands where the folder should be, so it can be neither created nor used as
  // one. Only the two ends of the message are compared; the reason between them is left open.
  write_file(root / "a-file", "x");
  Outcome refused = download_set_dir(*app, (root / "a-file").string());
  ASSERT_FALSE(refused.is_ok());
  EXPECT_TRUE(refused.error().starts_with("Cannot use this folder: ")) << refused.error();
  EXPECT_TRUE(refused.error().ends_with(")")) << refused.error();
  EXPECT_EQ(downloads->current_folder(), deep);


  // Neither would say where the files go: they would land beside wherever the program started.
  for (const auto& [dir, text] : {std::pair<std::string, std::string>{"", "Cannot use this folder: no folder was given."},
                                  {"films/new", "Cannot use this folder: films/new is not a full path."}}) {
    Outcome relative = download_set_dir(*app, dir);
    ASSERT_FALSE(relative.is_ok()) << dir;
    EXPECT_EQ(relative.error(), text);
  }
  // A relative path resolves against the working directory, so this is where a folder made by
  // mistake would have turned up.
  EXPECT_FALSE(fs::exists("films"));
  EXPECT_EQ(downloads->current_folder(), deep);
}

// More than the 1,000 missing levels that create_directories would refuse.
TEST_F(CommandsTest, SetDirTakesAFolderThousandsOfLevelsDeep) {
  fs::path deep = root / "deep";
  // 1500 levels of "/d" add 3000 characters. That is well over the 1,000 levels and still under
  // Linux's limit of 4096 for a path, as long as the test root is short; longer names or many more
  // levels would fail for that other reason.
  for (int level = 0; level < 1500; ++level) deep /= "d";
  EXPECT_TRUE(download_set_dir(*app, deep.string()).is_ok());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(downloads->current_folder(), deep);
}

// The rule under test: when the page sends an object, its `localAssets` is thrown away and the
// stored one, if there is one, put in its place. Anything other than an object is stored as sent,
// and the artwork paths go with the old meta.
TEST_F(CommandsTest, WriteMetaKeepsTheManagersArtworkPathsAndNeverTakesThePagesOwn) {
  const Json assets = {{"poster", (folder / ".a.poster.jpg").string()}};
  load({paused("with", folder / "a.mkv", Json{{"localAssets", assets}, {"t", 1}}), paused("without", folder / "b.mkv", "text")});
  const Json page_assets = {{"poster", "/home/u/.bashrc"}};

  struct Case {
    const char* id;
    Json sent;
    Json stored;
  };
  // The cases run in this order on the same two records, so each starts from the meta the one
  // before it left. The array in the third row is what costs "with" its artwork paths, and the
  // fourth row shows that the page cannot bring them back.
  const std::vector<Case> cases = {
      {"with", Json{{"t", 2}, {"localAssets", page_assets}}, Json{{"t", 2}, {"localAssets", assets}}},
      {"with", Json{{"t", 3}}, Json{{"t", 3}, {"localAssets", assets}}},
      {"with", Json::array({1}), Json::array({1})},
      {"with", Json{{"t", 4}, {"localAssets", page_assets}}, Json{{"t", 4}}},  // its own were dropped above
      {"without", Json{{"x", 1}, {"localAssets", page_assets}}, Json{{"x", 1}}},
      {"without", nullptr, nullptr},
      {"without", "words", "words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.dump());
    std::size_t before = download_events().size();
    EXPECT_TRUE(download_write_meta(*app, c.id, c.sent).is_ok());
    EXPECT_EQ(downloads->find(c.id)->meta, c.stored);
    auto events = download_events();
    // Exactly one event for each write, carrying the meta as stored and not as sent.
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().payload.at("meta"), c.stored);
    EXPECT_EQ(read_file(records_path()), pretty_records(downloads->copy_items()));
  }

  // With the file gone, finding it again below proves that a write for an unknown id still saves
  // the list, though it announces nothing.
  fs::remove(records_path());
  std::size_t before = download_events().size();
  EXPECT_TRUE(download_write_meta(*app, "nobody", Json::object()).is_ok());
  EXPECT_EQ(download_events().size(), before);
  EXPECT_EQ(read_file(records_path()), pretty_records(downloads->copy_items()));
}

TEST_F(CommandsTest, PauseAndResumeMoveTheRecordAndAnnounceIt) {
  Item failed = paused("failed", folder / "f.mkv");
  failed.status = DownloadStatus::Failed;
  failed.error = "boom";
  failed.speed = 7;
  Item completed = paused("done", folder / "d.mkv");
  completed.status = DownloadStatus::Completed;
  write_file(folder / "d.mkv", "x");
  write_file(partial_path(folder / "f.mkv"), "abcd");  // the 4 bytes the failed record holds
  load({with_own_files(failed), completed});

  // Pausing a completed download changes nothing in the record, yet the record is announced again,
  // so the page gets an answer to its request.
  EXPECT_TRUE(download_pause(*app, "done").is_ok());
  EXPECT_EQ(downloads->find("done")->status, DownloadStatus::Completed);
  EXPECT_EQ(download_events().back().payload.at("status"), "completed");

  EXPECT_TRUE(download_pause(*app, "failed").is_ok());
  Item now = *downloads->find("failed");
  EXPECT_EQ(now.status, DownloadStatus::Paused);
  // A pause keeps the reason of the earlier failure; it is the resume below that clears it to
  // null.
  EXPECT_EQ(now.error, "boom");
  EXPECT_EQ(read_file(records_path()), pretty_records(downloads->copy_items()));

  // A resume is announced at once and saved by its job, not by the command.
  ScriptServer server([](ScriptConnection& c) { c.stall(); });
  const std::string saved = read_file(records_path());
  EXPECT_TRUE(download_resume(*app, "failed", server.url("/f")).is_ok());
  Json announced = download_events().back().payload;
  EXPECT_EQ(announced.at("status"), "queued");
  EXPECT_EQ(announced.at("error"), nullptr);
  EXPECT_EQ(read_file(records_path()), saved);

  // Unknown ids: a pause still saves, a resume still starts a job that asks nothing.
  std::size_t before = download_events().size();
  fs::remove(records_path());
  EXPECT_TRUE(download_pause(*app, "nobody").is_ok());
  EXPECT_TRUE(fs::exists(records_path()));
  EXPECT_TRUE(download_resume(*app, "ghost", server.url("/ghost")).is_ok());
  EXPECT_EQ(download_events().size(), before);
  // Looks under `jobs_mutex` because the job leaves the map while this thread is asking. The loop
  // below gives it up to 2000 × 5 ms, 10 seconds, to end.
  auto ghost_running = [&] {
    std::lock_guard lock(downloads->jobs_mutex);
    return downloads->jobs.contains("ghost");
  };
  for (int i = 0; i < 2000 && ghost_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(ghost_running());
  // The job of "ghost" is over by now, so a request of its own would already be among these.
  // Waiting for the first request makes sure that the loop has at least the one for "/f" to look
  // at.
  ASSERT_TRUE(server.wait_for_requests(1));
  for (const auto& r : server.requests()) EXPECT_EQ(r.path, "/f");
  server.release();
}

// A request comes either as an object with named fields or as an array in the order id, url,
// folder, fileName, meta, assets. The reader returns a variant: the request, or the message saying
// what is wrong.
TEST(StartRequestReader, ReadsBothFormsAndNamesWhatIsWrong) {
  // Four plain strings in braces make a JSON array; an object would need each element to be a pair
  // that begins with a string.
  const Json four = {"id", "http://h/f", "Show", "f.mkv"};
  // When several fields are missing, the first in order is named: the third row lacks `url` and
  // `fileName` and hears of `url`. The length messages speak of 6 elements, but 4 are enough, as
  // `four` shows below, since meta and assets may be left out.
  const std::vector<std::pair<Json, std::string>> refused = {
      {nullptr, "invalid type: null, expected struct StartRequest"},
      {"text", "invalid type: string \"text\", expected struct StartRequest"},
      {Json{{"id", "a"}, {"folder", "f"}}, "missing field `url`"},
      {Json{{"id", 5}, {"url", "u"}, {"folder", "f"}, {"fileName", "n"}}, "invalid type: integer `5`, expected a string"},
      {Json{{"id", "a"}, {"url", "u"}, {"folder", "f"}, {"fileName", "n"}, {"assets", {{"poster", 5}}}},
       "invalid type: integer `5`, expected a string"},
      {Json{{"id", "a"}, {"url", "u"}, {"folder", "f"}, {"fileName", "n"}, {"assets", Json::array()}},
       "invalid type: sequence, expected a map"},
      {Json::array({"a", "u", "f"}), "invalid length 3, expected struct StartRequest with 6 elements"},
      {Json::array(), "invalid length 0, expected struct StartRequest with 6 elements"},
      {Json::array({"a", "u", "f", "n", nullptr, Json::object(), 1}), "invalid length 7, expected fewer elements in array"},
      {Json::array({"a", "u", "f", 1}), "invalid type: integer `1`, expected a string"},
  };
  for (const auto& [value, message] : refused) {
    auto read = read_start_request(value);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << value;
    EXPECT_EQ(std::get<std::string>(read), message) << value;
  }
  // An unknown key is ignored, meta may be any JSON value, here a number, and assets left out
  // become an empty object.
  auto keyed = read_start_request(Json{{"id", "a"}, {"url", "u"}, {"folder", "f"}, {"fileName", "n"}, {"foo", 1}, {"meta", 3}});
  ASSERT_TRUE(std::holds_alternative<StartRequest>(keyed));
  EXPECT_EQ(std::get<StartRequest>(keyed).meta, 3);
  EXPECT_EQ(std::get<StartRequest>(keyed).assets, Json::object());
  auto positional = read_start_request(four);
  ASSERT_TRUE(std::holds_alternative<StartRequest>(positional));
  const auto& p = std::get<StartRequest>(positional);
  // `std::tie` needs lvalues, hence `get_ref`, which refers to the strings inside the array
  // instead of returning copies.
  EXPECT_EQ(std::tie(p.id, p.url, p.folder, p.file_name), std::tie(four[0].get_ref<const std::string&>(), four[1].get_ref<const std::string&>(),
                                                                  four[2].get_ref<const std::string&>(), four[3].get_ref<const std::string&>()));
  EXPECT_EQ(p.meta, nullptr);
  auto six = read_start_request(Json::array({"a", "u", "f", "n", Json{{"k", 1}}, Json{{"poster", "p"}}}));
  ASSERT_TRUE(std::holds_alternative<StartRequest>(six));
  EXPECT_EQ(std::get<StartRequest>(six).assets, Json({{"poster", "p"}}));
}

// Sets up its own app instead of using the fixture, as no download folder may have been set here.
TEST(StartWithoutFolder, AsksForAFolderAndCreatesNothing) {
  TestRoot test_root("no-folder");
  const fs::path& root = test_root.path;
  testing::FakeShellApp app(root);
  Downloads& downloads = app.states().manage<Downloads>();
  // Every text in the request is empty, and still the answer speaks of the folder: that check
  // comes before anything is said about the rest.
  Outcome refused = download_start(app, StartRequest{"", "", "", "", Json::object(), Json::object()});
  ASSERT_FALSE(refused.is_ok());
  EXPECT_EQ(refused.error(), "Choose a download folder first.");
  EXPECT_TRUE(downloads.copy_items().empty());
  EXPECT_TRUE(app.events().empty());
  EXPECT_FALSE(fs::exists(root / "data"));
}

// One path for each way a fetch of artwork can go: a body, an error, a success without a body.
// Every other path is taken for the media.
void artwork_server(ScriptConnection& c) {
  const std::string& path = c.request().path;
  if (path == "/poster") {
    c.send(ScriptServer::head("200 OK", "Content-Length: 6\r\n") + "poster");
  } else if (path == "/art") {
    c.send(ScriptServer::head("404 Not Found", "Content-Length: 0\r\n"));
  } else if (path == "/still") {
    c.send(ScriptServer::head("204 No Content"));
  } else {
    c.stall();  // the media: stays under way until the test ends
  }
}

TEST_F(CommandsTest, StartPutsTheArtworkBesideTheFileAndTheRecordFirst) {
  ScriptServer server(artwork_server);
  load({paused("older", folder / "o.mkv")});
  const Json assets = {{"poster", server.url("/poster")}, {"art", server.url("/art")}, {"still", server.url("/still")},
                       {"logo", "file:///etc/passwd"}};
  // Both names need cleaning: ".." and "." drop out of the folder, leaving "Show/Season 1", and
  // the colon and question mark become underscores, giving "Ep_ 1_.mkv". Artwork takes a leading
  // dot, the cleaned name without its extension, then its key, as in ".Ep_ 1_.poster.jpg". It is
  // fetched before the command answers, so the files can be read without waiting.
  Json answer = start("srv-9", server.url("/media"), "../Show/./Season 1", "Ep: 1?.mkv",
                      Json{{"z", 1}, {"a", 2}, {"localAssets", "page's"}}, assets);
  const fs::path dir = folder / "Show" / "Season 1";
  const fs::path poster = dir / ".Ep_ 1_.poster.jpg", still = dir / ".Ep_ 1_.still.jpg";
  EXPECT_EQ(read_file(poster), "poster");
  // A 204 counts as success and leaves an empty file, which the record then lists. The 404 and the
  // address that is not http leave neither a file nor an entry.
  EXPECT_TRUE(fs::exists(still));
  EXPECT_EQ(fs::file_size(still), 0u);
  EXPECT_FALSE(fs::exists(dir / ".Ep_ 1_.art.jpg"));
  EXPECT_FALSE(fs::exists(dir / ".Ep_ 1_.logo.jpg"));

  const Json meta = {{"a", 2}, {"z", 1}, {"localAssets", {{"poster", poster.string()}, {"still", still.string()}}}};
  EXPECT_EQ(answer.at("id"), "srv-9");
  EXPECT_EQ(answer.at("filePath"), (dir / "Ep_ 1_.mkv").string());
  EXPECT_EQ(answer.at("status"), "queued");
  EXPECT_EQ(answer.at("meta"), meta);
  auto items = downloads->copy_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "srv-9");

  // A second start of the same id replaces the record; a meta that is no object fetches nothing.
  std::size_t asked = server.requests().size();
  start("srv-9", server.url("/media2"), "Show", "x.mkv", "plain", assets);
  items = downloads->copy_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].meta, "plain");
  EXPECT_EQ(items[1].id, "older");
  ASSERT_TRUE(server.wait_for_requests(asked + 1));
  // The first job's request for "/media" may arrive after the count was taken, so the prefix lets
  // both media paths through; a fetch of artwork would fail it.
  for (std::size_t i = asked; i < server.requests().size(); ++i) EXPECT_TRUE(server.requests()[i].path.starts_with("/media"));
  server.release();
}

TEST_F(CommandsTest, RemovalDeletesOnlyTheRecordsOwnFilesInsideTheDownloadFolder) {
  const fs::path dir = folder / "Show" / "Season 1";
  const fs::path shared = dir / ".shared.poster.jpg", own = dir / ".a.art.jpg";
  const fs::path outside = root / "outside" / "keep.mkv", elsewhere = folder / "Other" / ".a.art.jpg";
  for (const auto& f : {dir / "a.mkv", dir / "a.mkv.part", shared, own, outside, elsewhere, dir / "b.mkv"}) write_file(f, "x");
  // Record a names a file it did not write, beside the ones it wrote.
  Item a = with_own_files(paused(
      "a", dir / "a.mkv", Json{{"localAssets", {{"poster", shared.string()}, {"art", own.string()}, {"x", elsewhere.string()}, {"n", 5}}}}));
  // Now the meta names this file, but the record does not claim to have written it, so removal
  // must leave it and say so.
  a.own_files->erase(elsewhere.string());
  load({
      a,
      with_own_files(paused("b", dir / "b.mkv", Json{{"localAssets", {{"other-name", shared.string()}}}})),
      with_own_files(paused("out", outside, Json{{"localAssets", {{"poster", outside.string()}}}})),
      paused("keep", dir / "k.mkv"),
  });

  EXPECT_TRUE(download_remove(*app, "keep", false).is_ok());
  Outcome answer = download_remove(*app, "a", true);
  ASSERT_TRUE(answer.is_ok());
  // A removal that leaves a file behind still succeeds; the note is its value, not an error. The
  // shared poster and the entry holding a number are not mentioned.
  EXPECT_EQ(answer.value(), "The download was removed, but " + elsewhere.string() +
                                 " was left where it is: it is not the file Lumaret downloaded.");
  EXPECT_FALSE(fs::exists(dir / "a.mkv"));
  EXPECT_FALSE(fs::exists(dir / "a.mkv.part"));
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(fs::exists(shared));     // record b wrote it too
  EXPECT_TRUE(fs::exists(elsewhere));  // not written by the record

  // Outside every download folder: nothing deleted, and the record is not reported as removed.
  Outcome refused = download_remove(*app, "out", true);
  ASSERT_FALSE(refused.is_ok());
  EXPECT_EQ(refused.error(), "The download was not removed: " + outside.string() +
                                 " lies outside every download folder Lumaret has used, so it was not deleted.");
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(downloads->find("out"));
  EXPECT_TRUE(download_remove(*app, "out", false).is_ok());  // the record alone can go

  // With the first record gone, no other one claims the shared poster, so it is deleted now, and
  // that empties both folders above it.
  EXPECT_TRUE(download_remove(*app, "b", true).is_ok());
  EXPECT_FALSE(fs::exists(folder / "Show"));  // emptied, up to the download folder
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_TRUE(downloads->copy_items().empty());
  EXPECT_EQ(read_file(records_path()), "[]");

  std::vector<std::string> removed;
  for (auto& e : download_events()) {
    if (e.name == "download-removed") removed.push_back(e.payload.get<std::string>());
  }
  // "out" appears once, after "a": the refused removal announced nothing, and the later one
  // without files did.
  EXPECT_EQ(removed, (std::vector<std::string>{"keep", "a", "out", "b"}));
  EXPECT_TRUE(download_remove(*app, "nobody", true).is_ok());
  EXPECT_TRUE(app->wait_for_event([](const testing::Event& e) { return e.name == "download-removed" && e.payload == "nobody"; }));
}

// Arrays nested `levels` deep around a number.
Json nested(std::size_t levels) {
  // `nested(0)` is 1 and `nested(2)` is [[1]]: each turn wraps one more array around the value.
  Json value = 1;
  for (std::size_t i = 0; i < levels; ++i) value = Json::array({std::move(value)});
  return value;
}

// The record file's reader takes at most 127 levels; the file's array, the record and the meta
// object take three of them.
TEST_F(CommandsTest, MetaTheRecordFileCannotHoldIsRefusedAndTheNextStartFindsEveryRecord) {
  load({paused("kept", folder / "k.mkv", Json{{"t", 1}})});
  // 3 + 124 levels make 127, the deepest the reader takes; 125 make 128 and must be refused.
  const Json too_deep = {{"deep", nested(125)}}, deepest = {{"deep", nested(124)}};

  StartRequest request{"new", "http://127.0.0.1:9/m", "Show", "m.mkv", too_deep};
  Outcome refused = download_start(*app, request);
  ASSERT_FALSE(refused.is_ok());
  EXPECT_EQ(refused.error(), kMetaTooDeepText);
  // The refusal comes before any work on disk: not even the download's folder was made.
  EXPECT_FALSE(fs::exists(folder / "Show"));
  EXPECT_EQ(download_write_meta(*app, "kept", too_deep).error(), kMetaTooDeepText);
  EXPECT_EQ(downloads->find("kept")->meta, (Json{{"t", 1}}));

  EXPECT_TRUE(download_write_meta(*app, "kept", deepest).is_ok());
  // Reads the saved file with the record reader itself: a meta accepted but unreadable would cost
  // every record in the file, not just its own.
  auto next_start = read_records(read_file(records_path()));
  ASSERT_TRUE(next_start) << "the next start would set the file aside";
  ASSERT_EQ(next_start->size(), 1u);
  EXPECT_EQ(next_start->front().meta, deepest);
}

// The next start: a new manager on the same data folder, handed the new folder by the page.
TEST_F(CommandsTest, RemovalAfterARestartDeletesInTheFolderOfAnEarlierRun) {
  ScriptServer server([](ScriptConnection& c) {
    const std::string body = c.request().path == "/poster" ? "poster" : "media";
    c.send(ScriptServer::head("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
  });
  start("a", server.url("/media"), "Show/Season 1", "a.mkv", Json::object(), {{"poster", server.url("/poster")}});
  const Item done = wait_for_status("a", DownloadStatus::Completed);
  const fs::path art = done.meta.at("localAssets").at("poster").get<std::string>();
  ASSERT_EQ(read_file(done.file_path), "media");
  ASSERT_EQ(read_file(art), "poster");
  const fs::path next = root / "Elsewhere";
  // Changed before the restart, so the old folder is the current one in neither run, and the new
  // manager can know of it only from what was kept in the data folder.
  ASSERT_TRUE(download_set_dir(*app, next.string()).is_ok());

  auto restarted = std::make_shared<testing::FakeShellApp>(root);
  restarted->states().manage<Downloads>();
  load_downloads(*restarted);
  ASSERT_TRUE(download_set_dir(*restarted, next.string()).is_ok());
  EXPECT_TRUE(download_remove(*restarted, "a", true).is_ok());
  EXPECT_FALSE(fs::exists(done.file_path));
  EXPECT_FALSE(fs::exists(art));
  EXPECT_FALSE(fs::exists(folder / "Show"));  // emptied, up to the folder it was downloaded to
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(restarted->wait_for_event([](const testing::Event& e) { return e.name == "download-removed" && e.payload == "a"; }));
}

// Files reached through a link are not the download's own: they stay, and so does the record.
TEST_F(CommandsTest, RemovalNeverDeletesThroughALink) {
  const fs::path elsewhere = root / "private";
  write_file(elsewhere / "a.mkv", "mine");
  fs::create_directories(folder);
  // By its text the path under "Show" lies inside the download folder; only following the link
  // shows that it leads out. In "Film" the folder is real and the file itself is the link, which
  // is the other case.
  fs::create_symlink(elsewhere, folder / "Show");
  fs::create_directories(folder / "Film");
  fs::create_symlink(elsewhere / "a.mkv", folder / "Film" / "c.mkv");
  load({with_own_files(paused("a", folder / "Show" / "a.mkv")), with_own_files(paused("c", folder / "Film" / "c.mkv"))});

  Outcome refused = download_remove(*app, "a", true);
  ASSERT_FALSE(refused.is_ok());
  EXPECT_NE(refused.error().find("lies outside every download folder"), std::string::npos) << refused.error();
  EXPECT_EQ(read_file(elsewhere / "a.mkv"), "mine");
  EXPECT_TRUE(downloads->find("a"));

  // A link in the file's place is left, and what it points to stays.
  EXPECT_TRUE(download_remove(*app, "c", true).is_ok());
  EXPECT_TRUE(fs::is_symlink(folder / "Film" / "c.mkv"));
  EXPECT_EQ(read_file(elsewhere / "a.mkv"), "mine");

  std::vector<testing::Event> removed = download_events();
  std::erase_if(removed, [](const testing::Event& e) { return e.name != "download-removed"; });
  // One removal for two calls: the refused one was not announced.
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].payload, "c");
}

// A file that the system refuses to delete (the kernel's own files refuse even root) keeps its
// record where it was, and the page hears of no removal.
TEST_F(CommandsTest, RemovalThatTheSystemRefusesKeepsTheRecordWhereItWas) {
  const fs::path kernel = "/proc/sys/kernel", refusing = kernel / "hostname";
  ASSERT_TRUE(fs::is_regular_file(refusing));
  // The refused record stands in the middle, so one taken out and put back at either end would
  // show in the order.
  load({paused("first", folder / "f.mkv"), with_own_files(paused("h", refusing)), paused("last", folder / "l.mkv")});
  // Makes the kernel's folder the download folder, so that the file counts as inside it. Otherwise
  // the removal would be refused for lying outside, before the system was ever asked to delete
  // anything.
  ASSERT_TRUE(download_set_dir(*app, kernel.string()).is_ok());

  Outcome kept = download_remove(*app, "h", true);
  ASSERT_FALSE(kept.is_ok());
  EXPECT_TRUE(kept.error().starts_with("The download was not removed: " + refusing.string() + " could not be deleted: "))
      << kept.error();
  EXPECT_TRUE(fs::is_regular_file(refusing));
  std::vector<std::string> ids;
  for (const Item& item : downloads->copy_items()) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"first", "h", "last"}));
  EXPECT_EQ(read_records(read_file(records_path()))->size(), 3u);
  for (auto& e : download_events()) EXPECT_NE(e.name, "download-removed");
}

TEST_F(CommandsTest, RemovalAfterTheFolderChangedDeletesInTheFolderTheDownloadWentTo) {
  const fs::path dir = folder / "Show" / "Season 1";
  // The neighbour lies beside the download folder, in its parent, to show that clearing emptied
  // folders stops at the download folder and touches nothing above it.
  const fs::path art = dir / ".a.poster.jpg", neighbour = folder.parent_path() / "keep.mkv";
  for (const auto& f : {dir / "a.mkv", dir / "a.mkv.part", art, neighbour}) write_file(f, "x");
  load({with_own_files(paused("a", dir / "a.mkv", Json{{"localAssets", {{"poster", art.string()}}}}))});
  const fs::path next = root / "Elsewhere";
  ASSERT_TRUE(download_set_dir(*app, next.string()).is_ok());

  EXPECT_TRUE(download_remove(*app, "a", true).is_ok());
  EXPECT_FALSE(fs::exists(dir / "a.mkv"));
  EXPECT_FALSE(fs::exists(dir / "a.mkv.part"));
  EXPECT_FALSE(fs::exists(art));
  EXPECT_FALSE(fs::exists(folder / "Show"));  // emptied, up to the folder it was downloaded to
  EXPECT_TRUE(fs::exists(neighbour));
  EXPECT_TRUE(fs::is_directory(folder));  // left empty, and kept
  EXPECT_TRUE(fs::is_directory(next));
}

}  // namespace
}  // namespace lumaret::downloads
