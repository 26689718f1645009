#pragma once
// The user's Secret Service (libsecret over D-Bus), one entry per account of a service.
// Operations run one after another on the store's own thread, and the caller waits for each
// as long as it takes: the service may be asking the user to unlock the keyring. So callers
// must not be the UI thread. A failure is answered only once the service has answered, so a
// call answered as failed has changed nothing and changes nothing later.
#include <string>

namespace lumaret::platform {

struct SecretResult {
  enum class Status {
    ok,           // data holds the stored bytes (read) or nothing (write, erase)
    missing,      // no entry (read)
    unreachable,  // no service, locked (an unlock the user cancelled), refused; data holds the reason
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
