#pragma once
// The system's text for a file-system error, as the page shows it: "File exists (os error 17)".
#include <string>
#include <system_error>

namespace lumaret::downloads {

inline std::string os_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

inline std::string os_text(int errnum) { return os_text(std::error_code(errnum, std::generic_category())); }

}  // namespace lumaret::downloads
