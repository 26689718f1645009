/*
 * Drives the dialog plugin through real GTK dialogs: a test sends a command, finds the dialog that
 * opened among the toplevels, responds to it as a user would and waits for the answer. A call
 * therefore stays pending while its dialog is open, and the response decides between a value and
 * null. Bad arguments are answered with an error and open nothing. The last test goes the other
 * way round and starts from a page's script, whose alert and confirm end up in the same kind of
 * message box.
 */
#include <gtk/gtk.h>

#include <filesystem>

#include "plugins/plugin_calls.h"
#include "plugins/test_desktop.h"
#include "plugins/test_web_view.h"
#include "shell/plugins/plugins.h"
#include "support/fake_shell_app.h"

namespace lumaret::testing {
namespace {

namespace fs = std::filesystem;

class DialogPluginTest : public ::testing::Test {
 protected:
  // gtk_init_check reports a missing display where gtk_init would end the process, and a skip in
  // SetUp keeps the test body from running. The "chosen" folder has to exist before a chooser can
  // be pointed at it.
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    fs::create_directories(root / "chosen");
  }

  // Members are initialised in this order, and app is built from root, so root has to stay first.
  fs::path root = kTestDesktop.test_folder();
  std::shared_ptr<FakeShellApp> app = std::make_shared<FakeShellApp>(root / "app");
  std::unique_ptr<shell::Plugin> plugin = shell::make_dialog_plugin();
};

// Matches on the type alone, so a test that opens a second chooser responds to the first one
// before that.
GtkWidget* file_chooser() {
  return find_dialog([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
}

// The text is compared too, so a box with another message is not taken for the expected one.
GtkWidget* message_box(const std::string& text) {
  return find_dialog([&](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w) && message_text(w) == text; });
}

// The chooser takes its starting folder once it has loaded it.
bool starts_in(GtkWidget* chooser, const fs::path& folder) {
  // GTK returns a newly allocated string or null. Null counts as not there yet, and the string is
  // freed on each round of the polling.
  return spin_until([&] {
    gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    bool same = current && folder == current;
    g_free(current);
    return same;
  });
}

TEST_F(DialogPluginTest, ArgumentsAreCheckedBeforeAnyDialogOpens) {
  struct Case {
    const char* command;
    Json args;
    const char* text;
  };
  // The NUL case gives the length 8 explicitly: six characters of "/tmp/a", the NUL and the "b".
  // Built from the literal alone, the string would end at "/tmp/a" and pass as a valid path.
  const Case cases[] = {
      {"open", {{"directory", "yes"}},
       "invalid args `directory` for command `open`: invalid type: string \"yes\", expected a boolean"},
      {"open", {{"defaultPath", 3}},
       "invalid args `defaultPath` for command `open`: invalid type: integer `3`, expected a string"},
      {"save", {{"title", false}}, "invalid args `title` for command `save`: invalid type: boolean `false`, expected a string"},
      {"save", {{"defaultPath", std::string("/tmp/a\0b", 8)}},
       "invalid args `defaultPath` for command `save`: invalid value: string \"/tmp/a\\u0000b\", expected a path without a NUL character"},
      {"message", Json::object(), "invalid args `message` for command `message`: command message missing required key message"},
      {"message", {{"message", "m"}, {"kind", "fatal"}},
       "invalid args `kind` for command `message`: unknown variant \"fatal\", expected one of info, warning, error"},
  };
  for (const Case& c : cases) {
    std::optional<Answer> a = call_plugin(*plugin, app, c.command, c.args).wait();
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text(), c.text);
  }
  // The list belongs to the caller but its windows do not, so only the list is freed. Other
  // toplevels may exist; only a visible dialog fails the test.
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) EXPECT_FALSE(GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)));
  g_list_free(windows);

  // A command the plugin does not know makes invoke() return false, unlike the cases above, which
  // are taken on and answered with an error.
  shell::PluginCall ask{"ask", Json::object(), app, "main", nullptr, Reply()};
  EXPECT_FALSE(plugin->invoke(ask));
}

