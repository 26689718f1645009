#pragma once
// A one-shot answer to a page call. Copies share one answer: the first resolve or reject wins
// and later ones are ignored. Usable from any thread. When the last copy goes away unanswered
// the call is rejected, so no page promise is left hanging. Rejection texts are redacted here.
#include <functional>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/outcome.h"

namespace lumaret {

class Reply {
 public:
  // Receives the answer once: ok with a value, or not ok with a JSON string (the rejection).
  // Objects keep the key order in which the body built them.
  using Sink = std::function<void(bool ok, OrderedJson value)>;

  Reply() = default;
  explicit Reply(Sink sink);

  void resolve(Json value = nullptr);
  void reject(std::string text);
  void respond(const Outcome& outcome);
  bool answered() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

inline constexpr const char* kUnansweredText = "The command ended without an answer.";

}  // namespace lumaret
