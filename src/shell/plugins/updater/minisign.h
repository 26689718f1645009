#pragma once
// minisign signatures (https://jedisct1.github.io/minisign/): Ed25519 over the BLAKE2b-512 hash
// of the file ("ED", the prehashed form), plus a global signature that covers the trusted
// comment. The legacy form ("Ed", the raw file signed) is refused.
#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumaret::shell {

// A failure of the update path; what() is a sentence for the user.
struct UpdateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct MinisignKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> key{};

  // `text` is the configured form: the base64 of the whole public-key file (its comment line
  // and key line). Throws UpdateError.
  static MinisignKey from_config(std::string_view text);
};

struct MinisignSignature {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};

  // `text` is the base64 of the whole ".minisig" file. Throws UpdateError; an empty text is
  // refused as a missing signature.
  static MinisignSignature from_manifest(std::string_view text);
};

// Streams the file through BLAKE2b-512 and checks both signatures with the key. Throws
// UpdateError when anything does not match.
void verify_file(const MinisignKey& key, const MinisignSignature& signature, const std::filesystem::path& file);

}  // namespace lumaret::shell
