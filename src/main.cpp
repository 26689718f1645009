#include "app/run.h"
#include "platform/linux/core_dump.h"

int main(int argc, char** argv) {
  // The dump helper is this executable run again; it must not start the application.
  if (auto helper_exit = lumaret::platform::run_core_helper_if_asked(argc, argv)) return *helper_exit;
  lumaret::run(argc, argv);
}
