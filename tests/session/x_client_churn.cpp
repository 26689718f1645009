// Clients that come and go: two threads each open the display and close it again, over and over,
// so the X server keeps losing its last client while another connects. Prints the session's root
// and how many of the connections the server refused.
#include <X11/Xlib.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
  // A connection dropped after it was taken ends the process through Xlib's I/O error handler,
  // which says so; without this, the write into the closed socket would end it silently.
  signal(SIGPIPE, SIG_IGN);
  XInitThreads();
  std::atomic<int> refused{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 2; ++c) {
    clients.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
          ++refused;
          continue;
        }
        XCloseDisplay(display);
      }
    });
  }
  for (auto& client : clients) client.join();
  const char* root = std::getenv("LUMARET_SESSION");
  std::printf("session %s\nrefused %d of %d\n", root ? root : "(none)", refused.load(), 2 * rounds);
  return 0;
}
