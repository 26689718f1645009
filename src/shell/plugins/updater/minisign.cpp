/*
 * Reads a minisign public key and signature from their base64 texts and checks a file against
 * them. Both texts decode in two steps: the outer base64 gives the lines of a text file, and the
 * data lines in it are base64 again. The fixed-size results then go to the check, which compares
 * key ids, hashes the file in blocks, and verifies first the signature of the hash and then the
 * one over the trusted comment. Each failure is thrown as an UpdateError.
 */
#include "shell/plugins/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <fstream>
#include <vector>

namespace lumaret::shell {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

void init_sodium() {
  if (sodium_init() < 0) throw UpdateError("The update signature cannot be checked on this computer.");
}

// Decoded bytes are fewer than the base64 characters, so a buffer of the text's size is enough.
// With no ignore list and no end pointer, libsodium refuses a text holding a line break or
// trailing characters; callers trim first for that reason.
std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
  std::vector<unsigned char> out(text.size());
  size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// A closing newline adds no empty last line: "a\r\nb\n" gives "a" and "b". Empty lines in between
// are kept, so the fixed line positions used by the callers hold.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

MinisignKey MinisignKey::from_config(std::string_view text) {
  init_sodium();
  const char* unreadable = "The configured update key cannot be read.";
  auto file = from_base64(trim(text));
  if (!file) throw UpdateError(unreadable);
  std::vector<std::string> lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) throw UpdateError(unreadable);
  auto raw = from_base64(lines[1]);
  // The key line decodes to 42 bytes: two letters, the 8-byte key id, then the 32-byte key from
  // offset 10.
  if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd') throw UpdateError(unreadable);
  MinisignKey key;
  std::copy_n(raw->begin() + 2, 8, key.id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

MinisignSignature MinisignSignature::from_manifest(std::string_view text) {
  init_sodium();
  if (trim(text).empty()) throw UpdateError("The update has no signature.");
  const char* unreadable = "The update's signature cannot be read.";
  auto file = from_base64(trim(text));
  if (!file) throw UpdateError(unreadable);
  std::vector<std::string> lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    throw UpdateError(unreadable);
  }
  auto raw = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  if (!raw || raw->size() != 2 + 8 + 64 || !global || global->size() != 64) throw UpdateError(unreadable);
  // Checked after the length, so a damaged signature is reported as unreadable and not as the
  // legacy form.
  if ((*raw)[0] != 'E' || (*raw)[1] != 'D') {
    throw UpdateError("The update is signed in minisign's legacy form; only prehashed signatures are accepted.");
  }
  MinisignSignature s;
  std::copy_n(raw->begin() + 2, 8, s.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, s.signature.begin());
  // Kept exactly as written after the prefix, since the global signature covers these bytes;
  // trimming a space here would make the check fail.
  s.trusted_comment = lines[2].substr(kTrusted.size());
  std::copy_n(global->begin(), 64, s.global_signature.begin());
  return s;
}

void verify_file(const MinisignKey& key, const MinisignSignature& signature, const std::filesystem::path& file) {
  init_sodium();
  // Comparing ids gives a clearer message for a wrong key; it proves nothing, and the signature
  // checks below still decide.
  if (key.id != signature.key_id) throw UpdateError("The update was signed with a key other than this program's.");
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw UpdateError("The downloaded update cannot be read.");
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and ends the loop, but its bytes still count: a file of
    // 70000 bytes is hashed as 65536 and then 4464.
    if (in.gcount() > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(in.gcount()));
    }
  }
  // Reaching the end also sets the stream's fail state, so bad() is what tells a read error from a
  // normal end.
  if (in.bad()) throw UpdateError("The downloaded update cannot be read.");
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0) {
    throw UpdateError("The update's signature does not match the package.");
  }
  // The global signature is made over the 64 signature bytes followed directly by the comment,
  // which ties the comment to this one signature.
  std::vector<unsigned char> covered(signature.signature.begin(), signature.signature.end());
  covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), covered.data(), covered.size(), key.key.data()) !=
      0) {
    throw UpdateError("The update's signature does not match its trusted comment.");
  }
}

}  // namespace lumaret::shell
