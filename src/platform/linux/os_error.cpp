#include "platform/linux/os_error.h"

#include <cstring>

namespace lumaret::platform {

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r gives a pointer that may or may not be the buffer.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace lumaret::platform