TEST_F(DialogPluginTest, TheFolderChooserStartsAtTheGivenFolderAndAnswersTheChoice) {
  fs::path folder = root / "chosen";
  PendingAnswer chosen = call_plugin(*plugin, app, "open", {{"directory", true}, {"defaultPath", folder.string()}});
  GtkWidget* chooser = file_chooser();
  ASSERT_TRUE(chooser);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choose a folder");
  // The accepted choice is the folder the chooser stands in, so the response has to wait until
  // that folder is loaded.
  EXPECT_TRUE(starts_in(chooser, folder));
  EXPECT_FALSE(chosen.answered()) << "answered before the user chose";
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  std::optional<Answer> a = chosen.wait();
  ASSERT_TRUE(a && a->ok);
  EXPECT_EQ(a->value, folder.string());

  // Cancelling is not an error: the call succeeds with null, which is how a caller tells it from a
  // chosen path.
  PendingAnswer cancelled = call_plugin(*plugin, app, "open", {{"directory", true}});
  chooser = file_chooser();
  ASSERT_TRUE(chooser);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  a = cancelled.wait();
  ASSERT_TRUE(a && a->ok);
  EXPECT_TRUE(a->value.is_null());
}

TEST_F(DialogPluginTest, TheSaveDialogProposesTheGivenPath) {
  fs::path target = root / "chosen" / "server.log";
  PendingAnswer saved = call_plugin(*plugin, app, "save", {{"defaultPath", target.string()}, {"title", "Save the log"}});
  GtkWidget* chooser = file_chooser();
  ASSERT_TRUE(chooser);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Save the log");
  // The proposed path is split in two: its parent becomes the chooser's folder and "server.log"
  // the name in the entry. Accepting joins them again.
  EXPECT_TRUE(starts_in(chooser, target.parent_path()));
  gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
  EXPECT_STREQ(name, "server.log");
  g_free(name);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  std::optional<Answer> a = saved.wait();
  ASSERT_TRUE(a && a->ok) << (a ? a->text() : "no answer");
  EXPECT_EQ(a->value, target.string());
}

TEST_F(DialogPluginTest, AMessageBoxAnswersOnceItIsClosed) {
  PendingAnswer shown = call_plugin(*plugin, app, "message", {{"message", "Saved."}, {"title", "Done"}, {"kind", "warning"}});
  GtkWidget* box = message_box("Saved.");
  ASSERT_TRUE(box);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Done");
  GtkMessageType type;
  g_object_get(box, "message-type", &type, nullptr);
  EXPECT_EQ(type, GTK_MESSAGE_WARNING);
  EXPECT_FALSE(shown.answered());
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  std::optional<Answer> a = shown.wait();
  ASSERT_TRUE(a && a->ok);
  EXPECT_TRUE(a->value.is_null());
}

TEST_F(DialogPluginTest, ThePagesAlertAndConfirmAreNativeMessageBoxes) {
  TestWebView page;
  // The plugin gets the view before any script runs, so that it is in place when the page first
  // calls confirm.
  plugin->on_web_view(page.view(), "main");
  ASSERT_TRUE(page.load("<p>page</p>"));

  struct Case {
    const char* script;
    const char* text;
    GtkResponseType response;
    const char* result;
  };
  // GTK_RESPONSE_DELETE_EVENT is what GTK sends when the window is closed without a button, and it
  // must count as a refusal. alert has no return value, hence "undefined".
  const Case cases[] = {
      {"confirm('Remove it?')", "Remove it?", GTK_RESPONSE_OK, "true"},
      {"confirm('Remove it?')", "Remove it?", GTK_RESPONSE_CANCEL, "false"},
      {"confirm('Remove it?')", "Remove it?", GTK_RESPONSE_DELETE_EVENT, "false"},
      {"alert('Signed out.')", "Signed out.", GTK_RESPONSE_OK, "undefined"},
  };
  for (const Case& c : cases) {
    // The script blocks inside confirm or alert, so evaluate() hands back a holder that is still
    // empty and is filled once the box is closed.
    auto result = page.evaluate(c.script);
    GtkWidget* box = message_box(c.text);
    ASSERT_TRUE(box) << c.script;
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), page.window());
    EXPECT_FALSE(result->has_value()) << "the page went on before the box was closed";
    gtk_dialog_response(GTK_DIALOG(box), c.response);
    ASSERT_TRUE(spin_until([&] { return result->has_value(); })) << c.script;
    EXPECT_EQ(**result, c.result) << c.script << " closed with " << c.response;
  }
}

}  // namespace
}  // namespace lumaret::testing
