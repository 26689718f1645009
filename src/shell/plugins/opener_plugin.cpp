// "opener": web, mail and phone links in the user's default programs, and a file shown in its
// folder. Nothing goes through a shell, and no file is ever opened or run.
#include <gdk/gdk.h>
#include <gio/gio.h>

#include <memory>

#include "shell/plugins/plugin_args.h"
#include "shell/plugins/plugins.h"

namespace lumaret::shell {
namespace {

// Web addresses need a host; mail and phone links only their scheme.
bool openable(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return false;
  std::string scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  bool web = scheme == "http" || scheme == "https";
  bool ok = (web && host && *host) || scheme == "mailto" || scheme == "tel";
  g_uri_unref(uri);
  return ok;
}

GAppLaunchContext* launch_context() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
}

// Opens `uri` in its default program and answers the reply; `what` names it in a failure.
void launch(const std::string& uri, Reply reply, std::string what) {
  struct Pending {
    Reply reply;
    std::string what;
  };
  GAppLaunchContext* context = launch_context();
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), context, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          pending->reply.resolve();
        } else {
          pending->reply.reject("Could not open " + pending->what + ": " + error->message);
          g_error_free(error);
        }
      },
      new Pending{std::move(reply), std::move(what)});
  if (context) g_object_unref(context);
}

void open_url(const PluginArgs& args, Reply reply) {
  std::string url = args.string("url");
  if (!openable(url)) {
    reply.reject("Not allowed to open url " + url);
    return;
  }
  launch(url, std::move(reply), url);
}

// Opens the folder that holds `path`.
void open_folder_of(const std::string& path, Reply reply) {
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* uri = g_filename_to_uri(folder, nullptr, nullptr);
  if (uri) {
    launch(uri, std::move(reply), folder);
  } else {
    reply.reject("Cannot show " + path);
  }
  g_free(uri);
  g_free(folder);
}

// Asks the file manager to show the file selected; without one, opens its folder.
void reveal_item_in_dir(const PluginArgs& args, Reply reply) {
  std::string path = args.path("path");
  if (!g_path_is_absolute(path.c_str()) || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    reply.reject("Cannot show " + path + ": no such file or folder");
    return;
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    open_folder_of(path, std::move(reply));
    return;
  }
  struct Pending {
    Reply reply;
    std::string path;
  };
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  const gchar* uris[] = {uri, nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        if (GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
          g_variant_unref(answer);
          pending->reply.resolve();
        } else {
          open_folder_of(pending->path, std::move(pending->reply));
        }
      },
      new Pending{std::move(reply), path});
  g_free(uri);
  g_object_unref(bus);
}

// Links the page does not handle itself open in the system's handler instead of navigating:
// a primary click without Alt or Meta on a link with target "_blank", or any link clicked
// with Ctrl or Shift held.
constexpr const char* kLinkScript = R"JS((() => {
  const invoke = window.__LUMARET__.invoke;
  const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const link = event.composedPath().find((node) => node instanceof Element && node.matches("a[href], area[href]"));
    if (!link) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch { return; }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();)JS";

class OpenerPlugin : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }

  bool invoke(PluginCall& call) override {
    const std::string& command = call.command;
    if (command == "open_url") {
      run_guarded(call, [&](const PluginArgs& args) { open_url(args, call.reply); });
    } else if (command == "reveal_item_in_dir") {
      run_guarded(call, [&](const PluginArgs& args) { reveal_item_in_dir(args, call.reply); });
    } else if (command == "open_path") {
      // No path is in the opener's scope: files are never opened.
      run_guarded(call, [&](const PluginArgs& args) {
        call.reply.reject("Not allowed to open path " + args.path("path"));
      });
    } else {
      return false;
    }
    return true;
  }

  std::string page_script() const override { return kLinkScript; }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace lumaret::shell
