#pragma once
// The standard reason phrases of HTTP status codes.
#include <string>

namespace lumaret {

// "404 Not Found": the code, a blank and its registered reason phrase; a code without one gives
// "499 <unknown status code>".
std::string http_status_text(long status);

}  // namespace lumaret
