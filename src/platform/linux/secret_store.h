#pragma once
// The user's Secret Service (libsecret over D-Bus), one entry per account of a service.
// Every operation runs on the store's own thread and is waited for at most kSecretDeadline,
// so a missing, locked or stuck service never holds the caller for long.
#include <chrono>
#include <string>

namespace lumaret::platform {

// Shorter than the five seconds after which the UI thread counts as hanging.
inline constexpr std::chrono::seconds kSecretDeadline{4};

struct SecretResult {
  enum class Status {
    ok,           // data holds the stored bytes (read) or nothing (write, erase)
    missing,      // no entry (read)
    unreachable,  // no service, locked, refused or too slow; data holds the reason
    failed,       // any other failure; data holds the reason
  };
  Status status;
  std::string data;
};

SecretResult secret_read(const std::string& service, const std::string& account);
// Creates the entry or replaces the one of the same service and account.
SecretResult secret_write(const std::string& service, const std::string& account, const std::string& secret);
// A missing entry is no failure.
SecretResult secret_erase(const std::string& service, const std::string& account);

}  // namespace lumaret::platform
