/*
 * Decides whether a call from the page may go ahead. check_call splits the full name, looks for
 * the window label and the plugin and command pair in fixed tables, demands an arguments object
 * and then, for some http and opener commands, looks at the address or path. The address tests cut
 * the scheme off first and judge the remainder by that scheme. Nothing here keeps state between
 * calls, and a refusal is returned as text rather than thrown.
 */
#include "shell/capability.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace lumaret::shell {
namespace {

// One permitted pair. Both parts are compared exactly and with case; there are no wildcards, so a
// new plugin command stays refused until it has its own entry.
struct Grant {
  std::string_view plugin;
  std::string_view command;
};

// Granted to the windows "main" and "mini" for the app's own pages; nothing else is.
constexpr Grant kGrants[] = {
    {"app", "bundle_type"}, {"app", "identifier"}, {"app", "register_listener"}, {"app", "remove_listener"},
    {"app", "supports_multiple_windows"}, {"app", "version"}, {"app", "shell_version"},

    {"event", "emit"}, {"event", "emit_to"}, {"event", "listen"}, {"event", "unlisten"},

    {"window", "activity_name"}, {"window", "available_monitors"}, {"window", "close"},
    {"window", "current_monitor"}, {"window", "cursor_position"}, {"window", "get_all_windows"},
    {"window", "inner_position"}, {"window", "inner_size"}, {"window", "internal_toggle_maximize"},
    {"window", "is_always_on_top"}, {"window", "is_closable"}, {"window", "is_decorated"},
    {"window", "is_enabled"}, {"window", "is_focused"}, {"window", "is_fullscreen"},
    {"window", "is_maximizable"}, {"window", "is_maximized"}, {"window", "is_minimizable"},
    {"window", "is_minimized"}, {"window", "is_resizable"}, {"window", "is_visible"}, {"window", "maximize"},
    {"window", "minimize"}, {"window", "monitor_from_point"}, {"window", "outer_position"},
    {"window", "outer_size"}, {"window", "primary_monitor"}, {"window", "scale_factor"},
    {"window", "scene_identifier"}, {"window", "set_focus"}, {"window", "set_fullscreen"},
    {"window", "set_title"}, {"window", "show"}, {"window", "start_dragging"}, {"window", "theme"},
    {"window", "title"}, {"window", "toggle_maximize"}, {"window", "unmaximize"},

    {"webview", "get_all_webviews"}, {"webview", "internal_toggle_devtools"}, {"webview", "webview_position"},
    {"webview", "webview_size"},

    {"path", "basename"}, {"path", "dirname"}, {"path", "extname"}, {"path", "is_absolute"}, {"path", "join"},
    {"path", "normalize"}, {"path", "resolve"}, {"path", "resolve_directory"},

    {"image", "from_bytes"}, {"image", "from_path"}, {"image", "new"}, {"image", "rgba"}, {"image", "size"},

    {"menu", "append"}, {"menu", "create_default"}, {"menu", "insert"}, {"menu", "is_checked"},
    {"menu", "is_enabled"}, {"menu", "items"}, {"menu", "popup"}, {"menu", "prepend"}, {"menu", "remove"},
    {"menu", "remove_at"}, {"menu", "set_accelerator"}, {"menu", "set_as_app_menu"},
    {"menu", "set_as_help_menu_for_nsapp"}, {"menu", "set_as_window_menu"},
    {"menu", "set_as_windows_menu_for_nsapp"}, {"menu", "set_checked"}, {"menu", "set_enabled"},
    {"menu", "set_icon"}, {"menu", "set_text"}, {"menu", "text"},

    {"tray", "get_by_id"}, {"tray", "remove_by_id"}, {"tray", "set_icon"}, {"tray", "set_icon_as_template"},
    {"tray", "set_icon_with_as_template"}, {"tray", "set_menu"}, {"tray", "set_show_menu_on_left_click"},
    {"tray", "set_temp_dir_path"}, {"tray", "set_title"}, {"tray", "set_tooltip"}, {"tray", "set_visible"},

    {"resources", "close"},

    {"dialog", "message"}, {"dialog", "open"}, {"dialog", "save"},

    {"http", "fetch"}, {"http", "fetch_cancel"}, {"http", "fetch_cancel_body"}, {"http", "fetch_read_body"},
    {"http", "fetch_send"},

    {"opener", "open_path"}, {"opener", "open_url"}, {"opener", "reveal_item_in_dir"},

    {"process", "restart"},

    {"updater", "check"}, {"updater", "download"}, {"updater", "download_and_install"}, {"updater", "install"},

    {"window-state", "filename"}, {"window-state", "restore_state"}, {"window-state", "save_window_state"},
};
// Adding or dropping an entry stops the build until this count is changed with it, so the set of
// permissions cannot change by a stray edit.
static_assert(std::size(kGrants) == 117);

// Window labels that may call plugin commands; a window with another label is refused whatever the
// command.
constexpr std::array<std::string_view, 2> kWindows = {"main", "mini"};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 0x7f.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The scheme of an address, lower-cased, and what follows "scheme:".
std::optional<std::pair<std::string, std::string_view>> split_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  // A character that cannot be in a scheme means the colon belongs to something else, as in
  // "a/b:c", and the text is not taken for an address.
  for (char c : url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::make_pair(lower(url.substr(0, colon)), url.substr(colon + 1));
}

// "//host[:port]..." with a non-empty host and no blanks or control characters anywhere.
bool has_host(std::string_view rest, std::string_view whole) {
  // Taken as unsigned char, the bytes of non-ASCII text are 0x80 or more and pass; as negative
  // signed values they would fall under the blank test.
  if (std::any_of(whole.begin(), whole.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; })) return false;
  if (rest.substr(0, 2) != "//") return false;
  // For "//u@h:80/x" the next slash is at 8, so the length is 6 and the authority is "u@h:80".
  // Without a delimiter the length is npos - 2, which substr cuts to the end of the text.
  std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  // The last "@" ends the user part, which leaves "h:80" here.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    // A bracketed IPv6 host holds colons itself, so it ends at the bracket: "[::1]:80" gives
    // "[::1]". Without a closing bracket npos + 1 wraps to 0, the host is empty and the address is
    // refused.
    host = host.substr(0, host.find(']') + 1);
  } else {
    // Cuts off the port, so ":80" leaves an empty host and is refused below.
    host = host.substr(0, host.find(':'));
  }
  return !host.empty() && host != "[]";
}

