#include "downloads/transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/http_reason.h"
#include "base/redact.h"
#include "downloads/downloads.h"
#include "downloads/file_names.h"
#include "downloads/os_text.h"
#include "downloads/partial_writer.h"
#include "downloads/record_file.h"

namespace lumaret::downloads {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kEventEvery = std::chrono::milliseconds(250);
constexpr auto kSaveEvery = std::chrono::seconds(5);
constexpr auto kSampleEvery = std::chrono::seconds(1);

constexpr char kRefused[] = "The server does not allow downloads for this account.";
constexpr char kEndedEarly[] = "The transfer ended early. Resume to continue.";
constexpr char kWrongPart[] = "The server sent a different part of the file than was asked for.";

// The whole file arrived, but the rename that puts it in place would go over a file that came
// to `path` while it ran (or the partial file is no longer the one written). Once that file is
// moved, a resume finds the whole file in the partial file and puts it in place.
std::string not_put_in_place_text(const fs::path& path) {
  return "The download ran to its end but could not be put in place: a file that is not Lumaret's now stands at " +
         path.string() + ". Move or rename that file, then resume the download.";
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> number(std::string_view s) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

// The parts of "bytes first-last/size" or "bytes */size" that a transfer looks at.
struct ContentRange {
  std::optional<std::uint64_t> first;  // none for "*"
  std::optional<std::uint64_t> size;   // none for "*"
};

std::optional<ContentRange> parse_content_range(std::string_view v) {
  if (!v.starts_with("bytes ")) return std::nullopt;
  v.remove_prefix(6);
  std::size_t slash = v.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view range = v.substr(0, slash), size = v.substr(slash + 1);
  ContentRange parsed{std::nullopt, size == "*" ? std::nullopt : number(size)};
  if (range != "*") {
    std::size_t dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    parsed.first = number(range.substr(0, dash));
    if (!parsed.first) return std::nullopt;
  }
  return parsed;
}

// The headers of one response of the exchange (a redirect, an interim or the final answer).
struct Response {
  long code = 0;
  std::optional<std::uint64_t> content_length;
  std::optional<ContentRange> content_range;
  bool chunked = false;
  bool location = false;
};

// Lets the stop signal interrupt curl's wait; disarmed before the multi handle goes.
struct Waker {
  std::mutex mutex;
  CURLM* multi;
  void wake() {
    std::lock_guard lock(mutex);
    if (multi) curl_multi_wakeup(multi);
  }
  void disarm() {
    std::lock_guard lock(mutex);
    multi = nullptr;
  }
};

class Transfer {
 public:
  Transfer(ShellApp& app, std::string id, const StopReceiver& stop)
      : app_(app), downloads_(downloads_state(app)), id_(std::move(id)), stop_(stop) {}

  TransferOutcome run(const std::string& url);

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  bool headers_done();
  bool accept();
  int open_partial(bool go_on);
  bool take_piece(const char* data, std::size_t size);
  void report(Clock::time_point now);
  void save_progress();
  CURLcode exchange();
  void close_partial();
  bool keep_partial_identity(const std::optional<FileIdentity>& now);
  std::optional<std::string> cut_back(const Item& record);
  std::optional<TransferOutcome> put_in_place_before(const Item& record);
  void say_what_partial_holds();
  TransferOutcome finish();
  TransferOutcome finished_at(const FileIdentity& media);
  TransferOutcome gone_before_put_in_place();
  TransferOutcome fail(std::string message);
  std::string client_text(CURLcode result) const;

  ShellApp& app_;
  Downloads& downloads_;
  std::string id_;
  const StopReceiver& stop_;
  fs::path target_, partial_;
  std::uint64_t offset_ = 0;
  // The record's own partial file when the transfer began, then the one it writes.
  std::optional<FileIdentity> partial_identity_;
  CURL* easy_ = nullptr;
  char client_error_[CURL_ERROR_SIZE] = {};
  Response response_;

  // Set once the final answer is seen.
  bool accepted_ = false;
  bool stopped_ = false;
  bool already_complete_ = false;
  std::optional<std::string> failure_;
  std::unique_ptr<PartialWriter> writer_;
  std::uint64_t total_ = 0, received_ = 0, since_sample_ = 0, speed_ = 0;
  std::uint64_t shown_received_ = 0, shown_speed_ = 0, saved_received_ = 0;
  bool piece_saved_ = false;
  Clock::time_point last_event_, last_save_, last_sample_;
};

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
  auto& t = *static_cast<Transfer*>(self);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {  // the status line of a new response
    t.response_ = {};
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view code = line.substr(space + 1, 3);
      t.response_.code = static_cast<long>(number(code).value_or(0));
    }
    return line.size();
  }
  if (trim(line).empty()) return t.headers_done() ? line.size() : 0;
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  std::string_view name = line.substr(0, colon), value = trim(line.substr(colon + 1));
  if (same_name(name, "Content-Length")) t.response_.content_length = number(value);
  if (same_name(name, "Content-Range")) t.response_.content_range = parse_content_range(value);
  if (same_name(name, "Transfer-Encoding")) t.response_.chunked = true;
  if (same_name(name, "Location")) t.response_.location = true;
  return line.size();
}

