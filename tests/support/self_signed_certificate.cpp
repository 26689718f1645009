#include "support/self_signed_certificate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

extern char** environ;

namespace lumaret::testing {

SelfSignedCertificate::SelfSignedCertificate() {
  std::string folder = (std::filesystem::path(::testing::TempDir()) / "lumaret-tls-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so `folder` holds the real name afterwards.
  if (!::mkdtemp(folder.data())) throw std::runtime_error("cannot make a folder for a certificate");
  folder_ = folder;
  // argv keeps pointers into these strings, so they need names that outlive the spawn.
  std::string key = this->key().string(), cert = certificate().string();
  const char* argv[] = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key.c_str(), "-out", cert.c_str(), nullptr};
  // Its chatter goes to a log beside the files, read only when it fails.
  std::string log = (folder_ / "openssl.log").string();
  posix_spawn_file_actions_t output;
  posix_spawn_file_actions_init(&output);
  posix_spawn_file_actions_addopen(&output, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the open above, since it copies the descriptor that then leads to the log.
  posix_spawn_file_actions_adddup2(&output, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  int status = 0;
  bool made = posix_spawnp(&pid, "openssl", &output, nullptr, const_cast<char**>(argv), environ) == 0 &&
              ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&output);
  // A constructor that throws gets no destructor call, so the log named here stays on disk.
  if (!made) throw std::runtime_error("openssl could not make a certificate (scripts/bootstrap.sh installs it); see " + log);
}

SelfSignedCertificate::~SelfSignedCertificate() {
  // With an error code a failed removal is reported there and does not throw out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

}  // namespace lumaret::testing
