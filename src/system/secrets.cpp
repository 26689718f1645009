#include <glib.h>

#include "base/folders.h"
#include "platform/linux/secret_store.h"
#include "system/system_commands.h"

namespace lumaret::system {
namespace {

using platform::SecretResult;
using Status = SecretResult::Status;

// The limits of the entry form, in bytes although the texts say "chars": the key in UTF-8,
// the secret in UTF-16.
constexpr size_t kKeyLimit = 513;
constexpr size_t kSecretLimit = 2560;

std::string too_long(const char* attribute, size_t limit) {
  return std::string("Attribute '") + attribute + "' is longer than platform limit of " + std::to_string(limit) + " chars";
}

// Bytes of the text's UTF-16 form: two per code unit, four for a character outside the Basic
// Multilingual Plane (four-byte UTF-8 sequences).
size_t utf16_bytes(const std::string& utf8) {
  size_t bytes = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    bytes += c >= 0xF0 ? 4 : 2;
  }
  return bytes;
}

// UTF-8 that may hold NUL characters (a secret is any text).
bool is_utf8(const std::string& bytes) {
  const char* end = bytes.data() + bytes.size();
  for (const char* p = bytes.data(); p < end;) {
    const char* stop = p;
    if (!g_utf8_validate_len(p, static_cast<gsize>(end - p), &stop) && *stop != '\0') return false;
    p = stop + (stop < end ? 1 : 0);
  }
  return true;
}

std::string failure_text(const SecretResult& r) {
  if (r.status == Status::unreachable) return "Couldn't access platform secure storage: " + r.data;
  return "Platform secure storage failure: " + r.data;
}

}  // namespace

Outcome secret_get(const std::string& key) {
  if (key.size() > kKeyLimit) return Outcome::fail(too_long("user", kKeyLimit));
  SecretResult r = platform::secret_read(kIdentifier, key);
  switch (r.status) {
    case Status::missing:
      return Outcome::ok();
    case Status::ok:
      if (!is_utf8(r.data)) return Outcome::fail("Data is not UTF-8 encoded");
      return Outcome::ok(r.data);
    default:
      return Outcome::fail(failure_text(r));
  }
}

Outcome secret_set(const std::string& key, const std::string& value) {
  if (key.size() > kKeyLimit) return Outcome::fail(too_long("user", kKeyLimit));
  if (utf16_bytes(value) > kSecretLimit) return Outcome::fail(too_long("password encoded as UTF-16", kSecretLimit));
  SecretResult r = platform::secret_write(kIdentifier, key, value);
  return r.status == Status::ok ? Outcome::ok() : Outcome::fail(failure_text(r));
}

Outcome secret_delete(const std::string& key) {
  if (key.size() > kKeyLimit) return Outcome::fail(too_long("user", kKeyLimit));
  SecretResult r = platform::secret_erase(kIdentifier, key);
  return r.status == Status::ok ? Outcome::ok() : Outcome::fail(failure_text(r));
}

}  // namespace lumaret::system
