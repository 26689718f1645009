/*
 * Delivers one answer per call to a sink, however many copies of the Reply exist. The copies share
 * one state: the first resolve or reject wins, and if none came, the end of the last copy rejects
 * with kUnansweredText.
 */
#include "app/reply.h"

#include <atomic>

namespace lumaret {

struct Reply::Shared {
  Sink sink;
  std::atomic<bool> done{false};

  void answer(bool ok, Json value) {
    // The exchange tests and sets in one step, so of two threads answering at once only one
    // reaches the sink.
    if (done.exchange(true)) return;
    if (sink) sink(ok, std::move(value));
  }
  ~Shared() { answer(false, kUnansweredText); }
};

Reply::Reply(Sink sink) : shared_(std::make_shared<Shared>()) { shared_->sink = std::move(sink); }

void Reply::resolve(Json value) {
  if (shared_) shared_->answer(true, std::move(value));
}

void Reply::reject(std::string text) {
  if (shared_) shared_->answer(false, Json(std::move(text)));
}

void Reply::respond(const Outcome& outcome) {
  if (outcome.is_ok()) {
    resolve(outcome.value());
  } else {
    reject(outcome.error());
  }
}

bool Reply::answered() const { return shared_ && shared_->done.load(); }

}  // namespace lumaret
