#pragma once
// A key and a self-signed certificate for 127.0.0.1, made by openssl in a private folder that
// the destructor removes. A client trusts a server that uses them by taking the certificate as
// its only authority.
#include <filesystem>

namespace lumaret::testing {

class SelfSignedCertificate {
 public:
  SelfSignedCertificate();
  ~SelfSignedCertificate();
  SelfSignedCertificate(const SelfSignedCertificate&) = delete;
  SelfSignedCertificate& operator=(const SelfSignedCertificate&) = delete;

  std::filesystem::path certificate() const { return folder_ / "cert.pem"; }
  std::filesystem::path key() const { return folder_ / "key.pem"; }

 private:
  std::filesystem::path folder_;
};

}  // namespace lumaret::testing
