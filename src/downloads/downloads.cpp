/*
 * Holds the download records in memory and sends numbered copies of them to the page. A change to
 * a listed record runs under the items lock and keeps the path index `written` in step with it;
 * where the page is to hear of it, the same locked step draws the next number from `changes`. The
 * copy is emitted after the lock is released, and delivery on the UI thread compares its number
 * with the last one sent for that id. Records being prepared or awaiting removal sit in side maps,
 * where saves or workers still reach them.
 */
#include "downloads/downloads.h"

#include <algorithm>
#include <utility>

#include "downloads/record_file.h"

namespace lumaret::downloads {

Downloads::Downloads(DownloadsOptions options) : client(options.stall_timeout, std::move(options.trusted_certificates)) {}

std::optional<Item> Downloads::find(const std::string& id) {
  std::lock_guard lock(items_mutex);
  for (const Item& item : items) {
    if (item.id == id) return item;
  }
  return std::nullopt;
}

std::optional<WrittenFile> Downloads::written_file(const std::filesystem::path& path) {
  std::lock_guard lock(items_mutex);
  const std::vector<Naming>& found = written.find(path);
  if (found.empty()) return std::nullopt;
  // Several records may name one path: the first naming supplies the text, while identities are
  // collected from all of them. Namings without an identity add none, so the list may be empty.
  WrittenFile file{found.front().text, {}};
  for (const Naming& naming : found) {
    if (naming.identity) file.identities.push_back(*naming.identity);
  }
  return file;
}

std::vector<Naming> Downloads::namings(const std::filesystem::path& path) {
  std::lock_guard lock(items_mutex);
  return written.find(path);
}

std::vector<Item> Downloads::copy_items() {
  std::lock_guard lock(items_mutex);
  return items;
}

std::vector<Item> Downloads::copy_to_save() {
  std::lock_guard lock(items_mutex);
  std::vector<Item> list = items;
  for (const auto& [number, record] : preparing) {
    auto listed = std::ranges::find(list, record.id, &Item::id);
    if (listed == list.end()) {
      // Numbers are walked in ascending order and each record goes to the front, so after starts 1
      // and 2 the list begins 2, 1, matching the newest-first order.
      list.insert(list.begin(), record);
      continue;
    }
    // A start of a listed record: the record it replaces names the new files too until then.
    if (!listed->own_files) listed->own_files.emplace();
    // Only the copy is edited, so the live record and the index stay as they are. For a path known
    // to both, the start's identity wins.
    for (const auto& [path, identity] : record.own_files.value_or(OwnFiles{})) listed->own_files->insert_or_assign(path, identity);
  }
  return list;
}

std::uint64_t Downloads::prepare(Item item) {
  std::lock_guard lock(items_mutex);
  preparing.emplace(++preparing_drawn, std::move(item));
  return preparing_drawn;
}

void Downloads::prepared(std::uint64_t number, const std::function<void(Item&)>& edit) {
  std::lock_guard lock(items_mutex);
  if (auto it = preparing.find(number); it != preparing.end()) edit(it->second);
}

void Downloads::end_preparing(std::uint64_t number) {
  std::lock_guard lock(items_mutex);
  preparing.erase(number);
}

namespace {

// Changes a listed record, keeping the index of the paths it names beside it.
void edit_listed(WrittenPaths& written, Item& item, const std::function<void(Item&)>& edit) {
  // Taken before the edit, because the index must be cleared of the old namings, which the edit
  // may overwrite. An edit of status or speed alone leaves them equal and the index untouched.
  const std::vector<Naming> before = namings_of(item);
  edit(item);
  if (std::vector<Naming> after = namings_of(item); after != before) {
    written.remove(before);
    written.add(after);
  }
}

// Changes the first listed record with the id; the items lock is held.
std::optional<Snapshot> change_listed(Downloads& downloads, const std::string& id, const std::function<void(Item&)>& edit) {
  for (Item& item : downloads.items) {
    if (item.id != id) continue;
    edit_listed(downloads.written, item, edit);
    return Snapshot{item, ++downloads.changes};
  }
  return std::nullopt;
}

}  // namespace

// `edit` runs with the items lock held, and that mutex is not recursive, so it must not call a
// member that locks it again.
std::optional<Snapshot> Downloads::change(const std::string& id, const std::function<void(Item&)>& edit) {
  std::lock_guard lock(items_mutex);
  return change_listed(*this, id, edit);
}

std::optional<Snapshot> Downloads::change_files(const std::string& id, const std::function<void(Item&)>& edit) {
  std::lock_guard lock(items_mutex);
  if (auto snapshot = change_listed(*this, id, edit)) return snapshot;
  // `take` already removed this record from the index, so the edit is applied directly, without
  // `edit_listed`.
  if (auto it = removing.find(id); it != removing.end()) edit(it->second);
  return std::nullopt;
}

void Downloads::renew_identity(const std::filesystem::path& path, const FileIdentity& before, const FileIdentity& after) {
  if (before == after) return;
  const std::filesystem::path at = path.lexically_normal();
  std::lock_guard lock(items_mutex);
  for (Item& item : items) {
    // Where the drive numbers files anew, files of the same bytes and time at other paths are
    // other files.
    auto wrote_it = [&](const auto& file) {
      // With kept numbers the identity alone decides, so a record that names the file under
      // another path is renewed too.
      return (before.numbers_kept || std::filesystem::path(file.first).lexically_normal() == at) &&
             same_file(file.second, before);
    };
    if (!item.own_files || std::ranges::none_of(*item.own_files, wrote_it)) continue;
    // No change number is drawn, as no snapshot leaves here; the index still has to follow, since
    // its namings carry identities.
    edit_listed(written, item, [&](Item& edited) {
      for (auto& file : *edited.own_files) {
        if (wrote_it(file)) file.second = after;
      }
    });
  }
}

std::optional<Snapshot> Downloads::take(const std::string& id, std::size_t* place, bool await_worker) {
  std::lock_guard lock(items_mutex);
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->id != id) continue;
    if (place) *place = static_cast<std::size_t>(it - items.begin());
    written.remove(*it);
    // Copied before the move below takes the record's contents.
    if (await_worker) removing.insert_or_assign(id, *it);
    Snapshot taken{std::move(*it), ++changes};
    items.erase(it);
    return taken;
  }
  return std::nullopt;
}

