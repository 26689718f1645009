#include "shell/shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "base/fatal.h"
#include "diagnostics/panic.h"
#include "platform/linux/stack_wipe.h"
#include "shell/app_icon.h"
#include "shell/capability.h"
#include "shell/core/core_plugins.h"
#include "shell/display_loss.h"
#include "shell/main_window.h"
#include "shell/mini_layer.h"
#include "shell/web_cache.h"
#include "shell/web_context.h"

namespace lumaret::shell {
namespace {

Shell* g_shell = nullptr;

// A fresh random key per run; only the app origin's top frames get it.
std::string make_run_key() {
  unsigned char bytes[24];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) fatal("error while running Lumaret: no random numbers for the page bridge");
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

// Work posted to the UI thread, and exit handlers: an exception that escapes is a panic.
void run_guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    diagnostics::report_escaped_exception(std::current_exception());
  }
}

}  // namespace

Shell* current_shell() { return g_shell; }

Shell::Shell(Folders folders, ShellOptions options)
    : folders_(std::move(folders)), options_(std::move(options)), run_key_(make_run_key()) {
  if (!options_.automation) options_.video_test_color.reset();
  g_shell = this;
}

Shell::~Shell() {
  if (g_shell == this) g_shell = nullptr;
}

void Shell::add_plugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

void Shell::set_setup(std::function<void(std::shared_ptr<ShellApp>)> setup) { setup_ = std::move(setup); }

void Shell::set_invoke_handler(std::function<bool(CommandCall&)> handler) { invoke_handler_ = std::move(handler); }

void Shell::add_exit_handler(std::function<void()> handler) { exit_handlers_.push_back(std::move(handler)); }

void Shell::run(const AppConfig& config) {
  config_ = config;
  ui_thread_ = std::this_thread::get_id();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) fatal("error while running Lumaret: cannot open the X display");
  use_app_icon();
  // Log-out, shut-down, `kill`, Ctrl+C and a closed terminal end the program as closing its
  // window does: what the exit handlers keep would otherwise be lost. A signal the starter set
  // to be ignored (nohup, a script's background job) stays ignored.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    g_unix_signal_add(signal, +[](gpointer self) -> gboolean {
      static_cast<Shell*>(self)->end();
      return G_SOURCE_CONTINUE;
    }, this);
  }
  // The X server going away (the session ends) ends the program as a signal does, though no
  // window can be closed any more: the exit handlers run, then the process ends with 0.
  end_in_order_when_display_is_lost(+[] {
    if (g_shell) g_shell->run_exit_handlers();
    std::fflush(nullptr);
    std::_Exit(0);
  });
  context_ = make_web_context(*this);
  clear_web_cache_left_behind(context_, *this);
  core_plugins_.push_back(make_window_plugin(*this));
  core_plugins_.push_back(make_event_plugin(*this));
  core_plugins_.push_back(make_path_plugin(*this));
  post_to_ui([this] { first_turn(); });
  gtk_main();
  // The loop ends only once the last window has closed and the exit handlers have run.
  std::fflush(nullptr);
  std::_Exit(0);
}

void Shell::first_turn() {
  try {
    main_ = std::make_shared<MainWindow>(*this, config_.main_window);
    mini_ = std::make_shared<MiniLayer>(*this, *main_);
    main_->on_destroyed([this] { on_main_destroyed(); });
    for (const auto& plugin : plugins_) {
      plugin->on_web_view(main_->page().view(), main_->label());
      plugin->on_web_view(mini_->page().view(), mini_->label());
    }
    main_->page().load(config_.main_window.url);
    if (setup_) setup_(shared_from_this());
  } catch (const std::exception& e) {
    fatal(std::string("Failed to setup app: ") + e.what());
  }
}

void Shell::end() {
  if (main_ && !main_->destroyed()) {
    main_->destroy();  // on_main_destroyed goes on from here
  } else {
    on_main_destroyed();
  }
}

void Shell::on_main_destroyed() {
  // The mini player's layer went with the main window; no window is left.
  run_exit_handlers();
  gtk_main_quit();
}

void Shell::run_exit_handlers() {
  if (exited_.exchange(true)) return;
  for (const auto& plugin : plugins_) run_guarded([&] { plugin->on_exit(); });
  for (const auto& handler : exit_handlers_) run_guarded(handler);
}

std::shared_ptr<HostWindow> Shell::host_window(std::string_view label) {
  if (main_ && !main_->destroyed()) {
    if (label == main_->label()) return main_;
    if (mini_ && label == mini_->label()) return mini_;
  }
  return nullptr;
}

std::shared_ptr<ShellWindow> Shell::window(std::string_view label) { return host_window(label); }

bool Shell::on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

void Shell::post_to_ui(std::function<void()> work) {
  auto* task = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        run_guarded(*static_cast<std::function<void()>*>(data));
        // Answers to the page and events pass through here, tokens among them: what the
        // work's calls left on the stack goes while the loop is at its top.
        platform::wipe_finished_calls();
        return G_SOURCE_REMOVE;
      },
      task, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void Shell::run_on_ui(std::function<void()> work) {
  if (on_ui_thread()) {
    work();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post_to_ui([work = std::move(work), done] {
    run_guarded(work);
    done->set_value();
  });
  finished.wait();
}

void Shell::emit(std::string_view event, const OrderedJson& payload) {
  auto deliver = [this, event = std::string(event), payload] {
    for (auto label : {"main", "mini"}) {
      if (auto w = host_window(label)) w->page().dispatch(event, payload);
    }
  };
  if (on_ui_thread()) {
    deliver();
  } else {
    post_to_ui(std::move(deliver));
  }
}

void Shell::emit_to(std::string_view label, std::string_view event, const OrderedJson& payload) {
  auto deliver = [this, label = std::string(label), event = std::string(event), payload] {
    if (auto w = host_window(label)) w->page().dispatch(event, payload);
  };
  if (on_ui_thread()) {
    deliver();
  } else {
    post_to_ui(std::move(deliver));
  }
}

Plugin* Shell::find_plugin(std::string_view name) {
  for (const auto* list : {&core_plugins_, &plugins_}) {
    for (const auto& plugin : *list) {
      if (plugin->name() == name) return plugin.get();
    }
  }
  return nullptr;
}

void Shell::handle_call(std::string_view label, WebKitWebView* view, std::string name, Payload args, Reply reply) {
  try {
    if (name.rfind("plugin:", 0) == 0) {
      const Json* object = std::get_if<Json>(&args);
      static const Json kBytes;  // a byte payload is no object
      if (auto refusal = check_call(label, name, object ? *object : kBytes)) return reply.reject(*refusal);
      auto parsed = parse_plugin_name(name);
      Plugin* plugin = find_plugin(parsed->plugin);
      if (!plugin) return reply.reject("plugin " + parsed->plugin + " not found");
      PluginCall call{parsed->command, *object, shared_from_this(), std::string(label), view, reply};
      if (!plugin->invoke(call)) call.reply.reject("Command " + name + " not found");
      return;
    }
    CommandCall call{name, std::move(args), shared_from_this(), std::string(label), reply};
    if (!invoke_handler_ || !invoke_handler_(call)) reply.reject("Command " + name + " not found");
  } catch (...) {
    reply.reject(diagnostics::rejection_for_escaped(std::current_exception(), name));
  }
}

}  // namespace lumaret::shell
