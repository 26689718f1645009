/*
 * Tests the saved download list in two layers. The form and reader tests work on plain strings:
 * pretty_records turns items into text, and read_records turns text back or yields an empty
 * optional. The fixture tests go through the disk: they write the records file, call
 * load_downloads, change items, trigger saves, then compare the file's bytes with the list in
 * memory. In those, the on-disk file and the shared item list are the two states that must agree
 * after a save.
 */
#include "downloads/record_file.h"

#include <gtest/gtest.h>

#include "downloads/downloads_fixture.h"

namespace lumaret::downloads {
namespace {

Item sample_paused() {
  // The meta keys go in as z, a, m, so output in a, m, z order proves sorting rather than kept
  // input order. The string under "a" mixes a non-ASCII letter and a slash, which are written raw,
  // with a control character, quote, backslash and tab, which must be escaped.
  return Item{"b", "/v/Show/Season 1/x.mkv", 1000, 400, DownloadStatus::Paused, "interrupted",
              Json::parse(R"({"z": [1, -2, 1.5, true, null, []], "a": "é/\u001f\"\\\t", "m": {}})"), 1760000000, 0, std::nullopt};
}

// An absent error and a null meta are both written as null, not left out. The tenth initializer
// has no counterpart in the written record.
Item sample_completed() { return Item{"a", "/v/m.mkv", 0, 0, DownloadStatus::Completed, std::nullopt, nullptr, 5, 0, std::nullopt}; }

TEST(RecordFileForm, IsPrettyWithFieldOrderSortedMetaAndNoFinalLineFeed) {
  EXPECT_EQ(pretty_records({}), "[]");
  const std::string expected = R"([
  {
    "id": "b",
    "filePath": "/v/Show/Season 1/x.mkv",
    "total": 1000,
    "received": 400,
    "status": "paused",
    "error": "interrupted",
    "meta": {
      "a": "é/\u001f\"\\\t",
      "m": {},
      "z": [
        1,
        -2,
        1.5,
        true,
        null,
        []
      ]
    },
    "createdAt": 1760000000,
    "speed": 0
  },
  {
    "id": "a",
    "filePath": "/v/m.mkv",
    "total": 0,
    "received": 0,
    "status": "completed",
    "error": null,
    "meta": null,
    "createdAt": 5,
    "speed": 0
  }
])";
  // The comparison is byte for byte, so indentation, field order and the missing final line feed
  // are all part of the format. Reading the same text back must give equal items, so nothing shown
  // here is lost on the way.
  EXPECT_EQ(pretty_records({sample_paused(), sample_completed()}), expected);
  auto back = read_records(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<Item>{sample_paused(), sample_completed()}));
}

TEST(RecordFileReader, RejectsEveryBrokenForm) {
  // A record with only the required members; error, meta and speed may be absent. Cases that
  // append to it therefore fail because of the appended part.
  const std::string ok = R"("id": "a", "filePath": "/f", "total": 1, "received": 0, "status": "paused", "createdAt": 3)";
  auto one = [](const std::string& members) { return "[{" + members + "}]"; };
  // Each case must make the whole read fail, so one bad record discards the good ones too. Numbers
  // must be plain unsigned integers: even 1.0 and 1e3 are refused, and 18446744073709551616 is one
  // past the 64-bit maximum. Array records need eight or nine elements, hence the seven and ten.
  // In the nesting case the outer array and the record add two levels to the 126 brackets, giving
  // 128.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty text", ""},
      {"blanks only", " \n"},
      {"null", "null"},
      {"an object", "{}"},
      {"byte-order mark", "\xEF\xBB\xBF[]"},
      {"text after the array", "[] x"},
      {"a second array", "[][]"},
      {"not UTF-8", "[{\"id\": \"\xFF\"}]"},
      {"unknown status", one(R"("id": "a", "filePath": "/f", "total": 1, "received": 0, "status": "cancelled", "createdAt": 3)")},
      {"status in other case", one(R"("id": "a", "filePath": "/f", "total": 1, "received": 0, "status": "Paused", "createdAt": 3)")},
      {"no createdAt", one(R"("id": "a", "filePath": "/f", "total": 1, "received": 0, "status": "paused")")},
      {"no id", one(R"("filePath": "/f", "total": 1, "received": 0, "status": "paused", "createdAt": 3)")},
      {"fraction", one(R"("id": "a", "filePath": "/f", "total": 1.5, "received": 0, "status": "paused", "createdAt": 3)")},
      {"whole fraction", one(R"("id": "a", "filePath": "/f", "total": 1.0, "received": 0, "status": "paused", "createdAt": 3)")},
      {"exponent", one(R"("id": "a", "filePath": "/f", "total": 1e3, "received": 0, "status": "paused", "createdAt": 3)")},
      {"negative", one(R"("id": "a", "filePath": "/f", "total": -1, "received": 0, "status": "paused", "createdAt": 3)")},
      {"above 64 bits", one(R"("id": "a", "filePath": "/f", "total": 18446744073709551616, "received": 0, "status": "paused", "createdAt": 3)")},
      {"number as text", one(R"("id": "a", "filePath": "/f", "total": "1", "received": 0, "status": "paused", "createdAt": 3)")},
      {"id twice", one(ok + R"(, "id": "b")")},
      {"speed twice", one(ok + R"(, "speed": 0, "speed": 0)")},
      {"id not text", one(R"("id": 1, "filePath": "/f", "total": 1, "received": 0, "status": "paused", "createdAt": 3)")},
      {"error not text", one(ok + R"(, "error": 5)")},
      {"speed null", one(ok + R"(, "speed": null)")},
      {"status object with two members",
       one(R"("id": "a", "filePath": "/f", "total": 1, "received": 0, "status": {"paused": null, "failed": null}, "createdAt": 3)")},
      {"status object with a value", one(R"("id": "a", "filePath": "/f", "total": 1, "received": 0, "status": {"paused": 1}, "createdAt": 3)")},
      {"record as text", R"(["a"])"},
      {"array record of seven", R"([["a", "/f", 1, 0, "paused", null, null]])"},
      {"array record of ten", R"([["a", "/f", 1, 0, "paused", null, null, 3, 0, 0]])"},
      {"128 levels", one(ok + R"(, "meta": )" + std::string(126, '[') + std::string(126, ']'))},
      {"one bad record among good ones", "[{" + ok + "}, {" + ok + R"(, "status": "x"}])"},
  };
  for (const auto& [name, text] : cases) EXPECT_FALSE(read_records(text)) << name;
}

