/*
 * Checks that keep-awake requests take and release inhibitions in the right order, first through a
 * numbering fake, then through the real command against a screen saver served on the session bus.
 * Both fakes write to a Journal, and the test thread waits on it for a number of lines, because
 * lines can come from another thread. Both tests declare the Journal first, so it is destroyed
 * after the fake that refers to it.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "system/keep_awake.h"
#include "system/system_commands.h"

namespace lumaret {
namespace {

// Records what happens to inhibitions, in order, and lets a test wait for it.
class Journal {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  // The lines once there are `count` of them (or what came within a generous wait).
  std::vector<std::string> wait_for(size_t count) {
    std::unique_lock lock(mutex_);
    // The condition is checked under the lock before sleeping, so lines added earlier count. A
    // timeout returns the short list, and the caller's comparison then fails and prints it.
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return lines_.size() >= count; });
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

class FakeInhibitor : public platform::Inhibitor {
 public:
  explicit FakeInhibitor(Journal& journal) : journal_(journal) {}
  std::unique_ptr<platform::InhibitHold> acquire() override {
    // Writing from the constructor and destructor ties the lines to the lifetime of the object:
    // "release 2" appears at the moment the second hold is destroyed.
    struct Hold : platform::InhibitHold {
      Hold(Journal& j, int n) : journal(j), number(n) { journal.add("take " + std::to_string(number)); }
      ~Hold() override { journal.add("release " + std::to_string(number)); }
      Journal& journal;
      int number;
    };
    return std::make_unique<Hold>(journal_, ++taken_);
  }

 private:
  Journal& journal_;
  int taken_ = 0;
};

TEST(KeepAwakeTest, EachRequestReplacesTheLastWithoutAGap) {
  Journal journal;
  {
    system::KeepAwake keep(std::make_shared<FakeInhibitor>(journal));
    keep.request(false);  // off while off: nothing
    keep.request(true);
    keep.request(true);  // the new hold comes before the old one goes
    keep.request(false);
    keep.request(false);
    keep.request(true);
    // The first true gives "take 1", the second "take 2" and then "release 1", the false after
    // them "release 2", the last true "take 3". The repeated false adds no line.
    EXPECT_EQ(journal.wait_for(5), (std::vector<std::string>{"take 1", "take 2", "release 1", "release 2", "take 3"}));
  }
  // The hold still active at the end of the scope has to go with its KeepAwake.
  EXPECT_EQ(journal.wait_for(6).back(), "release 3");
}

// A screen saver on the session bus, as desktops provide it, that logs each call.
class FakeScreenSaver {
 public:
  explicit FakeScreenSaver(Journal& journal) : journal_(journal) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    // Waits for the name to be won or refused, so that the test does not send calls before there
    // is a service to take them.
    ready_.wait_for(lock, std::chrono::seconds(20), [this] { return owned_ || failed_; });
  }
  ~FakeScreenSaver() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owned() const { return owned_; }

 private:
  void run() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers method calls and name callbacks to the context that is the thread default at
    // registration, so this has to come before both registrations below.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    static const char* kXml =
        "<node><interface name='org.freedesktop.ScreenSaver'>"
        "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
        "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable kVtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* args,
           GDBusMethodInvocation* invocation, gpointer self) {
          static_cast<FakeScreenSaver*>(self)->answer(method, args, invocation);
        },
        nullptr, nullptr, {}};
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A private connection instead of the shared one of g_bus_get, so closing it below does not
    // cut off other users in this process. The message bus flag makes GDBus do the Hello handshake
    // that gives the connection its unique name.
    GDBusConnection* bus = address ? g_dbus_connection_new_for_address_sync(
                                         address,
                                         static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                         nullptr, nullptr, nullptr)
                                   : nullptr;
    g_free(address);
    guint owner = 0;
    // The object is registered before the name is requested, so whoever sees the name owned finds
    // the object in place.
    if (bus && g_dbus_connection_register_object(bus, "/org/freedesktop/ScreenSaver", info->interfaces[0], &kVtable, this,
                                                 nullptr, nullptr)) {
      owner = g_bus_own_name_on_connection(
          bus, "org.freedesktop.ScreenSaver", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
          [](GDBusConnection*, const char*, gpointer self) { static_cast<FakeScreenSaver*>(self)->settle(true); },
          [](GDBusConnection*, const char*, gpointer self) { static_cast<FakeScreenSaver*>(self)->settle(false); }, this,
          nullptr);
    } else {
      settle(false);
    }
    if (owner) {
      g_main_loop_run(loop_);
      g_bus_unown_name(owner);
    }
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  void settle(bool owned) {
    std::lock_guard lock(mutex_);
    (owned ? owned_ : failed_) = true;
    ready_.notify_all();
  }

  void answer(const char* method, GVariant* args, GDBusMethodInvocation* invocation) {
    if (g_str_equal(method, "Inhibit")) {
      const char *application, *reason;
      g_variant_get(args, "(&s&s)", &application, &reason);
      // The line is written before the reply goes out, so it is in the journal by the time the
      // client has its cookie. Counting up from 40, the first call gets 41.
      journal_.add(std::string("Inhibit ") + application + ": " + reason + " -> " + std::to_string(++cookie_));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie_));
    } else {
      guint32 cookie;
      g_variant_get(args, "(u)", &cookie);
      journal_.add("UnInhibit " + std::to_string(cookie));
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  Journal& journal_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool owned_ = false, failed_ = false;
  guint32 cookie_ = 40;
};

// The command against a real bus: the screen saver is inhibited while keep-awake is on, and
// the services that this session lacks (the GNOME session, logind) are simply left out.
TEST(KeepAwakeTest, HoldsTheScreenSaverOfTheSessionBus) {
  Journal journal;
  FakeScreenSaver saver(journal);
  ASSERT_TRUE(saver.owned()) << "no session bus: run under scripts/with-session.sh";

  EXPECT_TRUE(system::keep_awake(true).is_ok());
  EXPECT_TRUE(system::keep_awake(true).is_ok());
  EXPECT_TRUE(system::keep_awake(false).is_ok());
  // 41 and 42 are the cookies handed out above, so the UnInhibit lines show that both were passed
  // back, and the order shows that 42 was taken before 41 went.
  EXPECT_EQ(journal.wait_for(4), (std::vector<std::string>{"Inhibit Lumaret: Playing video -> 41",
                                                           "Inhibit Lumaret: Playing video -> 42", "UnInhibit 41",
                                                           "UnInhibit 42"}));
}

}  // namespace
}  // namespace lumaret
