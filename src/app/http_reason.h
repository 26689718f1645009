#pragma once
// The standard reason phrase of an HTTP status code.
#include <string>

namespace lumaret {

// "Not Found" for 404; "<unknown status code>" for a code without one.
std::string http_reason(long status);

// "404 Not Found": the code, a blank and its reason phrase.
std::string http_status_text(long status);

}  // namespace lumaret
