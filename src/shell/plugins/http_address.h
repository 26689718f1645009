#pragma once
// Addresses the HTTP bridge accepts: http and https only, parsed as libcurl parses them.
#include <optional>
#include <string>
#include <string_view>

namespace lumaret::shell {

// The address as it will be requested, when it is an absolute http or https address.
std::optional<std::string> http_address(std::string_view url);

// "scheme://host:port" of an address that http_address accepted, default ports filled in.
std::string origin_of(std::string_view address);

// The absolute address a Location header points to, relative to the address it came from.
std::optional<std::string> resolve_location(std::string_view base, std::string_view location);

}  // namespace lumaret::shell