// The pointer leads into the string held by args and is valid only while args lives unchanged.
// Null stands for a missing field, a field that is not text, and arguments that are no object.
const char* field_of(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get_ref<const std::string&>().c_str() : nullptr;
}

}  // namespace

std::optional<PluginName> parse_plugin_name(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  // The first bar separates the parts: "plugin:a|b|c" gives "a" and "b|c". Empty parts are let
  // through here and fail later, as no grant has an empty name.
  const auto bar = name.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginName{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

bool is_granted(std::string_view window, std::string_view plugin, std::string_view command) {
  if (std::find(kWindows.begin(), kWindows.end(), window) == kWindows.end()) return false;
  return std::any_of(std::begin(kGrants), std::end(kGrants),
                     [&](const Grant& g) { return g.plugin == plugin && g.command == command; });
}

bool http_url_in_scope(std::string_view url) {
  auto parts = split_scheme(url);
  return parts && (parts->first == "http" || parts->first == "https") && has_host(parts->second, url);
}

bool opener_url_in_scope(std::string_view url) {
  auto parts = split_scheme(url);
  if (!parts) return false;
  // These addresses have no "//host" part, so it is enough that something follows the colon:
  // "tel:1" passes, "tel:" does not.
  if (parts->first == "mailto" || parts->first == "tel") return !parts->second.empty();
  return http_url_in_scope(url);
}

// The grant is tested before the arguments, so a command that is not granted gets the same refusal
// whatever was sent with it. The scope tests come last and can rely on an object.
std::optional<std::string> check_call(std::string_view window, std::string_view name, const Json& args) {
  auto parsed = parse_plugin_name(name);
  if (!parsed || !is_granted(window, parsed->plugin, parsed->command)) {
    return "Command " + std::string(name) + " not allowed by ACL";
  }
  if (!args.is_object()) return "invalid args for command " + std::string(name) + ": expected an object";
  if (parsed->plugin == "http" && parsed->command == "fetch") {
    const char* url = field_of(args, "url");
    if (!url || !http_url_in_scope(url)) {
      return "url not allowed on the configured scope: " + std::string(url ? url : "");
    }
  }
  if (parsed->plugin == "opener") {
    // Refused for every path although the command is in the grant table; the path is read only for
    // the message.
    if (parsed->command == "open_path") {
      const char* path = field_of(args, "path");
      return "Not allowed to open path " + std::string(path ? path : "");
    }
    if (parsed->command == "open_url") {
      const char* url = field_of(args, "url");
      if (!url || !opener_url_in_scope(url)) return "Not allowed to open url " + std::string(url ? url : "");
    }
  }
  // Commands without a scope branch above, such as "show" of the window plugin, need only the
  // grant and an arguments object.
  return std::nullopt;
}

}  // namespace lumaret::shell
