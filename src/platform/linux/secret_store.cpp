#include "platform/linux/secret_store.h"

// The calls by D-Bus object path (libsecret's paths API) let every call be made without the
// usual time limit.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <functional>
#include <future>
#include <memory>
#include <string_view>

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
struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct StrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using TablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
using PathsPtr = std::unique_ptr<gchar*, StrvFree>;

// D-Bus gives up on a call after 25 s unless told otherwise, and the service may carry the call
// out after that: every call waits for the service's answer, however long it takes.
constexpr int kNoTimeLimit = G_MAXINT;

constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kDefaultCollection = "/org/freedesktop/secrets/aliases/default";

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

TablePtr attributes(const std::string& service, const std::string& account) {
  return TablePtr(secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr));
}

// The session's service, with a transfer session open so secrets travel encrypted. The calls
// libsecret makes through it (opening the session, searching, reading secrets) wait without limit.
ServicePtr connect(GError** error) {
  ServicePtr store(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error));
  if (!store) return store;
  g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(store.get()), kNoTimeLimit);
  if (!secret_service_ensure_session_sync(store.get(), nullptr, error)) store.reset();
  return store;
}

// A call on one of the service's objects. libsecret makes its calls that unlock, create and
// delete on the bare connection or on proxies of its own, with the 25 s limit, so those are
// made here.
VariantPtr call(SecretService* store, const char* path, const char* interface, const char* method, GVariant* args,
                const char* reply_type, GError** error) {
  auto* proxy = G_DBUS_PROXY(store);
  return VariantPtr(g_dbus_connection_call_sync(g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), path, interface,
                                                method, args, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kNoTimeLimit,
                                                nullptr, error));
}

// Shows the prompt the service asked for ("/" when it needs none) and waits for the user,
// however long they take. A dismissed prompt is no error and may still bring a result, so the
// caller checks what it wanted done.
bool prompt(SecretService* store, const char* path, GError** error, VariantPtr* result = nullptr) {
  if (std::string_view(path) == "/") return true;
  auto* proxy = G_DBUS_PROXY(store);
  std::unique_ptr<SecretPrompt, ObjectUnref> shown(static_cast<SecretPrompt*>(
      g_initable_new(SECRET_TYPE_PROMPT, nullptr, error, "g-flags", G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, "g-name",
                     g_dbus_proxy_get_name(proxy), "g-connection", g_dbus_proxy_get_connection(proxy), "g-object-path", path,
                     "g-interface-name", "org.freedesktop.Secret.Prompt", "g-default-timeout", kNoTimeLimit, nullptr)));
  if (!shown) return false;
  VariantPtr answer(secret_service_prompt_sync(store, shown.get(), nullptr, nullptr, error));
  if (*error) return false;
  if (result) *result = std::move(answer);
  return true;
}

// Asks the service to unlock the objects; it may prompt the user. Whether they were unlocked is
// for the caller to look at again.
bool unlock(SecretService* store, const gchar* const* paths, GError** error) {
  VariantPtr reply = call(store, g_dbus_proxy_get_object_path(G_DBUS_PROXY(store)), "org.freedesktop.Secret.Service", "Unlock",
                          g_variant_new("(^ao)", paths), "(aoo)", error);
  if (!reply) return false;
  const char* prompt_path = nullptr;
  g_variant_get(reply.get(), "(@ao&o)", nullptr, &prompt_path);
  return prompt(store, prompt_path, error);
}

struct Items {
  PathsPtr unlocked;
  PathsPtr locked;
};

bool search(SecretService* store, GHashTable* attrs, Items& items, GError** error) {
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  if (!secret_service_search_for_dbus_paths_sync(store, schema(), attrs, nullptr, &unlocked, &locked, error)) return false;
  items.unlocked.reset(unlocked);
  items.locked.reset(locked);
  return true;
}

// The entry's items, unlocked where the service can unlock them (it may prompt the user).
bool find(SecretService* store, GHashTable* attrs, Items& items, GError** error) {
  if (!search(store, attrs, items, error)) return false;
  if (!*items.locked) return true;
  return unlock(store, items.locked.get(), error) && search(store, attrs, items, error);
}

// When the item was last changed (0 when the service does not say).
guint64 modified(SecretService* store, const char* item) {
  GError* error = nullptr;
  VariantPtr reply = call(store, item, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kItemInterface, "Modified"),
                          "(v)", &error);
  if (!reply) {
    g_error_free(error);
    return 0;
  }
  GVariant* raw = nullptr;
  g_variant_get(reply.get(), "(v)", &raw);
  VariantPtr value(raw);
  return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT64) ? g_variant_get_uint64(value.get()) : 0;
}

const SecretResult kLocked = {Status::unreachable, "The keyring is locked."};

