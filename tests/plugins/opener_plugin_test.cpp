/*
 * Drives the opener plugin's commands and checks both the answer and what reached a handler. A
 * command goes through call_plugin, which runs the main loop until the reply comes; what was
 * opened is read back from the log of kTestDesktop's stub handler. That log lasts for the whole
 * process and is not cleared between tests, so a lookup in it needs a string no other test opens.
 * Reveal is also tried against a file manager on the session bus, and the plugin's page script
 * runs in a real web view with a recording invoke.
 */
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "plugins/plugin_calls.h"
#include "plugins/test_desktop.h"
#include "plugins/test_web_view.h"
#include "shell/plugins/plugins.h"
#include "support/fake_shell_app.h"

namespace lumaret::testing {
namespace {

namespace fs = std::filesystem;


class OpenerPluginTest : public ::testing::Test {
 protected:
  // test_folder() names the folder after the running test and empties it, so it can only be called
  // while a test runs; GoogleTest builds the fixture anew for each one.
  std::shared_ptr<FakeShellApp> app = std::make_shared<FakeShellApp>(kTestDesktop.test_folder());
  std::unique_ptr<shell::Plugin> plugin = shell::make_opener_plugin();

  // A missing answer fails the test but still yields a value, so the caller's own checks run on
  // and show "no answer" as the text.
  Answer call(const std::string& command, Json args) {
    std::optional<Answer> a = call_plugin(*plugin, app, command, std::move(args)).wait();
    EXPECT_TRUE(a) << command << " was not answered";
    return a.value_or(Answer{false, "no answer"});
  }

  // The handler is a separate process that may write its line after the plugin has answered, so
  // the log is polled, for up to 20 seconds. Whole lines are compared.
  bool was_opened(const std::string& what) {
    return spin_until([&] {
      auto lines = kTestDesktop.opened();
      return std::find(lines.begin(), lines.end(), what) != lines.end();
    });
  }

