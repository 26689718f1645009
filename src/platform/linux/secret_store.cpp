#include "platform/linux/secret_store.h"

#include <libsecret/secret.h>

#include <functional>
#include <future>
#include <memory>

#include "platform/linux/serial_worker.h"

namespace lumaret::platform {
namespace {

using Status = SecretResult::Status;

// The stored form: items of this schema with the attributes "service" and "account".
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema made{};
    made.name = "tv.lumaret.desktop";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &s;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

// Errors of reaching the service (no bus, no service, a refused or failed unlock) as against
// errors of the operation itself.
bool is_unreachable(const GError* e) {
  if (e->domain == G_IO_ERROR) return true;
  if (e->domain == SECRET_ERROR) return e->code == SECRET_ERROR_IS_LOCKED || e->code == SECRET_ERROR_NO_SUCH_OBJECT;
  if (e->domain != G_DBUS_ERROR) return false;
  switch (e->code) {
    case G_DBUS_ERROR_INVALID_ARGS:
    case G_DBUS_ERROR_FAILED:
    case G_DBUS_ERROR_NOT_SUPPORTED:
      return false;
    default:
      return true;
  }
}

SecretResult from_error(GError* raw) {
  ErrorPtr e(raw);
  if (g_dbus_error_is_remote_error(e.get())) g_dbus_error_strip_remote_error(e.get());
  return {is_unreachable(e.get()) ? Status::unreachable : Status::failed, e->message};
}

AttributesPtr attributes(const std::string& service, const std::string& account) {
  return AttributesPtr(secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr));
}

// The session's service, with a transfer session open so secrets can be read.
// Its calls wait for the service however long it takes (D-Bus gives up after 25 s by default),
// so a slow answer is never taken for a failure of an operation the service then carries out.
SecretService* connect(GError** error) {
  SecretService* store = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error);
  if (store) g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(store), G_MAXINT);
  return store;
}

using ItemList = std::unique_ptr<GList, void (*)(GList*)>;
void free_items(GList* items) { g_list_free_full(items, g_object_unref); }

// The entry's items, unlocked where the service can unlock them (it may prompt the user).
ItemList find(const std::string& service, const std::string& account, bool load_secrets, GError** error) {
  SecretService* store = connect(error);
  if (!store) return ItemList(nullptr, free_items);
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                              (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
  GList* items = secret_service_search_sync(store, schema(), attributes(service, account).get(), flags, nullptr, error);
  g_object_unref(store);
  return ItemList(items, free_items);
}

bool any_locked(const GList* items) {
  for (const GList* l = items; l; l = l->next) {
    if (secret_item_get_locked(SECRET_ITEM(l->data))) return true;
  }
  return false;
}

const SecretResult kLocked = {Status::unreachable, "The keyring is locked."};

SecretResult read_now(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  ItemList items = find(service, account, true, &error);
  if (error) return from_error(error);
  // Another writer may have left more than one item: the newest counts.
  SecretItem* newest = nullptr;
  for (GList* l = items.get(); l; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    if (!newest || secret_item_get_modified(item) > secret_item_get_modified(newest)) newest = item;
  }
  if (!newest) return {Status::missing, ""};
  SecretValue* value = secret_item_get_locked(newest) ? nullptr : secret_item_get_secret(newest);
  if (!value) return kLocked;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  SecretResult result{Status::ok, std::string(bytes, length)};
  secret_value_unref(value);
  return result;
}

SecretResult write_now(const std::string& service, const std::string& account, const std::string& secret) {
  GError* error = nullptr;
  SecretService* store = connect(&error);
  if (!store) return from_error(error);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  const std::string label = account + "." + service;
  gboolean stored = secret_service_store_sync(store, schema(), attributes(service, account).get(), SECRET_COLLECTION_DEFAULT,
                                              label.c_str(), value, nullptr, &error);
  secret_value_unref(value);
  g_object_unref(store);
  if (!stored) return error ? from_error(error) : SecretResult{Status::failed, "The entry was not stored."};
  return {Status::ok, ""};
}

// A locked item cannot be deleted; deleting nothing then would report a sign-out that left
// the token behind.
SecretResult erase_now(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  ItemList items = find(service, account, false, &error);
  if (error) return from_error(error);
  if (any_locked(items.get())) return kLocked;
  for (GList* l = items.get(); l; l = l->next) {
    if (!secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &error)) return from_error(error);
  }
  return {Status::ok, ""};
}

// Runs one operation on the store's thread after those asked for before it, and waits for its
// answer however long the service takes (an unlock prompt waits for the user).
SecretResult in_turn(std::function<SecretResult()> operation) {
  static SerialWorker& worker = *new SerialWorker();  // lives as long as the process
  auto promise = std::make_shared<std::promise<SecretResult>>();
  auto answer = promise->get_future();
  bool posted = worker.post([promise, operation = std::move(operation)] {
    try {
      promise->set_value(operation());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  if (!posted) return {Status::unreachable, "No thread could be started for the Secret Service."};
  return answer.get();
}

}  // namespace

SecretResult secret_read(const std::string& service, const std::string& account) {
  return in_turn([=] { return read_now(service, account); });
}

SecretResult secret_write(const std::string& service, const std::string& account, const std::string& secret) {
  return in_turn([=] { return write_now(service, account, secret); });
}

SecretResult secret_erase(const std::string& service, const std::string& account) {
  return in_turn([=] { return erase_now(service, account); });
}

}  // namespace lumaret::platform