bool Transfer::headers_done() {
  long code = response_.code;
  if (code >= 100 && code < 200) return true;  // interim: the answer follows
  bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
  if (redirect && response_.location) return true;  // the client follows it
  return accept();
}

// The final answer: decides whether to take its body, and opens the partial file when so.
bool Transfer::accept() {
  long code = response_.code;
  if (code == 401 || code == 403) {
    failure_ = kRefused;
    return false;
  }
  // A partial file that already holds the whole file: nothing is left to fetch.
  const auto& range = response_.content_range;
  if (code == 416 && offset_ > 0 && range && !range->first && range->size == offset_) {
    already_complete_ = true;
    return false;
  }
  // 204 carries no file: taking it would turn the download into an empty file.
  if (code < 200 || code > 299 || code == 204) {
    failure_ = "The server could not provide this file (" + http_status_text(code) + ").";
    return false;
  }
  std::uint64_t base = 0;
  if (code == 206) {
    if (!range || range->first != offset_) {
      failure_ = kWrongPart;
      return false;
    }
    base = offset_;
  }
  total_ = response_.content_length && !response_.chunked ? base + *response_.content_length : 0;
  const bool go_on = code == 206 && offset_ > 0;
  int fd = open_partial(go_on);
  if (fd < 0) return false;
  auto snapshot = downloads_.change(id_, [&](Item& item) {
    item.status = DownloadStatus::Downloading;
    item.total = total_;
    item.received = base;
    item.error.reset();
    if (!item.own_files) item.own_files.emplace();
    item.own_files->insert_or_assign(partial_.string(), *partial_identity_);
  });
  if (!snapshot) {
    // Removed meanwhile: no record would name a file made now, so it goes again.
    if (!go_on) ::unlink(partial_.c_str());
    ::close(fd);
    stopped_ = true;
    return false;
  }
  writer_ = std::make_unique<PartialWriter>(app_, fd);
  emit_download(app_, std::move(*snapshot));
  save_downloads(app_);
  received_ = shown_received_ = saved_received_ = base;
  last_event_ = last_save_ = last_sample_ = Clock::now();
  accepted_ = true;
  return true;
}

