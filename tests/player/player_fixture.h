#pragma once
// A started-from-scratch player in real GTK windows. The application handle is never freed:
// as in the program, the event thread may hold on to it until the process ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include "mini/mini_state.h"
#include "player/player_commands.h"
#include "player/player_state.h"
#include "support/gtk_test_shell.h"

namespace lumaret::testing {

inline GtkTestShell& make_shell(GtkTestShellOptions options = {}) {
  auto* app = new GtkTestShell(process_test_root("player"), std::move(options));
  app->states().manage<player::PlayerState>();
  app->states().manage<mini::MiniState>();
  return *app;
}

inline Outcome init(GtkTestShell& app, player::InitOptions options = {}) {
  return app.call([&] { return player::player_init(app, "main", options); });
}

inline Outcome command(GtkTestShell& app, std::vector<std::string> words) {
  return app.call([&] { return player::player_command(app, words); });
}

inline std::string error_of(const Outcome& o) { return o.is_ok() ? "(ok: " + o.value().dump() + ")" : o.error(); }

// Events "mpv" of a type (and property name) that have arrived so far.
inline std::vector<Json> mpv_events(const GtkTestShell& app, const std::string& type, const std::string& name = "") {
  std::vector<Json> out;
  for (const auto& e : app.events()) {
    if (e.name != "mpv" || e.payload.value("type", "") != type) continue;
    if (!name.empty() && e.payload.value("name", "") != name) continue;
    out.push_back(e.payload);
  }
  return out;
}

}  // namespace lumaret::testing