  // The name may hold folders, as in "service/episode 1.mkv". The temporary stream is closed at
  // the end of its statement, so the file is complete on return.
  fs::path make_file(const std::string& name) {
    fs::path file = kTestDesktop.root() / "files" / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    return file;
  }
};

// Needs an absolute path: g_filename_to_uri gives null for a relative one. It escapes as well, so
// "episode 1.mkv" ends as "episode%201.mkv".
std::string uri_of(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri;
  g_free(uri);
  return out;
}

TEST_F(OpenerPluginTest, OpensWebMailAndPhoneLinksInTheDefaultHandler) {
  for (std::string url : {"https://example.test/a?b=c&d=e", "http://example.test:8080/", "mailto:someone@example.test",
                          "tel:+15551234"}) {
    Answer a = call("open_url", {{"url", url}});
    EXPECT_TRUE(a.ok) << url << ": " << a.text();
    // An ok answer is only the plugin's word; the log shows that the address arrived unchanged,
    // with the "&" of the query intact.
    EXPECT_TRUE(was_opened(url)) << url;
  }
}

TEST_F(OpenerPluginTest, RefusesOtherAddressesAndEveryPath) {
  for (std::string url : {"javascript:alert(1)", "file:///etc/passwd", "ftp://example.test/", "data:text/html,hi",
                          "http://", "example.test", ""}) {
    EXPECT_EQ(call("open_url", {{"url", url}}).text(), "Not allowed to open url " + url);
  }
  // The refusal quotes the address, so the token's value must be masked there while the rest stays
  // readable.
  EXPECT_EQ(call("open_url", {{"url", "smb://h/?X-Plex-Token=secret"}}).text(),
            "Not allowed to open url smb://h/?X-Plex-Token=REDACTED");
  // The file and its folder both exist, so the refusal cannot come from a missing path. The last
  // entry is an address that open_url would accept.
  fs::path file = make_file("movie.mkv");
  for (std::string path : {file.string(), file.parent_path().string(), std::string("https://example.test/")}) {
    Answer a = call("open_path", {{"path", path}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text(), "Not allowed to open path " + path);
  }
  const std::string nul = file.string() + std::string(1, '\0') + "x";
  for (const char* command : {"reveal_item_in_dir", "open_path"}) {
    EXPECT_EQ(call(command, {{"path", nul}}).text(), std::string("invalid args `path` for command `") + command +
                                                         "`: invalid value: string " + Json(nul).dump() +
                                                         ", expected a path without a NUL character");
  }
  EXPECT_EQ(call("open_url", Json::object()).text(),
            "invalid args `url` for command `open_url`: command open_url missing required key url");

  // Handlers start in the order they were asked for: once this one has run, a refused one
  // would have too.
  ASSERT_TRUE(call("open_url", {{"url", "https://sentinel.test/"}}).ok);
  ASSERT_TRUE(was_opened("https://sentinel.test/"));
  // Lines of other tests may be in the log too, which is why folders pass: the reveal test opens
  // one.
  for (const std::string& line : kTestDesktop.opened()) {
    EXPECT_TRUE(line.starts_with("https://") || line.starts_with("http://") || line.starts_with("mailto:") ||
                line.starts_with("tel:") || fs::is_directory(line))
        << "opened " << line;
  }
}

TEST_F(OpenerPluginTest, RevealOpensTheFolderWhenNoFileManagerServiceAnswers) {
  // The subfolder belongs to this test alone, so its path in the log can only come from the call
  // below. No FakeFileManager exists here to take the request.
  fs::path file = make_file("folder-fallback/episode.mkv");
  Answer a = call("reveal_item_in_dir", {{"path", file.string()}});
  EXPECT_TRUE(a.ok) << a.text();
  // GIO hands a local folder to the handler as its path.
  EXPECT_TRUE(was_opened(file.parent_path().string())) << ::testing::PrintToString(kTestDesktop.opened());

  // A missing file must be an error even though its folder exists; opening the folder would hide
  // the mistake. A relative path gets the same message.
  for (std::string path : {(file.parent_path() / "missing.mkv").string(), std::string("relative/episode.mkv")}) {
    EXPECT_EQ(call("reveal_item_in_dir", {{"path", path}}).text(), "Cannot show " + path + ": no such file or folder");
  }
}

// A file manager on the session bus that records what it was asked to show.
class FakeFileManager {
 public:
  // The object is registered before the name is requested, so whoever sees the name owned can
  // already call ShowItems. Both callbacks get `this`, so the instance must stay where it is until
  // its destructor has run.
  explicit FakeFileManager(GDBusConnection* bus) : bus_(bus) {
    static const char* kXml =
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
        "</interface></node>";
    info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self) {
          GVariantIter* uris = nullptr;
          const gchar* startup = nullptr;
          // "as" allocates an iterator that is freed below, while "&s" only lends strings owned by
          // the parameters; push_back copies each one.
          g_variant_get(parameters, "(as&s)", &uris, &startup);
          const gchar* uri = nullptr;
          while (g_variant_iter_next(uris, "&s", &uri)) static_cast<FakeFileManager*>(self)->shown.push_back(uri);
          g_variant_iter_free(uris);
          // Replies with an empty result only after the addresses are recorded, so a caller that
          // waited for the reply finds `shown` filled.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", info_->interfaces[0], &vtable,
                                                this, nullptr, nullptr);
    // Ownership is granted later, from the main loop, so the constructor returns with `owned`
    // still false.
    owner_ = g_bus_own_name_on_connection(
        bus_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeFileManager*>(self)->owned = true; },
        nullptr, this, nullptr);
  }
  ~FakeFileManager() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, object_);
    g_dbus_node_info_unref(info_);
  }

  bool owned = false;
  std::vector<std::string> shown;

 private:
  // Borrowed: the connection must outlive this object, whose destructor still uses it.
  GDBusConnection* bus_;
  GDBusNodeInfo* info_;
  guint object_;
  guint owner_;
};

