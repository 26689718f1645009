// "dialog": the system's file and folder choosers and message boxes, and the page's alert and
// confirm shown as native message boxes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/plugins/plugin_args.h"
#include "shell/plugins/plugins.h"

namespace lumaret::shell {
namespace {

constexpr const char* kMessageTitle = "Lumaret";

// The window that shows the calling page, for dialogs to stay above.
GtkWindow* parent_of(WebKitWebView* view) {
  if (!view) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // The topmost ancestor is not a window while the view has not been placed in one; the dialog
  // then opens without a parent.
  return GTK_IS_WINDOW(top) && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

// Carries a Reply through the user data of a C signal. forget_reply() is the connection's destroy
// notify, so this is freed when the connection ends, whether or not a response ever came.
struct PendingReply {
  Reply reply;
};

void forget_reply(gpointer data, GClosure*) { delete static_cast<PendingReply*>(data); }

// Shows the chooser and answers the chosen path, or null when the user cancels.
void run_chooser(GtkFileChooserNative* chooser, Reply reply) {
  g_signal_connect_data(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, PendingReply* p) {
                          gchar* path = response == GTK_RESPONSE_ACCEPT
                                            ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                            : nullptr;
                          // GTK also gives no filename for a choice without a local path, so that
                          // is answered with null just like a cancel.
                          p->reply.resolve(path ? Json(path) : Json(nullptr));
                          g_free(path);
                          // Drops the reference gtk_file_chooser_native_new() gave. When the last
                          // one goes, the connection ends and forget_reply() frees p, so this
                          // comes after the reply.
                          g_object_unref(dialog);
                        }),
                        new PendingReply{std::move(reply)}, forget_reply, GConnectFlags(0));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// {directory, defaultPath, title}: a folder, or a file to open, starting at defaultPath.
void open(const PluginArgs& args, WebKitWebView* view, Reply reply) {
  bool directory = args.optional_boolean("directory", false);
  std::string start = args.optional_path("defaultPath");
  std::string title = args.optional_string("title", directory ? "Choose a folder" : "Open a file");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent_of(view),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      directory ? "_Select" : "_Open", "_Cancel");
  if (!start.empty()) {
    // A folder is opened as it is. Anything else is taken as a file to select, and the chooser
    // starts in the folder that holds it.
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
    } else {
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), start.c_str());
    }
  }
  run_chooser(chooser, std::move(reply));
}

// {defaultPath, title}: where to save, proposing defaultPath (a folder, a name, or both).
void save(const PluginArgs& args, WebKitWebView* view, Reply reply) {
  std::string proposed = args.optional_path("defaultPath");
  std::string title = args.optional_string("title", "Save as");
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent_of(view), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  // The chooser itself asks before an existing file is taken, so the path answered may name a file
  // the user agreed to replace.
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  // An empty proposal fails this test and the next, and leaves the chooser at its own defaults.
  if (g_file_test(proposed.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(fc, proposed.c_str());
  } else if (!proposed.empty()) {
    gchar* folder = g_path_get_dirname(proposed.c_str());
    gchar* name = g_path_get_basename(proposed.c_str());
    // "/home/a/clip.mp4" starts in /home/a with the name clip.mp4. A bare "clip.mp4" has the
    // folder ".", the program's working directory, which means nothing to the user, so only the
    // name is proposed.
    if (g_path_is_absolute(proposed.c_str()) && g_file_test(folder, G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(fc, folder);
    }
    gtk_file_chooser_set_current_name(fc, name);
    g_free(name);
    g_free(folder);
  }
  run_chooser(chooser, std::move(reply));
}

GtkMessageType message_type(const PluginArgs& args) {
  std::string kind = args.optional_string("kind", "info");
  if (kind == "info") return GTK_MESSAGE_INFO;
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  // fail() must not return, since no value follows it.
  args.fail("kind", "unknown variant " + Json(kind).dump() + ", expected one of info, warning, error");
}

// {message, title, kind}: a message box with an OK button; answers null once it is closed.
void message(const PluginArgs& args, WebKitWebView* view, Reply reply) {
  std::string text = args.string("message");
  std::string title = args.optional_string("title", kMessageTitle);
  // Checked before the box is made, so an unknown kind leaves no widget behind.
  GtkMessageType type = message_type(args);
  // The text goes in through "%s", so a percent sign in it is shown and not read as a format.
  GtkWidget* box = gtk_message_dialog_new(parent_of(view), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          type, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  // Escape and the window's close button give a response too, so the page is answered however the
  // user closes the box.
  g_signal_connect_data(box, "response", G_CALLBACK(+[](GtkWidget* dialog, gint, PendingReply* p) {
                          p->reply.resolve();
                          // Last, because destroying the box ends the connection and with it the
                          // life of p.
                          gtk_widget_destroy(dialog);
                        }),
                        new PendingReply{std::move(reply)}, forget_reply, GConnectFlags(0));
  gtk_widget_show(box);
}

// The page's alert and confirm. The page waits in its call until the box is closed; the
// WebKit dialog is answered when the box goes away, by a button or otherwise (confirm then
// answers false).
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // FALSE leaves the other kinds, such as prompt, to WebKit's own dialogs.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* box = gtk_message_dialog_new(parent_of(view), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), kMessageTitle);
  // The extra reference keeps the WebKit dialog alive after this handler returns. Closing it
  // belongs to the destroy notify and not to the response, because a box destroyed along with its
  // parent gives no response, and the page would then stay stuck in its call.
  g_signal_connect_data(
      box, "response", G_CALLBACK(+[](GtkWidget* widget, gint response, WebKitScriptDialog* d) {
        // Only a confirm takes an answer. OK gives true; Cancel, Escape and closing the box give
        // false.
        if (webkit_script_dialog_get_dialog_type(d) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
          webkit_script_dialog_confirm_set_confirmed(d, response == GTK_RESPONSE_OK);
        }
        // Ends the connection, which runs the notify below and lets the page go on.
        gtk_widget_destroy(widget);
      }),
      webkit_script_dialog_ref(dialog),
      [](gpointer d, GClosure*) {
        webkit_script_dialog_close(static_cast<WebKitScriptDialog*>(d));
        webkit_script_dialog_unref(static_cast<WebKitScriptDialog*>(d));
      },
      GConnectFlags(0));
  gtk_widget_show(box);
  // TRUE tells WebKit that the dialog is handled here, so it shows none of its own.
  return TRUE;
}

// Maps the page's commands to the functions above and connects the script dialogs of new web
// views. It has no state of its own: each open dialog carries the reply it owes, so several can be
// pending at once.
class DialogPlugin : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }

  bool invoke(PluginCall& call) override {
    using Body = void (*)(const PluginArgs&, WebKitWebView*, Reply);
    Body body = call.command == "open"      ? &open
                : call.command == "save"    ? &save
                : call.command == "message" ? &message
                                            : nullptr;
    // Leaves before the reply is touched, so the call is still unanswered when false is given.
    if (!body) return false;
    // The lambda refers to locals of invoke(), so it must run before invoke() returns. The dialog
    // outlives both, which is why the body gets its own copy of the reply and can move it into the
    // signal's data.
    run_guarded(call, [&](const PluginArgs& args) { body(args, call.view, call.reply); });
    return true;
  }

  void on_web_view(WebKitWebView* view, std::string_view) override {
    // The handler needs no data, so the connection depends on nothing but the view and ends with
    // it.
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace lumaret::shell
