#pragma once
// Writes a transfer's bytes to its partial file on the blocking pool, one write in flight, so
// the network is read while the previous piece goes to disk. Bytes are gathered into large
// pieces first.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/shell_app.h"
#include "downloads/file_identity.h"

namespace lumaret::downloads {

class PartialWriter {
 public:
  // Takes over the open file descriptor.
  PartialWriter(ShellApp& app, int fd);
  ~PartialWriter();  // waits for the write in flight, then closes the file
  PartialWriter(const PartialWriter&) = delete;
  PartialWriter& operator=(const PartialWriter&) = delete;

  // Takes the bytes; gives the system's text when an earlier write failed.
  std::optional<std::string> write(const char* data, std::size_t size);
  // Hands over what is gathered and waits until everything is written; the system's text of
  // a failed write.
  std::optional<std::string> flush();
  // The file's identity once the write in flight is done. Taken after the last write: where the
  // file system keeps neither birth time nor generation, the identity holds the size and the
  // modification time.
  std::optional<FileIdentity> identity();
  // How many bytes the file holds once the write in flight is done; none when it cannot be asked.
  std::optional<std::uint64_t> size();
  // Whether any bytes have gone to the file (or are on their way).
  bool handed_over_any() const { return handed_over_any_; }

 private:
  struct InFlight {
    std::mutex mutex;
    std::condition_variable idle;
    bool busy = false;
    int error = 0;
    std::vector<char> bytes;
  };
  std::optional<std::string> hand_over();
  int wait_idle();  // the error of the last write, 0 when it succeeded

  ShellApp& app_;
  int fd_;
  std::vector<char> gathered_;
  bool handed_over_any_ = false;
  std::shared_ptr<InFlight> in_flight_ = std::make_shared<InFlight>();
};

}  // namespace lumaret::downloads
