#pragma once
// Managed state of the download manager. The items, folder and jobs mutexes are never held two
// at once, nor while emitting, saving, creating a folder, starting or stopping a job, or
// waiting: each guards only work in memory. The artwork lock alone is held while saving.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/shell_app.h"
#include "downloads/http_client.h"
#include "downloads/item.h"
#include "downloads/signals.h"
#include "downloads/transfer_limit.h"
#include "downloads/written_paths.h"

namespace lumaret::downloads {

// A file the records name, as the local-file scheme opens it.
struct WrittenFile {
  std::filesystem::path path;
  std::vector<FileIdentity> identities;  // of the files the records wrote there
};

// The entry of a running worker in the jobs map.
struct Job {
  StopSender stop_sender;
  CompletionReceiver completion_receiver;
  std::uint64_t generation;
};

// A copy of a record taken under the items lock, numbered in the order of the changes so a
// copy that lost a race to the page is never shown after a newer one.
struct Snapshot {
  Item item;
  std::uint64_t change;
};

struct DownloadsOptions {
  // How long a transfer may go without receiving a byte before it fails.
  std::chrono::seconds stall_timeout{60};
  // Certificate authorities to trust in place of the system's (tests serve TLS with their own).
  std::filesystem::path trusted_certificates;
};

struct Downloads {
  explicit Downloads(DownloadsOptions options = {});

  TransferLimit transfer_limit{2};
  HttpClient client;

  // The list changes only through the members below, which keep `written` beside it.
  std::mutex items_mutex;
  std::vector<Item> items;  // newest first
  WrittenPaths written;
  std::uint64_t changes = 0;
  // Records that a removal took out and that wait, there, for their worker to end before their
  // files are deleted: what the worker still learns of the files it wrote comes here.
  std::unordered_map<std::string, Item> removing;
  // Records that starts are preparing, by the number each start drew, before they go into the
  // list: the record file names the artwork files they made so far (`copy_to_save`).
  std::map<std::uint64_t, Item> preparing;
  std::uint64_t preparing_drawn = 0;
  // Held by a start while it makes or writes artwork files and saves what the record file knows
  // of them (the one lock held while saving); once the program ends, no start writes one.
  std::mutex artwork_mutex;
  bool artwork_ended = false;

  // The download folder handed over by the page; every one it handed over in this run, and every
  // one a download was written into in an earlier run (records made before a change still live
  // in theirs); of those, the ones "download-folders.json" keeps (folder_history.h), and whether
  // the file still lacks some of them (its last save failed, or it could not be read).
  std::mutex folder_mutex;
  std::optional<std::filesystem::path> folder;
  std::vector<std::filesystem::path> folders_used;
  std::vector<std::filesystem::path> folders_kept;
  bool history_unsaved = false;
  // One save of the folders at a time, the newest list last; a file that could not be read is
  // set aside by the first save.
  std::mutex history_save_mutex;
  bool history_set_aside = false;

  std::mutex jobs_mutex;
  std::unordered_map<std::string, Job> jobs;
  std::atomic<std::uint64_t> job_generation{0};

  // Saves of "downloads.json" run one at a time; a file that failed to load is set aside
  // by the first save.
  std::mutex save_mutex;
  bool set_aside_before_save = false;

  // The change number of the newest copy of each record sent to the page.
  std::mutex announce_mutex;
  std::unordered_map<std::string, std::uint64_t> announced;

  std::optional<std::filesystem::path> current_folder() {
    std::lock_guard lock(folder_mutex);
    return folder;
  }
  std::vector<std::filesystem::path> copy_folders_used() {
    std::lock_guard lock(folder_mutex);
    return folders_used;
  }

  // The path as a record wrote it, when a record names `path` (compared lexically) as its media
  // file or as artwork fetched for it: the file to open is the record's, not the one asked for,
  // and only while it is one of the files the records wrote there.
  std::optional<WrittenFile> written_file(const std::filesystem::path& path);
  // Every record's naming of `path` (compared lexically) as its media file or artwork.
  std::vector<Naming> namings(const std::filesystem::path& path);

  // A copy of the first record with the id.
  std::optional<Item> find(const std::string& id);
  std::vector<Item> copy_items();
  // The list as the record file keeps it: every record, and what the starts under way wrote for
  // theirs (`prepare`), so a file the program made is its own whatever moment the process ends.
  std::vector<Item> copy_to_save();
  // A start's record before it goes into the list: `prepare` gives a number and keeps `item` for
  // the saves, `prepared` changes it, `end_preparing` lets it go once the record is listed.
  std::uint64_t prepare(Item item);
  void prepared(std::uint64_t number, const std::function<void(Item&)>& edit);
  void end_preparing(std::uint64_t number);
  // Changes the first record with the id under the items lock and gives its copy; none when
  // no record has the id.
  std::optional<Snapshot> change(const std::string& id, const std::function<void(Item&)>& edit);
  // Changes what the first record with the id knows of its files (`own_files`, `media_unseen`,
  // and `received`, what its partial file holds) with the rest of `edit`, as `change` does; once
  // a removal took the record out to wait for its worker, the removal's copy gets the change
  // instead (and nothing is given).
  std::optional<Snapshot> change_files(const std::string& id, const std::function<void(Item&)>& edit);
  // Where the file the records knew as `before` was written again in place at `path`: every
  // record that wrote it knows it as `after`.
  void renew_identity(const std::filesystem::path& path, const FileIdentity& before, const FileIdentity& after);
  // Takes the first record with the id out of the list; gives it with the change number, and
  // its place in the list through `place`. With `await_worker`, `change_files` reaches the
  // record taken until `files_after_wait`.
  std::optional<Snapshot> take(const std::string& id, std::size_t* place = nullptr, bool await_worker = false);
  // What the worker of a record taken with `await_worker` learnt of its files meanwhile (a
  // removal that leaves them puts the record back saying so).
  void files_after_wait(Item& taken);
  // Puts a record that was taken back at its place, unless a record with its id came meanwhile.
  std::optional<Snapshot> put_back(Item item, std::size_t place);
  // Puts a new record at the front in place of every record with its id; it keeps naming the
  // files that those wrote (their facts taken under the lock, so a worker's last write counts).
  // The record that its start prepared under the number `prepared` goes in the same step.
  Snapshot put_first(Item item, std::optional<std::uint64_t> prepared = std::nullopt);
  // Puts the records of the record file in place of the list.
  void replace_all(std::vector<Item> loaded);
  // A change number for a change that found no record.
  std::uint64_t next_change();
};

Downloads& downloads_state(ShellApp& app);

// Page events about records are delivered on the UI thread in the order of the changes: a copy
// older than one already sent is dropped, so the page never goes back to a stale state.
// "download" carries the record; "download-removed" its id.
void emit_download(ShellApp& app, Snapshot snapshot);
void emit_download_removed(ShellApp& app, const std::string& id, std::uint64_t change);

// A start or resume of a paused or failed record was refused over what lies at its paths: the
// record's error becomes the refusal, so its row says why it cannot go on (its status stays, so
// the page adds no toast of its own to the refusal's).
void show_refusal(ShellApp& app, const std::string& id, const std::string& refusal);

// Fills Downloads from "downloads.json" at start-up, repairing interrupted records; writes nothing.
void load_downloads(ShellApp& app);

}  // namespace lumaret::downloads