TEST(RecordFileReader, AcceptsTheTolerantForms) {
  const std::string base = R"("id": "a", "filePath": "/f", "total": 1, "received": 0, "createdAt": 3)";
  // Shows the defaults for absent members: no error, null meta and speed 0.
  const Item plain{"a", "/f", 1, 0, DownloadStatus::Paused, std::nullopt, nullptr, 3, 0, std::nullopt};
  auto with = [&](auto edit) {
    Item i = plain;
    edit(i);
    return i;
  };
  // Status may also be an object with one null member, unknown members such as "url" are ignored,
  // and whitespace around the array is fine. A repeated key inside meta is allowed and the last
  // value wins, unlike a repeated record member. An array record of eight elements leaves speed at
  // 0. The last case has 125 + 2 = 127 levels, one below the refused depth.
  const std::vector<std::pair<std::string, Item>> cases = {
      {"[{" + base + R"(, "status": "paused"}])", plain},
      {"[{" + base + R"(, "status": {"paused": null}, "url": {"x": [1]}}])", plain},
      {" \t\r\n[{" + base + R"(, "status": "failed", "error": "no", "meta": {"b": 1, "b": 2}, "speed": 9})" + "]\n\r\t ",
       with([](Item& i) {
         i.status = DownloadStatus::Failed;
         i.error = "no";
         i.meta = Json{{"b", 2}};
         i.speed = 9;
       })},
      {R"([["a", "/f", 1, 0, "paused", null, null, 3]])", plain},
      {R"([["a", "/f", 1, 0, {"completed": null}, "e", [1], 3, 18446744073709551615]])", with([](Item& i) {
         i.status = DownloadStatus::Completed;
         i.error = "e";
         i.meta = Json::array({1});
         i.speed = 18446744073709551615u;
       })},
      {"[{" + base + R"(, "status": "paused", "meta": )" + std::string(125, '[') + std::string(125, ']') + "}]",
       with([](Item& i) {
         i.meta = Json::parse(std::string(125, '[') + std::string(125, ']'));
       })},
  };
  for (const auto& [text, expected] : cases) {
    auto items = read_records(text);
    ASSERT_TRUE(items) << text;
    ASSERT_EQ(items->size(), 1u) << text;
    EXPECT_EQ(items->front(), expected) << text;
  }
  // An empty array is a successful read of no items, distinct from the empty optional that marks a
  // failure.
  EXPECT_EQ(read_records("[]"), std::vector<Item>{});
}

using RecordFileTest = DownloadsTest;

