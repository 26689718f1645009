#pragma once
// The operating system's text for an error number, as commands report it to the page:
// "No such file or directory (os error 2)".
#include <string>

namespace lumaret::platform {

std::string os_error_text(int error_number);

}  // namespace lumaret::platform