// Creates the partial file, or opens the record's own to go on from its end or to start it
// over; a file that came there otherwise is left as it is. Sets the failure when it cannot. Open
// for reading too: the identity of a file told by its size and time carries a digest of its last
// bytes.
int Transfer::open_partial(bool go_on) {
  int fd = -1;
  if (!go_on) {
    fd = ::open(partial_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) {
      failure_ = "Cannot write the download: " + os_text(errno);
      return -1;
    }
  }
  if (fd < 0) {
    fd = ::open(partial_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (go_on ? O_APPEND : 0));
    if (fd < 0 && errno != EEXIST && errno != ELOOP && errno != ENXIO) {
      failure_ = "Cannot write the download: " + os_text(errno);
      return -1;
    }
    const auto opened = fd >= 0 ? identity_of(fd) : std::nullopt;
    if (!opened || !partial_identity_ || !same_file(*partial_identity_, *opened)) {
      if (fd >= 0) ::close(fd);
      failure_ = cannot_go_on_text(partial_.string(), Standing::Foreign);
      return -1;
    }
    if (!go_on && ::ftruncate(fd, 0) != 0) {
      failure_ = "Cannot write the download: " + os_text(errno);
      ::close(fd);
      return -1;
    }
  }
  partial_identity_ = identity_of(fd);
  if (!partial_identity_) {
    failure_ = "Cannot write the download: " + os_text(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) {
  auto& t = *static_cast<Transfer*>(self);
  return t.take_piece(data, size * count) ? size * count : CURL_WRITEFUNC_ERROR;
}

bool Transfer::take_piece(const char* data, std::size_t size) {
  if (!accepted_) return false;
  if (stop_.is_set()) {
    stopped_ = true;
    return false;
  }
  if (auto error = writer_->write(data, size)) {
    failure_ = "Cannot write the download: " + *error;
    return false;
  }
  received_ += size;
  since_sample_ += size;
  report(Clock::now());
  return true;
}

// Also called while no byte arrives, so a quiet body shows what was received and a speed of 0.
void Transfer::report(Clock::time_point now) {
  if (now - last_sample_ >= kSampleEvery) {
    double seconds = std::chrono::duration<double>(now - last_sample_).count();
    speed_ = static_cast<std::uint64_t>(static_cast<double>(since_sample_) / seconds);
    since_sample_ = 0;
    last_sample_ = now;
  }
  if (now - last_event_ >= kEventEvery && (received_ != shown_received_ || speed_ != shown_speed_)) {
    last_event_ = now;
    shown_received_ = received_;
    shown_speed_ = speed_;
    auto snapshot = downloads_.change(id_, [&](Item& item) {
      item.received = received_;
      item.speed = speed_;
    });
    if (snapshot) emit_download(app_, std::move(*snapshot));
  }
  // Where the size and time tell the file, the saved facts must be the file's as it now is, or a
  // process that ends without closing it (a crash, a power cut) leaves a partial file that the
  // record no longer knows. Until the first bytes are saved, the record knows an empty file, and
  // bytes on top of nothing prove nothing: the first piece written is saved at once.
  const bool first_piece = !piece_saved_ && writer_->handed_over_any();
  if ((first_piece || now - last_save_ >= kSaveEvery) && saved_received_ != received_) {
    last_save_ = now;
    piece_saved_ = piece_saved_ || first_piece;
    save_progress();
  }
}

// Saves the record with its partial file as it now is: every byte received written out, and the
// file's identity and the count it holds put into the record. The record's count is otherwise the
// last event's, up to 250 ms older, and the stop that ends the transfer (every orderly end of the
// program) finds this count saved and saves nothing more: the next start showed the older one.
void Transfer::save_progress() {
  if (writer_->flush()) return;  // the failed write ends the transfer at the next piece or the last flush
  keep_partial_identity(writer_->identity());
  downloads_.change_files(id_, [&](Item& item) { item.received = received_; });
  saved_received_ = received_;
  save_downloads(app_);
}

std::string Transfer::client_text(CURLcode result) const {
  // The client's texts name hosts, never the address with its token; redacted all the same.
  return redact_tokens(client_error_[0] ? client_error_ : curl_easy_strerror(result));
}

// Runs the request until it ends or the stop is seen.
CURLcode Transfer::exchange() {
  CURLM* multi = curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  curl_multi_add_handle(multi, easy_);
  auto waker = std::make_shared<Waker>();
  waker->multi = multi;
  stop_.when_set([waker] { waker->wake(); });
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (!running) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      break;
    }
    if (stop_.is_set()) {
      stopped_ = true;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (accepted_ && !failure_) report(Clock::now());
  }
  waker->disarm();
  curl_multi_remove_handle(multi, easy_);
  curl_multi_cleanup(multi);
  return result;
}

// Closes the partial file after the last write. The record keeps the identity the file has now
// where that changed with the writes, so the file stays the record's, and how many bytes it
// holds, whatever file system it is on and however the transfer ended: every orderly end of the
// program stops the transfers so, and the next start shows that count. Saved at once where either
// differs from the last save, since a stopped worker saves nothing (nor a failed one that a pause
// overtook).
void Transfer::close_partial() {
  if (!writer_) return;
  const auto now = writer_->identity();
  const auto held = writer_->size();
  writer_.reset();
  bool changed = keep_partial_identity(now);
  if (held) {
    bool shown = true;
    auto snapshot = downloads_.change_files(id_, [&](Item& item) {
      shown = item.received == *held;
      item.received = *held;
    });
    if (snapshot && !shown) emit_download(app_, std::move(*snapshot));
    changed = changed || !shown || saved_received_ != *held;
    saved_received_ = *held;
  }
  if (changed) save_downloads(app_);
}

// Whether the partial file's identity changed to `now`, which the record then keeps.
bool Transfer::keep_partial_identity(const std::optional<FileIdentity>& now) {
  if (!now || now == partial_identity_) return false;
  partial_identity_ = now;
  downloads_.change_files(id_, [&](Item& item) {
    if (!item.own_files) item.own_files.emplace();
    item.own_files->insert_or_assign(partial_.string(), *now);
  });
  return true;
}

// A partial file that grew after the record last kept its facts (the process ended while
// writing it) is the record's up to the size it knew; what came after is cut, since after a power
// cut it may not be what was written. The record keeps the file's facts at once.
std::optional<std::string> Transfer::cut_back(const Item& record) {
  const FileIdentity* known = partial_written(record);
  if (!known || continues(partial_, *known) != Continuation::Yes) return std::nullopt;
  if (auto found = regular_file_at(partial_); found && same_file(*known, *found)) return std::nullopt;
  const int fd = ::open(partial_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return "Cannot write the download: " + os_text(errno);
  std::optional<std::string> error;
  auto before = identity_of(fd);
  if (!before || (before->numbers_kept && before->inode != known->inode)) {
    error = cannot_go_on_text(partial_.string(), Standing::Foreign);
  } else if (::ftruncate(fd, static_cast<off_t>(known->written->size)) != 0) {
    error = "Cannot write the download: " + os_text(errno);
  } else if (keep_partial_identity(identity_of(fd))) {
    save_downloads(app_);
  }
  ::close(fd);
  return error;
}

// The media file is the partial file the record knows, under the final name: the process ended
// after the last rename and before the record was saved, or the user renamed the partial file to
// watch what had arrived. Only a file of the size the server gave for the whole film finishes the
// download (fetching it again would end with a rename over a file that the record, by then
// naming only the new partial file, no longer knew); any other goes back to being the partial
// file, and the transfer goes on from its end. Gives the outcome when the transfer ends here.
std::optional<TransferOutcome> Transfer::put_in_place_before(const Item& record) {
  if (something_at(partial_) || !record.own_files) return std::nullopt;
  auto wrote = record.own_files->find(partial_.string());
  auto media = regular_file_at(target_);
  if (wrote == record.own_files->end() || !media || !same_file(wrote->second, *media)) return std::nullopt;
  std::error_code ec;
  const std::uint64_t size = fs::file_size(target_, ec);
  if (ec || record.total == 0 || size != record.total) {
    int moved = ::renameat2(AT_FDCWD, target_.c_str(), AT_FDCWD, partial_.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {  // a file system without the flag
      moved = something_at(partial_) ? (errno = EEXIST, -1) : ::rename(target_.c_str(), partial_.c_str());
    }
    if (moved == 0) return std::nullopt;
    return TransferOutcome::failed("The download cannot go on: " + target_.string() +
                                   " holds only part of the film, and it could not be moved back to " + partial_.string() +
                                   " to fetch the rest: " + os_text(errno));
  }
  auto snapshot = downloads_.change_files(id_, [&](Item& item) {
    if (!item.own_files) item.own_files.emplace();
    item.own_files->erase(partial_.string());
    item.own_files->insert_or_assign(target_.string(), *media);
    item.media_unseen = false;
    item.received = size;
  });
  if (snapshot) emit_download(app_, std::move(*snapshot));
  return TransferOutcome::finished();
}

// The record says what the partial file it goes on from holds before anything is asked, so it
// does also should no answer come or the program end meanwhile: a new start of the record counts
// from 0, and a partial file moved back from the film's name holds what it held there.
void Transfer::say_what_partial_holds() {
  bool differed = false;
  auto snapshot = downloads_.change_files(id_, [&](Item& item) {
    differed = item.received != offset_;
    item.received = offset_;
  });
  if (!differed) return;
  if (snapshot) emit_download(app_, std::move(*snapshot));
  save_downloads(app_);
}

TransferOutcome Transfer::fail(std::string message) {
  close_partial();  // the partial file stays as written
  return TransferOutcome::failed(std::move(message));
}

TransferOutcome Transfer::run(const std::string& url) {
  auto record = downloads_.find(id_);
  if (!record) return TransferOutcome::stopped();
  target_ = record->file_path;
  partial_ = partial_path(target_);
  // Nothing is asked for over a file the record did not write: the final rename would replace
  // it, or the bytes would go on from the end of somebody else's file.
  if (Standing media = standing_at(&*record, target_.string(), false); media != Standing::Free && media != Standing::Own) {
    return TransferOutcome::failed(cannot_go_on_text(target_.string(), media));
  }
  if (Standing part = standing_at(&*record, partial_.string(), true); part != Standing::Free && part != Standing::Own) {
    return TransferOutcome::failed(cannot_go_on_text(partial_.string(), part));
  }
  if (auto finished = put_in_place_before(*record)) return *finished;
  if (auto error = cut_back(*record)) return TransferOutcome::failed(std::move(*error));
  partial_identity_ = regular_file_at(partial_);
  std::error_code ec;
  std::uint64_t size = partial_identity_ ? fs::file_size(partial_, ec) : 0;
  offset_ = ec ? 0 : size;
  say_what_partial_holds();

  easy_ = curl_easy_init();
  if (!easy_) return TransferOutcome::failed("Could not reach the server: " + std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
  downloads_.client.configure(easy_);
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, client_error_);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 512L * 1024);
  std::string range = std::to_string(offset_) + "-";
  if (offset_ > 0) curl_easy_setopt(easy_, CURLOPT_RANGE, range.c_str());
  CURLcode result = exchange();
  curl_easy_cleanup(easy_);
  easy_ = nullptr;

  if (stopped_) {
    if (writer_) writer_->flush();  // a failed write leaves what the file holds, which the record says
    close_partial();
    return TransferOutcome::stopped();
  }
  if (failure_) return fail(std::move(*failure_));
  if (already_complete_) {
    total_ = received_ = offset_;
    return finish();
  }
  if (!accepted_) return fail("Could not reach the server: " + client_text(result != CURLE_OK ? result : CURLE_GOT_NOTHING));
  // A body cut short of its announced length is resumed later; one without a length cannot be
  // known complete, so it counts as interrupted.
  bool cut_short = result == CURLE_PARTIAL_FILE && total_ != 0;
  if (result != CURLE_OK && !cut_short) {
    writer_->flush();
    return fail("The transfer was interrupted: " + client_text(result));
  }
  if (auto error = writer_->flush()) return fail(*error);
  close_partial();
  if (total_ != 0 && received_ < total_) return TransferOutcome::failed(kEndedEarly);
  return finish();
}

// The partial file becomes the media file, over the record's own media file or where nothing
// is; never over a file that came there otherwise, and never when the partial file is no longer
// the one written.
TransferOutcome Transfer::finish() {
  if (!something_at(partial_)) return gone_before_put_in_place();
  const auto partial_now = regular_file_at(partial_);
  if (!partial_identity_ || !partial_now || !same_file(*partial_identity_, *partial_now)) {
    return TransferOutcome::failed(not_put_in_place_text(partial_));
  }
  auto record = downloads_.find(id_);
  const bool over_own = record && owns_file_at(*record, target_.string());
  if (!over_own && something_at(target_)) return TransferOutcome::failed(not_put_in_place_text(target_));
  int renamed = over_own ? ::rename(partial_.c_str(), target_.c_str())
                         : ::renameat2(AT_FDCWD, partial_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && errno == EINVAL && !over_own) {  // a file system without the flag
    renamed = something_at(target_) ? (errno = EEXIST, -1) : ::rename(partial_.c_str(), target_.c_str());
  }
  if (renamed != 0) {
    if (errno == EEXIST) return TransferOutcome::failed(not_put_in_place_text(target_));
    return TransferOutcome::failed("Cannot finish the download: " + os_text(errno));
  }
  return finished_at(*partial_identity_);
}

// The whole film stands at the media path as `media`, the file the transfer wrote.
TransferOutcome Transfer::finished_at(const FileIdentity& media) {
  auto snapshot = downloads_.change_files(id_, [&](Item& item) {
    item.received = received_;
    if (already_complete_) item.total = total_;
    if (!item.own_files) item.own_files.emplace();
    item.own_files->erase(partial_.string());
    item.own_files->insert_or_assign(target_.string(), media);
    item.media_unseen = false;
  });
  if (snapshot) emit_download(app_, std::move(*snapshot));
  return TransferOutcome::finished();
}

// The partial file left its path before the final rename. Renamed to the film's name while the
// transfer ran (to watch what had arrived), it is the file the transfer wrote to its end, the
// whole film, and the download is done. Where it went otherwise nothing tells.
TransferOutcome Transfer::gone_before_put_in_place() {
  const auto media = regular_file_at(target_);
  std::error_code ec;
  const bool whole = media && partial_identity_ && same_file(*partial_identity_, *media) &&
                     fs::file_size(target_, ec) == received_ && !ec;
  if (whole) return finished_at(*media);
  return TransferOutcome::failed("The download ran to its end, but its file " + partial_.string() +
                                 " was moved or deleted before it could be put in place. Resume the download to fetch it again.");
}

}  // namespace

TransferOutcome transfer(ShellApp& app, const std::string& id, const std::string& url, const StopReceiver& stop) {
  return Transfer(app, id, stop).run(url);
}

}  // namespace lumaret::downloads
