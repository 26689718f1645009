#pragma once
// Argument readers of the command dispatcher. A failed read throws ArgError with the text the
// page receives, already wrapped with the key and the command name.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_call.h"

namespace lumaret {

class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CommandArgs {
 public:
  explicit CommandArgs(const CommandCall& call) : call_(call) {}

  std::string string(std::string_view key) const;
  // A text that names a file or folder: one with a NUL in it is refused, since the file calls
  // would act on the text before the NUL.
  std::string path(std::string_view key) const;
  bool boolean(std::string_view key) const;
  double f64(std::string_view key) const;
  std::uint64_t u64(std::string_view key) const;
  std::vector<std::string> string_list(std::string_view key) const;
  Json json(std::string_view key) const;
  // A record: the object under the key; `record` is the name used in the type rejection.
  const Json& object(std::string_view key, std::string_view record) const;
  // The one optional argument: null when the key is absent or the payload is not an object.
  const Json* optional(std::string_view key) const;
  // The label of the calling window; throws the unwrapped text when the caller is not one.
  std::string window() const;

  [[noreturn]] void fail(std::string_view key, const std::string& reason) const;

 private:
  const Json& value(std::string_view key) const;
  const CommandCall& call_;
};

// A short description of a JSON value for type rejections, such as "integer `3`".
std::string describe(const Json& value);

// The readers' reason for refusing a text with a NUL in it where a file or folder name is
// expected (`expected` says what, e.g. "a path"); none for any other text.
std::optional<std::string> nul_refused(const std::string& text, std::string_view expected);

}  // namespace lumaret
