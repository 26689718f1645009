/*
 * Holds off the screen saver, idling and sleep through D-Bus for as long as a DbusHold lives.
 * acquire() makes the hold and fills it in two independent steps: cookies from the session bus
 * services, then a file descriptor from logind on the system bus. Each step that fails leaves its
 * part empty, so the caller gets a hold in any case. The destructor returns the cookies over the
 * same session connection and closes the descriptor. The calls block, each for at most
 * kCallTimeoutMs.
 */
#include "platform/linux/inhibitors.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <vector>

namespace lumaret::platform {
namespace {

constexpr const char* kApplication = "Lumaret";
constexpr const char* kReason = "Playing video";
constexpr int kCallTimeoutMs = 3000;

// The release method is stored per service because D-Bus names are case-sensitive and the two
// spell it differently; "Inhibit" is common to both.
struct CookieService {
  const char* name;
  const char* path;
  const char* interface;
  const char* uninhibit;
};

const CookieService kScreenSaver = {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                    "org.freedesktop.ScreenSaver", "UnInhibit"};
const CookieService kGnomeSession = {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
                                     "Uninhibit"};

// Services that are not running are not started for this.
GVariant* call(GDBusConnection* bus, const CookieService& s, const char* method, GVariant* args, const char* reply) {
  // The call takes over the floating args. The result is null on any failure, with the error
  // dropped; otherwise the caller must unref it.
  return g_dbus_connection_call_sync(bus, s.name, s.path, s.interface, method, args,
                                     reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     kCallTimeoutMs, nullptr, nullptr);
}

GDBusConnection* bus(GBusType type) { return g_bus_get_sync(type, nullptr, nullptr); }

class DbusHold : public InhibitHold {
 public:
  ~DbusHold() override {
    // The cookies go back before session_ is released, since the calls need it. Without a session
    // no cookie was ever stored, so the loop does nothing.
    for (const auto& [service, cookie] : cookies_) {
      if (GVariant* r = call(session_, *service, service->uninhibit, g_variant_new("(u)", cookie), nullptr)) g_variant_unref(r);
    }
    if (session_) g_object_unref(session_);
    if (sleep_fd_ >= 0) close(sleep_fd_);  // closing logind's descriptor ends its lock
  }

  void take_session() {
    session_ = bus(G_BUS_TYPE_SESSION);
    if (!session_) return;
    take_cookie(kScreenSaver, g_variant_new("(ss)", kApplication, kReason));
    // Flags: suspending (4) and the session going idle (8).
    take_cookie(kGnomeSession, g_variant_new("(susu)", kApplication, 0u, kReason, 12u));
  }

  void take_sleep_lock() {
    GDBusConnection* system = bus(G_BUS_TYPE_SYSTEM);
    if (!system) return;
    GUnixFDList* fds = nullptr;
    GVariant* r = g_dbus_connection_call_with_unix_fd_list_sync(
        system, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", kApplication, kReason, "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &fds, nullptr, nullptr);
    if (r) {
      gint32 index = 0;
      // The "h" in the reply is an index into the descriptor list, not a descriptor itself.
      g_variant_get(r, "(h)", &index);
      // The list hands out a duplicate, which outlives the unref below and is this object's to
      // close; on failure it gives -1, the same as no lock.
      if (fds) sleep_fd_ = g_unix_fd_list_get(fds, index, nullptr);
      g_variant_unref(r);
    }
    if (fds) g_object_unref(fds);
    g_object_unref(system);
  }

 private:
  void take_cookie(const CookieService& s, GVariant* args) {
    GVariant* r = call(session_, s, "Inhibit", args, "(u)");
    // Only a granted cookie is recorded, so the destructor releases nothing it does not hold.
    if (!r) return;
    guint32 cookie = 0;
    g_variant_get(r, "(u)", &cookie);
    g_variant_unref(r);
    // Keeps the address of s, so s must outlive the hold; both services are constants of this
    // file.
    cookies_.emplace_back(&s, cookie);
  }

  GDBusConnection* session_ = nullptr;
  std::vector<std::pair<const CookieService*, guint32>> cookies_;
  int sleep_fd_ = -1;
};

class DbusInhibitor : public Inhibitor {
 public:
  std::unique_ptr<InhibitHold> acquire() override {
    auto hold = std::make_unique<DbusHold>();
    hold->take_session();
    hold->take_sleep_lock();
    return hold;
  }
};

}  // namespace

std::unique_ptr<Inhibitor> dbus_inhibitor() { return std::make_unique<DbusInhibitor>(); }

}  // namespace lumaret::platform