TEST_F(RecordFileTest, LoadRepairsInterruptedAndMissingRecordsAndLeavesTheFileAlone) {
  // Only this file exists; the other paths in the records lead nowhere.
  write_file(folder / "here.mkv", "x");
  std::vector<Item> saved = {
      {"q", (folder / "q.mkv").string(), 0, 0, DownloadStatus::Queued, std::nullopt, nullptr, 1, 0, std::nullopt},
      {"d", (folder / "d.mkv").string(), 100, 40, DownloadStatus::Downloading, "old", Json{{"k", 1}}, 2, 5000, std::nullopt},
      {"c", (folder / "here.mkv").string(), 1, 1, DownloadStatus::Completed, std::nullopt, nullptr, 3, 7, std::nullopt},
      {"m", (folder / "gone.mkv").string(), 1, 1, DownloadStatus::Completed, std::nullopt, nullptr, 4, 0, std::nullopt},
      {"f", (folder / "gone.mkv").string(), 9, 2, DownloadStatus::Failed, "bad", nullptr, 5, 3, std::nullopt},
      {"p", (folder / "gone.mkv").string(), 9, 2, DownloadStatus::Paused, std::nullopt, nullptr, 6, 0, std::nullopt},
  };
  const std::string text = pretty_records(saved);
  write_file(records_path(), text);
  load_downloads(*app);

  auto items = downloads->copy_items();
  ASSERT_EQ(items.size(), saved.size());
  // Builds the expected item from the saved one, so fields not overridden here, such as received
  // 40 of 100 for "d", must survive loading. Speed is reset for every record: 5000, 7 and 3 all
  // become 0. Only the completed item whose file exists gets an own_files entry.
  auto expect = [&](std::size_t i, DownloadStatus status, std::optional<std::string> error) {
    Item want = saved[i];
    want.status = status;
    want.error = std::move(error);
    want.speed = 0;
    want.own_files = i == 2 ? OwnFiles{{(folder / "here.mkv").string(), *regular_file_at(folder / "here.mkv")}} : OwnFiles{};
    want.media_unseen = i == 3;  // completed, its file not there (yet)
    EXPECT_EQ(items[i], want) << saved[i].id;
  };
  // Queued and downloading records both come back paused, and the old error of "d" is replaced. A
  // missing file matters only for the completed record: the failed and paused ones point to the
  // same absent path yet keep their status and error.
  expect(0, DownloadStatus::Paused, "interrupted");
  expect(1, DownloadStatus::Paused, "interrupted");
  expect(2, DownloadStatus::Completed, std::nullopt);
  expect(3, DownloadStatus::Failed, "The downloaded file is missing.");
  expect(4, DownloadStatus::Failed, "bad");
  expect(5, DownloadStatus::Paused, std::nullopt);
  // The repairs live in memory only: loading neither rewrites the file nor emits events.
  EXPECT_EQ(read_file(records_path()), text);
  EXPECT_TRUE(app->events().empty());
}

TEST_F(RecordFileTest, AFileThatCannotBeReadIsKeptAsideByTheFirstSave) {
  const std::string broken = "[{\"id\": \"a\", \"status\": \"cancelled\"}]";
  write_file(records_path(), broken);
  load_downloads(*app);
  EXPECT_TRUE(downloads->copy_items().empty());
  EXPECT_EQ(read_file(records_path()), broken);

  // No item has this id, so the list stays empty, but both calls still save. The second save must
  // not set aside the fresh "[]" as well, which is why exactly one kept copy is expected below.
  download_write_meta(*app, "nobody", Json::object());  // saves
  download_pause(*app, "nobody");                        // saves again
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(records_path().parent_path())) {
    if (entry.path().filename().string().starts_with("downloads.json.unreadable-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), broken);
  EXPECT_EQ(read_file(records_path()), "[]");
  EXPECT_FALSE(fs::exists(root / "data" / "downloads.json.tmp"));
}

TEST_F(RecordFileTest, MissingFileLoadsNothingAndTheFirstSaveCreatesTheFolder) {
  load_downloads(*app);
  EXPECT_FALSE(fs::exists(root / "data"));
  download_write_meta(*app, "nobody", nullptr);
  EXPECT_EQ(read_file(records_path()), "[]");
  // One entry means the save left neither a temporary file nor a set-aside copy beside the records
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "data"), fs::directory_iterator()), 1);
}

TEST_F(RecordFileTest, OverlappingSavesAlwaysLeaveTheNewestWholeList) {
  {
    std::lock_guard lock(downloads->items_mutex);
    // The padding makes each saved list more than 80,000 bytes, giving a half-written file a
    // better chance of being seen by a reader.
    for (int i = 0; i < 4; ++i) downloads->items.push_back(Item{"r" + std::to_string(i), "/f", 0, 0, DownloadStatus::Paused, {}, Json{{"pad", std::string(20000, 'x')}}, 0, 0, std::nullopt});
  }
  std::vector<std::thread> savers;
  for (int t = 0; t < 4; ++t) {
    savers.emplace_back([this, t] {
      // Each thread changes only its own record, yet every save writes the whole list, so saves
      // from four threads compete for the same file.
      for (std::uint64_t k = 1; k <= 40; ++k) {
        downloads->change("r" + std::to_string(t), [k](Item& i) { i.received = k; });
        save_downloads(*app);
        // Reads while other threads may be saving; it must find a complete list at any moment,
        // older or newer.
        auto on_disk = read_records(read_file(records_path()));
        ASSERT_TRUE(on_disk) << "a reader saw a broken file";
      }
    });
  }
  for (auto& s : savers) s.join();
  // With all threads joined the list no longer changes, so the file must match it exactly. A
  // slower save holding an older list must not have overwritten a newer one; after full loops each
  // received is 40.
  EXPECT_EQ(read_file(records_path()), pretty_records(downloads->copy_items()));
  EXPECT_FALSE(fs::exists(root / "data" / "downloads.json.tmp"));
}

}  // namespace
}  // namespace lumaret::downloads