TEST_F(OpenerPluginTest, RevealAsksTheFileManagerToShowTheFile) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_SKIP() << "needs a session bus";
  {
    // The inner scope ends the manager, and gives the name back, before the connection is
    // released.
    FakeFileManager manager(bus);
    ASSERT_TRUE(spin_until([&] { return manager.owned; }));
    // The space makes the test cover escaping: the file manager must get a URI with %20, not a
    // plain path.
    fs::path file = make_file("service/episode 1.mkv");
    Answer a = call("reveal_item_in_dir", {{"path", file.string()}});
    EXPECT_TRUE(a.ok) << a.text();
    EXPECT_EQ(manager.shown, std::vector<std::string>{uri_of(file)});
  }
  g_object_unref(bus);
}

// Clicks links in a page where invoke only records its arguments, so nothing is really opened. The
// stub has to be defined before the plugin's script runs.
TEST_F(OpenerPluginTest, TheLinkScriptOpensUnhandledNewWindowAndModifiedClicks) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
  TestWebView page;
  std::string html = R"html(<script>
      window.calls = [];
      window.__LUMARET__ = { invoke(name, args) { calls.push([name, args]); return Promise.resolve(null); } };
    </script><script>)html" + plugin->page_script() + R"html(</script>
    <script>
      // After the link script: records its decision, and keeps the test page where it is.
      window.addEventListener("click", (e) => { window.prevented = e.defaultPrevented; e.preventDefault(); });
    </script>
    <a id="blank" href="https://example.test/x" target="_blank">new window</a>
    <a id="same" href="http://example.test/y">same window</a>
    <a id="mail" href="mailto:a@example.test" target="_blank">mail</a>
    <a id="tel" href="tel:+15551234" target="_blank">phone</a>
    <a id="script" href="javascript:void(0)" target="_blank">script</a>
    <a id="relative" href="/settings" target="_blank">in-app</a>
    <a href="https://example.test/inner" target="_blank"><span id="inner">inner</span></a>
    <a id="handled" href="https://example.test/h" target="_blank">handled</a>
    <span id="plain">no link</span>
    <script>document.getElementById("handled").addEventListener("click", (e) => e.preventDefault());</script>)html";
  ASSERT_TRUE(page.load(html));

  // A null `opened` means that the link script must leave the click alone.
  struct Case {
    const char* id;
    const char* init;  // MouseEvent options
    const char* opened;
  };
  const Case cases[] = {
      {"blank", "{}", "https://example.test/x"},
      {"same", "{}", nullptr},
      {"same", "{ctrlKey: true}", "http://example.test/y"},
      {"same", "{shiftKey: true}", "http://example.test/y"},
      {"blank", "{altKey: true}", nullptr},
      {"blank", "{metaKey: true}", nullptr},
      {"blank", "{button: 1}", nullptr},
      {"mail", "{}", "mailto:a@example.test"},
      {"tel", "{}", "tel:+15551234"},
      {"script", "{}", nullptr},
      {"relative", "{}", nullptr},
      {"inner", "{}", "https://example.test/inner"},
      {"handled", "{}", nullptr},
      {"plain", "{ctrlKey: true}", nullptr},
  };
  for (const Case& c : cases) {
    // The page serves all cases, so the records are reset first. dispatchEvent returns after the
    // listeners have run, so the result can be read in the same script; without `bubbles` the
    // click would not reach the window's listener.
    std::string script = std::string("calls.length = 0; window.prevented = null; document.getElementById('") + c.id +
                         "').dispatchEvent(new MouseEvent('click', Object.assign({bubbles: true, cancelable: true}, " +
                         c.init + "))); JSON.stringify({calls, prevented})";
    Json result = Json::parse(page.run(script));
    std::string label = std::string(c.id) + " " + c.init;
    if (c.opened) {
      // Json::array is spelled out because a braced list of name and value pairs turns into an
      // object, which is what the innermost braces rely on.
      EXPECT_EQ(result["calls"], Json::array({Json::array({"plugin:opener|open_url", {{"url", c.opened}}})})) << label;
      EXPECT_EQ(result["prevented"], true) << label << ": the web view would navigate as well";
    } else {
      // `prevented` is not compared here, as it differs between these cases: "handled" is
      // prevented by its own listener.
      EXPECT_EQ(result["calls"], Json::array()) << label;
    }
  }
}

}  // namespace
}  // namespace lumaret::testing
