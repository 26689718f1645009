/*
 * Knows the main thread by its tid equalling the pid, and an unnamed one by an empty name or one
 * matching the main thread's current name.
 */
#include "diagnostics/thread_name.h"

#include <pthread.h>
#include <unistd.h>

#include <fstream>

namespace lumaret::diagnostics {

std::string thread_name() {
  if (gettid() == getpid()) return "main";
  char own[16] = {};
  pthread_getname_np(pthread_self(), own, sizeof own);
  std::string inherited;
  std::ifstream comm("/proc/self/task/" + std::to_string(getpid()) + "/comm");
  std::getline(comm, inherited);
  if (own[0] == '\0' || inherited == own) return "unnamed";
  return own;
}

}  // namespace lumaret::diagnostics
