/*
 * Turns a named page call into a run of the matching command body. invoke_handler looks the name
 * up in kCommands; a row marked for the UI thread runs before it returns, while the call of
 * another row is moved into a task handed to the app's spawn. Both ways end in run, which wraps
 * the call in CommandArgs, lets the row's lambda read its arguments and gives the resulting
 * Outcome to the call's reply. An exception on the way becomes a rejection there.
 */
#include "app/dispatcher.h"

#include <exception>
#include <string_view>

#include "base/command_args.h"
#include "diagnostics/panic.h"
#include "downloads/download_commands.h"
#include "mini/mini_commands.h"
#include "player/player_commands.h"
#include "shell/server_files.h"
#include "shell/web_cache.h"
#include "system/system_commands.h"

namespace lumaret {
namespace {

using Body = Outcome (*)(const CommandArgs& args, ShellApp& app);

struct Command {
  std::string_view name;
  // When true, the body runs inside invoke_handler and holds up its thread until it returns, so a
  // body that waits on something belongs in a row with false.
  bool on_ui_thread;
  // A plain function pointer: the table's lambdas must stay without captures to convert to it.
  Body body;
};

// Unwraps a parser's result, which holds either the record or an error text. The error path relies
// on args.fail to leave by an exception; were it to return, std::get would throw
// std::bad_variant_access, as the variant holds the text.
template <class T>
T record_or_fail(const CommandArgs& args, std::string_view key, std::variant<T, std::string> read) {
  if (auto* error = std::get_if<std::string>(&read)) args.fail(key, *error);
  return std::get<T>(std::move(read));
}

// Arguments are read in the order given here: the calling window first where one is used.
constexpr Command kCommands[] = {
    {"app_info", true, [](const CommandArgs&, ShellApp& app) { return system::app_info(app); }},
    {"window_buttons", true,
     [](const CommandArgs& a, ShellApp& app) {
       // Read into a local first because C++ does not fix the order in which a call's arguments
       // are evaluated; with both arguments bad, the window is then the one that fails. The other
       // rows with such locals keep their order the same way.
       auto window = a.window();
       return system::window_buttons(app, window, a.boolean("visible"));
     }},
    {"secret_get", false, [](const CommandArgs& a, ShellApp&) { return system::secret_get(a.string("key")); }},
    {"secret_set", false,
     [](const CommandArgs& a, ShellApp&) {
       auto key = a.string("key");
       return system::secret_set(key, a.string("value"));
     }},
    {"secret_delete", false, [](const CommandArgs& a, ShellApp&) { return system::secret_delete(a.string("key")); }},
    {"keep_awake", true, [](const CommandArgs& a, ShellApp&) { return system::keep_awake(a.boolean("enabled")); }},
    {"disk_space", true, [](const CommandArgs& a, ShellApp&) { return system::disk_space(a.path("path")); }},
    {"save_url", false,
     [](const CommandArgs& a, ShellApp&) {
       auto url = a.string("url");
       return system::save_url(url, a.path("path"));
     }},
    {"server_files", true, [](const CommandArgs& a, ShellApp&) { return shell::server_files(a); }},
    {"clear_web_cache", false, [](const CommandArgs&, ShellApp& app) { return shell::clear_web_cache(app); }},
    {"dev_session", true, [](const CommandArgs&, ShellApp& app) { return system::dev_session(app); }},
    {"debug_crash", true, [](const CommandArgs&, ShellApp& app) { return system::debug_crash(app); }},
    {"debug_freeze_ui", true,
     [](const CommandArgs& a, ShellApp& app) {
       const auto seconds = a.u64("seconds");
       // The optional lookup comes first, so a call without the flag gets false and does not reach
       // the boolean read.
       const bool until_recorded = a.optional("untilHangRecorded") != nullptr && a.boolean("untilHangRecorded");
       return system::debug_freeze_ui(app, seconds, until_recorded);
     }},
    {"player_init", false,
     [](const CommandArgs& a, ShellApp& app) {
       auto window = a.window();
       player::InitOptions options;
       // Without options the default InitOptions go through; a value that is present must parse or
       // the call fails.
       if (const Json* v = a.optional("options")) options = record_or_fail(a, "options", player::read_init_options(*v));
       return player::player_init(app, window, options);
     }},
    {"player_show", false,
     [](const CommandArgs& a, ShellApp& app) {
       auto window = a.window();
       return player::player_show(app, window, a.boolean("visible"));
     }},
    {"player_set", false,
     [](const CommandArgs& a, ShellApp& app) {
       auto name = a.string("name");
       return player::player_set(app, name, a.json("value"));
     }},
    {"player_get", false, [](const CommandArgs& a, ShellApp& app) { return player::player_get(app, a.string("name")); }},
    {"player_command", false,
     [](const CommandArgs& a, ShellApp& app) { return player::player_command(app, a.string_list("args")); }},
    {"player_rect", false,
     [](const CommandArgs& a, ShellApp& app) {
       auto window = a.window();
       std::optional<player::VideoRect> rect;
       // An absent rect stays nullopt, the value main_window_events.cpp also passes to take a
       // sub-rectangle away.
       if (const Json* v = a.optional("rect")) rect = record_or_fail(a, "rect", player::read_video_rect(*v));
       return player::player_rect(app, window, rect);
     }},
    {"mini_show", false, [](const CommandArgs& a, ShellApp& app) { return mini::mini_show(app, a.string("corner")); }},
    {"mini_hide", false, [](const CommandArgs&, ShellApp& app) { return mini::mini_hide(app); }},
    {"mini_drag_start", false, [](const CommandArgs&, ShellApp& app) { return mini::mini_drag_start(app); }},
    {"mini_drag", false,
     [](const CommandArgs& a, ShellApp& app) {
       double dx = a.f64("dx");
       return mini::mini_drag(app, dx, a.f64("dy"));
     }},
    {"mini_snap", false,
     [](const CommandArgs& a, ShellApp& app) {
       double vx = a.f64("vx");
       return mini::mini_snap(app, vx, a.f64("vy"));
     }},
    {"download_list", true, [](const CommandArgs&, ShellApp& app) { return downloads::download_list(app); }},
    {"download_start", false,
     [](const CommandArgs& a, ShellApp& app) {
       auto request = record_or_fail(a, "request", downloads::read_start_request(a.json("request")));
       return downloads::download_start(app, request);
     }},
    {"download_pause", true,
     [](const CommandArgs& a, ShellApp& app) { return downloads::download_pause(app, a.string("id")); }},
    {"download_resume", true,
     [](const CommandArgs& a, ShellApp& app) {
       auto id = a.string("id");
       return downloads::download_resume(app, id, a.string("url"));
     }},
    {"download_remove", false,
     [](const CommandArgs& a, ShellApp& app) {
       auto id = a.string("id");
       return downloads::download_remove(app, id, a.boolean("deleteFiles"));
     }},
    {"download_set_dir", true,
     [](const CommandArgs& a, ShellApp& app) { return downloads::download_set_dir(app, a.path("dir")); }},
    {"download_write_meta", true,
     [](const CommandArgs& a, ShellApp& app) {
       auto id = a.string("id");
       return downloads::download_write_meta(app, id, a.json("meta"));
     }},
};
// Adding or dropping a row stops the build until this number is changed with it.
static_assert(std::size(kCommands) == 31);

// Reads the arguments, runs the body and answers exactly once. An exception from the body is
// a panic; the call is still rejected with its text.
void run(const Command& command, CommandCall& call) {
  // CommandArgs is built and read inside the try, so a failed argument read is answered like a
  // failed body. Should respond throw after it has answered, the reject below does nothing, since
  // a reply takes only its first answer.
  try {
    call.reply.respond(command.body(CommandArgs(call), *call.app));
  } catch (...) {
    call.reply.reject(diagnostics::rejection_for_escaped(std::current_exception(), call.name));
  }
}

}  // namespace

bool invoke_handler(CommandCall& call) {
  for (const Command& command : kCommands) {
    // Names must match exactly, letter case included.
    if (command.name != call.name) continue;
    if (command.on_ui_thread) {
      run(command, call);
    } else {
      // Taken out before the call is moved into the task, after which the fields of call are no
      // longer to be read.
      auto app = call.app;
      // The row may be captured by reference because kCommands lives as long as the program; the
      // call must be moved in, as the caller's object may be gone when the task runs. The lambda
      // is mutable because run takes the call by non-const reference.
      app->spawn([&command, task = std::move(call)]() mutable { run(command, task); });
    }
    return true;
  }
  // Nothing was moved from the call here, so the caller can still answer it.
  return false;
}

}  // namespace lumaret
