// The secret commands as a program of their own, for tests that need a second process or an
// environment of their own: "secret_cli get KEY", "set KEY VALUE", "delete KEY" print the
// answer as JSON or "error: " and the rejection text. "lock" locks the default keyring.
#include <libsecret/secret.h>

#include <cstdio>
#include <string>

#include "system/system_commands.h"

namespace {

int lock_default_collection() {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
  SecretCollection* collection =
      service ? secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr)
              : nullptr;
  if (!collection) return 1;
  GList* objects = g_list_append(nullptr, collection);
  int locked = secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
  return locked == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumaret;
  const std::string action = argc > 1 ? argv[1] : "";
  if (action == "lock") return lock_default_collection();
  Outcome out = Outcome::fail("usage: secret_cli get|set|delete KEY [VALUE] | lock");
  if (action == "get" && argc == 3) out = system::secret_get(argv[2]);
  if (action == "set" && argc == 4) out = system::secret_set(argv[2], argv[3]);
  if (action == "delete" && argc == 3) out = system::secret_delete(argv[2]);
  if (!out.is_ok()) {
    std::printf("error: %s\n", out.error().c_str());
    return 1;
  }
  std::printf("%s\n", out.value().dump().c_str());
  return 0;
}
