/*
 * Gathers incoming bytes in one buffer while a pool task writes another to the descriptor. The two
 * are swapped once the previous write has ended, so pieces reach the file in order and a slow disk
 * holds the caller back. A failed write therefore shows only at a later call.
 */
#include "downloads/partial_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "downloads/os_text.h"

namespace lumaret::downloads {
namespace {

constexpr std::size_t kPiece = 1 << 20;

int write_all(int fd, const std::vector<char>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

PartialWriter::PartialWriter(ShellApp& app, int fd) : app_(app), fd_(fd) { gathered_.reserve(kPiece); }

PartialWriter::~PartialWriter() {
  // Bytes still gathered are dropped here; only a flush sends a short last piece.
  wait_idle();
  ::close(fd_);
}

int PartialWriter::wait_idle() {
  std::unique_lock lock(in_flight_->mutex);
  in_flight_->idle.wait(lock, [&] { return !in_flight_->busy; });
  return in_flight_->error;
}

std::optional<std::string> PartialWriter::hand_over() {
  // The error stays set, so no later piece is written after a failed one.
  if (int error = wait_idle()) return os_text(error);
  if (gathered_.empty()) return std::nullopt;
  {
    // The last piece is written; the finished buffer is reused for the next one.
    std::lock_guard lock(in_flight_->mutex);
    in_flight_->bytes.swap(gathered_);
    in_flight_->busy = true;
  }
  gathered_.clear();
  handed_over_any_ = true;
  // The task shares ownership of the state, so its mutex outlives a writer destroyed once busy
  // clears.
  app_.spawn_blocking([piece = in_flight_, fd = fd_] {
    int error = write_all(fd, piece->bytes);
    std::lock_guard lock(piece->mutex);
    piece->error = error;
    piece->busy = false;
    piece->idle.notify_all();
  });
  return std::nullopt;
}

std::optional<std::string> PartialWriter::write(const char* data, std::size_t size) {
  gathered_.insert(gathered_.end(), data, data + size);
  // Pieces may exceed 1 MiB: 1,000,000 gathered bytes plus 100,000 go out as 1,100,000.
  if (gathered_.size() < kPiece) return std::nullopt;
  return hand_over();
}

std::optional<std::string> PartialWriter::flush() {
  if (auto error = hand_over()) return error;
  if (int error = wait_idle()) return os_text(error);
  return std::nullopt;
}

std::optional<FileIdentity> PartialWriter::identity() {
  wait_idle();
  return identity_of(fd_);
}

// Bytes still gathered are not counted, so flush first for the full size.
std::optional<std::uint64_t> PartialWriter::size() {
  wait_idle();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace lumaret::downloads
