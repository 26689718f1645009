#pragma once
// Removes secrets from text that leaves the program's memory: error texts for the page, the
// diagnostics log, standard error. Every X-Plex-Token value (query parameter, also one
// percent-encoded inside an address nested in another one's query; header; JSON member; the
// name matched without regard to case and in its percent-encoded spellings) becomes "REDACTED".
#include <string>
#include <string_view>

namespace lumaret {

std::string redact_tokens(std::string_view text);

}  // namespace lumaret
