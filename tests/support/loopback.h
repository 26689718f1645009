#pragma once
// Starting a real server program on a free loopback port.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace lumaret::testing {

struct StartedServer {
  pid_t pid = -1;
  int port = 0;
};

// Runs the command that `command_for(port)` gives (after writing its configuration) until it
// accepts connections on 127.0.0.1:port. The port is free when chosen but may be taken before
// the server binds it, so a server that ends before it listens is tried again on another port.
// Throws std::runtime_error with `failure` when the program cannot be started or never listens.
StartedServer start_on_free_port(const std::function<std::vector<std::string>(int port)>& command_for,
                                 const std::string& failure);

// Ends a server started above and waits for it.
void stop_server(const StartedServer& server);

}  // namespace lumaret::testing
