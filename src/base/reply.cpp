#include "base/reply.h"

#include <atomic>

#include "base/redact.h"

namespace lumaret {

struct Reply::Shared {
  Sink sink;
  std::atomic<bool> done{false};

  void answer(bool ok, OrderedJson value) {
    if (done.exchange(true)) return;
    if (sink) sink(ok, std::move(value));
  }
  ~Shared() { answer(false, OrderedJson(kUnansweredText)); }
};

Reply::Reply(Sink sink) : shared_(std::make_shared<Shared>()) { shared_->sink = std::move(sink); }

void Reply::resolve(Json value) {
  if (shared_) shared_->answer(true, OrderedJson(std::move(value)));
}

// Rejections often quote what the page sent (an address, a path, a name): none leaves with a token.
void Reply::reject(std::string text) {
  if (shared_) shared_->answer(false, OrderedJson(redact_tokens(text)));
}

void Reply::respond(const Outcome& outcome) {
  if (outcome.is_ok()) {
    if (shared_) shared_->answer(true, outcome.answer());
  } else {
    reject(outcome.error());
  }
}

bool Reply::answered() const { return shared_ && shared_->done.load(); }

}  // namespace lumaret
