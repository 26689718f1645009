/*
 * Turns manifest text into the one offer that fits a platform, and throws UpdateError at the first
 * part it cannot use. Version, notes and date come from the top level, url and signature from the
 * platform's own entry.
 */
#include "shell/plugins/updater/update_manifest.h"

#include <sys/utsname.h>

#include "base/json.h"
#include "shell/plugins/updater/minisign.h"

namespace lumaret::shell {

std::string platform_key() {
  struct utsname name;
  std::string machine = uname(&name) == 0 ? name.machine : "unknown";
  return "linux-" + machine;
}

UpdateOffer read_manifest(std::string_view text, const std::string& platform) {
  const char* unreadable = "The update manifest cannot be read.";
  // With exceptions off, a syntax error gives a discarded value, which the next line turns into
  // UpdateError.
  Json manifest = Json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) throw UpdateError(unreadable);
  auto text_of = [&](const Json& object, const char* key) -> std::string {
    auto it = object.find(key);
    // Absent and null both read as empty, so notes may be left out; a number there refuses the
    // whole manifest.
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) throw UpdateError(unreadable);
    return it->get<std::string>();
  };
  UpdateOffer offer;
  offer.version = text_of(manifest, "version");
  auto parsed = Version::parse(offer.version);
  if (!parsed) throw UpdateError("The update manifest names no valid version.");
  offer.parsed = *parsed;
  offer.notes = text_of(manifest, "notes");
  offer.date = text_of(manifest, "pub_date");
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) throw UpdateError(unreadable);
  auto entry = platforms->find(platform);
  if (entry == platforms->end()) throw UpdateError("The update manifest has no package for " + platform + ".");
  if (!entry->is_object()) throw UpdateError(unreadable);
  offer.url = text_of(*entry, "url");
  offer.signature = text_of(*entry, "signature");
  // Only the url must be present; a missing signature stays empty until a download parses it.
  if (offer.url.empty()) throw UpdateError(unreadable);
  return offer;
}

}  // namespace lumaret::shell