SecretResult read_now(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  ServicePtr store = connect(&error);
  Items items;
  if (!store || !find(store.get(), attributes(service, account).get(), items, &error)) return from_error(error);
  // Another writer may have left more than one item: the newest counts.
  const bool several = g_strv_length(items.unlocked.get()) + g_strv_length(items.locked.get()) > 1;
  const gchar* newest = nullptr;
  guint64 newest_time = 0;
  bool newest_locked = false;
  for (bool locked : {false, true}) {
    for (gchar** path = (locked ? items.locked : items.unlocked).get(); *path; ++path) {
      const guint64 time = several ? modified(store.get(), *path) : 0;
      if (!newest || time > newest_time) newest = *path, newest_time = time, newest_locked = locked;
    }
  }
  if (!newest) return {Status::missing, ""};
  if (newest_locked) return kLocked;
  const gchar* paths[] = {newest, nullptr};
  TablePtr secrets(secret_service_get_secrets_for_dbus_paths_sync(store.get(), paths, nullptr, &error));
  if (!secrets) return from_error(error);
  auto* value = static_cast<SecretValue*>(g_hash_table_lookup(secrets.get(), newest));
  if (!value) return kLocked;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  return {Status::ok, std::string(bytes, length)};
}

bool is_missing_collection(const GError* e) {
  return g_error_matches(e, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

// The default collection when the user has none yet; the service prompts for its password.
bool create_default_collection(SecretService* store, GError** error) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label", g_variant_new_string("Default keyring"));
  VariantPtr reply = call(store, g_dbus_proxy_get_object_path(G_DBUS_PROXY(store)), "org.freedesktop.Secret.Service",
                          "CreateCollection", g_variant_new("(a{sv}s)", &properties, "default"), "(oo)", error);
  if (!reply) return false;
  const char* prompt_path = nullptr;
  g_variant_get(reply.get(), "(&o&o)", nullptr, &prompt_path);
  return prompt(store, prompt_path, error);
}

// Creates the item in the default collection, or replaces the one with the same attributes:
// what libsecret's store does, each call without the time limit. A locked collection is
// unlocked once (the user may cancel), a missing default collection made once.
SecretResult write_now(const std::string& service, const std::string& account, const std::string& secret) {
  GError* error = nullptr;
  ServicePtr store = connect(&error);
  if (!store) return from_error(error);
  const std::string label = account + "." + service;
  GVariantBuilder attrs;
  g_variant_builder_init(&attrs, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attrs, "{ss}", "service", service.c_str());
  g_variant_builder_add(&attrs, "{ss}", "account", account.c_str());
  g_variant_builder_add(&attrs, "{ss}", "xdg:schema", schema()->name);
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string(label.c_str()));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes", g_variant_builder_end(&attrs));
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  VariantPtr args(g_variant_ref_sink(g_variant_new("(a{sv}@(oayays)b)", &properties,
                                                   secret_service_encode_dbus_secret(store.get(), value), TRUE)));
  secret_value_unref(value);

  bool unlocked = false, created = false;
  for (;;) {
    VariantPtr reply = call(store.get(), kDefaultCollection, kCollectionInterface, "CreateItem", args.get(), "(oo)", &error);
    if (reply) {
      const char *item = nullptr, *prompt_path = nullptr;
      g_variant_get(reply.get(), "(&o&o)", &item, &prompt_path);
      if (std::string_view(item) != "/") return {Status::ok, ""};
      VariantPtr result;
      if (!prompt(store.get(), prompt_path, &error, &result)) return from_error(error);
      const bool stored = result && g_variant_is_of_type(result.get(), G_VARIANT_TYPE_OBJECT_PATH) &&
                          std::string_view(g_variant_get_string(result.get(), nullptr)) != "/";
      return stored ? SecretResult{Status::ok, ""} : SecretResult{Status::failed, "The entry was not stored."};
    }
    if (!unlocked && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
      g_clear_error(&error);
      const gchar* paths[] = {kDefaultCollection, nullptr};
      if (!unlock(store.get(), paths, &error)) return from_error(error);
      unlocked = true;
    } else if (!created && is_missing_collection(error)) {
      g_clear_error(&error);
      if (!create_default_collection(store.get(), &error)) return from_error(error);
      created = true;
    } else {
      return from_error(error);
    }
  }
}

// A locked item cannot be deleted; deleting nothing then would report a sign-out that left
// the token behind. The service may ask the user to confirm a deletion, so the entry is looked
// at again afterwards.
SecretResult erase_now(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  ServicePtr store = connect(&error);
  TablePtr attrs = attributes(service, account);
  Items items;
  if (!store || !find(store.get(), attrs.get(), items, &error)) return from_error(error);
  if (*items.locked) return kLocked;
  for (gchar** path = items.unlocked.get(); *path; ++path) {
    VariantPtr reply = call(store.get(), *path, kItemInterface, "Delete", nullptr, "(o)", &error);
    const char* prompt_path = nullptr;
    if (reply) g_variant_get(reply.get(), "(&o)", &prompt_path);
    if (!reply || !prompt(store.get(), prompt_path, &error)) return from_error(error);
  }
  if (!search(store.get(), attrs.get(), items, &error)) return from_error(error);
  if (*items.unlocked || *items.locked) return {Status::failed, "The entry was not deleted."};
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