void Downloads::files_after_wait(Item& taken) {
  std::lock_guard lock(items_mutex);
  auto it = removing.find(taken.id);
  if (it == removing.end()) return;
  // Only these three facts come back from the waiting copy; the other fields stay as they were
  // when the record was taken.
  taken.own_files = std::move(it->second.own_files);
  taken.media_unseen = it->second.media_unseen;
  taken.received = it->second.received;
  removing.erase(it);
}

std::optional<Snapshot> Downloads::put_back(Item item, std::size_t place) {
  std::lock_guard lock(items_mutex);
  for (const Item& other : items) {
    if (other.id == item.id) return std::nullopt;
  }
  // The list may have shrunk meanwhile: place 5 in a list of 3 becomes 3, the end.
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(place, items.size())), item);
  written.add(item);
  return Snapshot{std::move(item), ++changes};
}

Snapshot Downloads::put_first(Item item, std::optional<std::uint64_t> prepared) {
  std::lock_guard lock(items_mutex);
  // `copy_to_save` takes the same lock, so no save finds the record neither prepared nor listed.
  if (prepared) preparing.erase(*prepared);
  OwnFiles files;
  std::erase_if(items, [&](const Item& old) {
    if (old.id != item.id) return false;
    if (old.own_files) files.insert(old.own_files->begin(), old.own_files->end());
    if (old.media_unseen && old.file_path == item.file_path) item.media_unseen = true;
    written.remove(old);
    return true;
  });
  if (item.own_files) {
    // The new record's identity replaces an old one for the same path: old {a: 1, b: 2} with new
    // {a: 3} gives {a: 3, b: 2}.
    for (auto& [path, identity] : *item.own_files) files.insert_or_assign(path, identity);
  }
  item.own_files = std::move(files);
  items.insert(items.begin(), item);
  written.add(item);
  return Snapshot{std::move(item), ++changes};
}

void Downloads::replace_all(std::vector<Item> loaded) {
  std::lock_guard lock(items_mutex);
  items = std::move(loaded);
  written.clear();
  for (const Item& item : items) written.add(item);
}

std::uint64_t Downloads::next_change() {
  std::lock_guard lock(items_mutex);
  return ++changes;
}

Downloads& downloads_state(ShellApp& app) { return app.state<Downloads>(); }

namespace {

// Runs on the UI thread, so events leave in the order of this check.
void deliver(ShellApp& app, const std::string& id, std::uint64_t change, const char* event,
             const OrderedJson& payload) {
  Downloads& downloads = downloads_state(app);
  {
    std::lock_guard lock(downloads.announce_mutex);
    // An id not seen before starts at 0, below any number drawn. The entry outlives a removal, so
    // after removal 7 a late copy numbered 5 is dropped.
    auto& last = downloads.announced[id];
    if (change < last) return;
    last = change;
  }
  app.emit(event, payload);
}

// Posted work may run after the caller has returned, so it must own what it uses; the callers
// capture all but `app` by value.
void on_ui(ShellApp& app, std::function<void()> work) {
  if (app.on_ui_thread()) {
    work();
  } else {
    app.post_to_ui(std::move(work));
  }
}

}  // namespace

void emit_download(ShellApp& app, Snapshot snapshot) {
  on_ui(app, [&app, s = std::move(snapshot)] { deliver(app, s.item.id, s.change, "download", item_json(s.item)); });
}

void show_refusal(ShellApp& app, const std::string& id, const std::string& refusal) {
  bool shown = false;
  auto snapshot = downloads_state(app).change(id, [&](Item& item) {
    if (item.status != DownloadStatus::Paused && item.status != DownloadStatus::Failed) return;
    shown = item.error != refusal;
    item.error = refusal;
  });
  // `change` gives a snapshot even when the edit returned early, so `shown` tells whether the
  // error really changed; repeating the same refusal neither emits nor saves.
  if (!snapshot || !shown) return;
  emit_download(app, std::move(*snapshot));
  save_downloads(app);
}

void emit_download_removed(ShellApp& app, const std::string& id, std::uint64_t change) {
  on_ui(app, [&app, id, change] { deliver(app, id, change, "download-removed", OrderedJson(id)); });
}

}  // namespace lumaret::downloads
