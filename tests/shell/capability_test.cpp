/*
 * Checks which plugin calls a window may make, by running a table of calls through check_call and
 * comparing the exact refusal text. The table also fixes the order of the checks: first whether
 * the window is granted the command, then whether the arguments are an object, then whether the
 * address or path is in scope. parse_plugin_name, which splits a call's name into plugin and
 * command, is tested by itself.
 */
#include "shell/capability.h"

#include <gtest/gtest.h>

namespace lumaret::shell {
namespace {

struct Case {
  const char* window;
  const char* name;
  Json args;
  // Empty when the call is allowed. Otherwise the whole message, compared word for word, with the
  // refused address repeated as the caller wrote it.
  std::optional<std::string> refusal;
};

TEST(Capability, GrantsAndScopes) {
  const std::vector<Case> cases = {
      {"main", "plugin:process|exit", Json::object(), "Command plugin:process|exit not allowed by ACL"},
      {"main", "plugin:process|restart", Json::object(), std::nullopt},
      {"mini", "plugin:process|restart", Json::object(), std::nullopt},
      {"mini", "plugin:window|start_dragging", Json::object(), std::nullopt},
      {"other", "plugin:window|show", Json::object(), "Command plugin:window|show not allowed by ACL"},
      {"", "plugin:event|emit", Json::object(), "Command plugin:event|emit not allowed by ACL"},
      // Window operations outside the granted set.
      {"main", "plugin:window|set_size", Json::object(), "Command plugin:window|set_size not allowed by ACL"},
      {"main", "plugin:window|destroy", Json::object(), "Command plugin:window|destroy not allowed by ACL"},
      {"main", "plugin:unknown|thing", Json::object(), "Command plugin:unknown|thing not allowed by ACL"},
      {"main", "plugin:window", Json::object(), "Command plugin:window not allowed by ACL"},
      {"main", "plugin:Window|show", Json::object(), "Command plugin:Window|show not allowed by ACL"},
      {"main", "plugin:image|new", Json::object(), std::nullopt},
      // The http plugin: http and https addresses with a host, any port.
      {"main", "plugin:http|fetch", {{"url", "http://10.0.0.2:32400/library"}}, std::nullopt},
      {"main", "plugin:http|fetch", {{"url", "HTTPS://plex.tv/api/v2/pins"}}, std::nullopt},
      {"main", "plugin:http|fetch", {{"url", "https://[::1]:32400/"}}, std::nullopt},
      {"main", "plugin:http|fetch", {{"url", "file:///etc/passwd"}},
       "url not allowed on the configured scope: file:///etc/passwd"},
      {"main", "plugin:http|fetch", {{"url", "ftp://host/x"}}, "url not allowed on the configured scope: ftp://host/x"},
      {"main", "plugin:http|fetch", {{"url", "http://"}}, "url not allowed on the configured scope: http://"},
      {"main", "plugin:http|fetch", {{"url", "http:/etc/passwd"}}, "url not allowed on the configured scope: http:/etc/passwd"},
      {"main", "plugin:http|fetch", {{"url", "http://a b/"}}, "url not allowed on the configured scope: http://a b/"},
      {"main", "plugin:http|fetch", Json::object(), "url not allowed on the configured scope: "},
      {"main", "plugin:http|fetch_read_body", {{"bodyId", 1}}, std::nullopt},
      // Arguments that are no object (a byte payload arrives as null) are refused before any scope.
      {"main", "plugin:http|fetch", Json(), "invalid args for command plugin:http|fetch: expected an object"},
      {"main", "plugin:opener|open_path", Json::array(), "invalid args for command plugin:opener|open_path: expected an object"},
      {"other", "plugin:http|fetch", Json(), "Command plugin:http|fetch not allowed by ACL"},
      // The opener: web, mail and phone links; never a path.
      {"main", "plugin:opener|open_url", {{"url", "https://app.plex.tv/auth"}}, std::nullopt},
      {"main", "plugin:opener|open_url", {{"url", "mailto:someone@example.com"}}, std::nullopt},
      {"main", "plugin:opener|open_url", {{"url", "tel:+15551234"}}, std::nullopt},
      {"main", "plugin:opener|open_url", {{"url", "file:///home/u/x.sh"}}, "Not allowed to open url file:///home/u/x.sh"},
      {"main", "plugin:opener|open_url", {{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
      {"main", "plugin:opener|open_path", {{"path", "/usr/bin/xterm"}}, "Not allowed to open path /usr/bin/xterm"},
      {"main", "plugin:opener|reveal_item_in_dir", {{"path", "/home/u/Videos/a.mkv"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The window, name and arguments are printed on failure, because many rows share a command and
    // differ only in one of the others.
    EXPECT_EQ(check_call(c.window, c.name, c.args), c.refusal) << c.window << " " << c.name << " " << c.args;
  }
}

TEST(Capability, ParsesPluginNames) {
  // The plugin is the text between the colon and the bar, the command is what follows the bar; a
  // hyphen in the plugin's name is kept.
  auto parsed = parse_plugin_name("plugin:window-state|filename");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->plugin, "window-state");
  EXPECT_EQ(parsed->command, "filename");
  // A name needs both the prefix and the bar: app_info has neither, plugin:http lacks the bar, and
  // the prefix is matched with its case, so Plugin: fails.
  EXPECT_FALSE(parse_plugin_name("app_info"));
  EXPECT_FALSE(parse_plugin_name("plugin:http"));
  EXPECT_FALSE(parse_plugin_name("Plugin:http|fetch"));
}

}  // namespace
}  // namespace lumaret::shell
