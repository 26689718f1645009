#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace lumaret::testing {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // Binding to port 0 lets the kernel choose; getsockname then writes the chosen port back into
  // `a`.
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    throw std::runtime_error("no free port");
  }
  ::close(s);
  return ntohs(a.sin_port);
}

bool accepts_connections(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(port);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

}  // namespace

StartedServer start_on_free_port(const std::function<std::vector<std::string>(int port)>& command_for,
                                 const std::string& failure) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    StartedServer server{-1, free_port()};
    std::vector<std::string> command = command_for(server.port);
    std::vector<char*> argv;
    // These pointers lead into the strings of `command`, which must stay unchanged until the
    // spawn.
    for (auto& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&server.pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error(command[0] + " cannot be started; scripts/bootstrap.sh installs it");
    }
    bool ended = false;
    // 500 tries with 10 ms between them give each attempt about 5 s.
    for (int i = 0; i < 500 && !ended; ++i) {
      if (accepts_connections(server.port)) return server;
      // With WNOHANG, waitpid gives 0 while the server still runs. Its pid means it has ended and
      // is already reaped, so the kill below is skipped.
      ended = ::waitpid(server.pid, nullptr, WNOHANG) == server.pid;  // it gave up, probably on the port
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      ::kill(server.pid, SIGKILL);
      ::waitpid(server.pid, nullptr, 0);
    }
  }
  throw std::runtime_error(failure);
}

void stop_server(const StartedServer& server) {
  ::kill(server.pid, SIGTERM);
  ::waitpid(server.pid, nullptr, 0);
}

}  // namespace lumaret::testing
