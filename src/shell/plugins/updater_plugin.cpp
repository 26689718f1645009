// "updater": check, download, install, download_and_install (docs/updates.md). The work runs on
// the runtime's workers; the page follows a download through "updater-download" events sent to
// the calling window.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "shell/plugins/plugin_args.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/update_fetch.h"
#include "shell/plugins/updater/update_manifest.h"
#include "shell/plugins/updater/update_package.h"
#include "shell/plugins/updater/updater_settings.h"

namespace lumaret::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kEvent = "updater-download";
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

// An offer of the last check, and the verified package once it is downloaded.
struct Pending {
  UpdateOffer offer;
  std::shared_ptr<StagingFolder> staging;  // holds "package.tar.gz" once verified
};

struct State {
  std::mutex mutex;
  std::map<std::uint64_t, Pending> pending;  // only the last check's offer
  std::uint64_t next_id = 1;
  std::atomic<bool> busy{false};
  // Put in place by this run: the next start runs it, and a check offers only a newer one.
  std::optional<Version> installed;
};

// Sends "Started", then "Progress" with the bytes that came since the last one, at most every
// 100 ms, and "Finished".
class ProgressEvents {
 public:
  ProgressEvents(std::shared_ptr<ShellApp> app, std::string window) : app_(std::move(app)), window_(std::move(window)) {}
  void started(std::uint64_t length) {
    send({{"event", "Started"}, {"data", {{"contentLength", length}}}});
    last_ = Clock::now();
  }
  void chunk(std::uint64_t length) {
    unsent_ += length;
    if (Clock::now() - last_ >= kProgressEvery) flush();
  }
  void finished() {
    flush();
    send({{"event", "Finished"}});
  }

 private:
  void flush() {
    if (unsent_ == 0) return;
    send({{"event", "Progress"}, {"data", {{"chunkLength", unsent_}}}});
    unsent_ = 0;
    last_ = Clock::now();
  }
  void send(const Json& payload) { app_->emit_to(window_, kEvent, payload); }

  std::shared_ptr<ShellApp> app_;
  std::string window_;
  std::uint64_t unsent_ = 0;
  Clock::time_point last_ = Clock::now();
};

// Marks the one update operation under way; a second is refused.
class BusyMark {
 public:
  explicit BusyMark(std::shared_ptr<State> state) : state_(std::move(state)) {
    if (state_->busy.exchange(true)) throw UpdateError("An update is already being installed.");
  }
  ~BusyMark() { state_->busy = false; }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  std::shared_ptr<State> state_;
};

MinisignKey configured_key(const UpdaterSettings& s) {
  if (s.endpoints.empty() || s.pubkey.empty()) throw UpdateError("This build of Lumaret has no update source.");
  return MinisignKey::from_config(s.pubkey);
}

// The first manifest that answers; the last failure when none does.
UpdateOffer fetch_offer(const UpdaterSettings& s) {
  std::optional<UpdateError> failure;
  for (const std::string& endpoint : s.endpoints) {
    try {
      return read_manifest(fetch_text((check_update_address(endpoint), endpoint), s.manifest_limits), s.platform);
    } catch (const UpdateError& e) {
      failure = e;
    }
  }
  throw *failure;
}

// Newer than the version in place: the running one, or the one this run installed.
bool newer_than_in_place(const UpdaterSettings& s, State& state, const UpdateOffer& offer) {
  std::optional<Version> in_place;
  {
    std::lock_guard lock(state.mutex);
    in_place = state.installed;
  }
  if (!in_place) in_place = Version::parse(s.current_version);
  return in_place && compare(offer.parsed, *in_place) > 0;
}

bool same_offer(const UpdateOffer& a, const UpdateOffer& b) {
  return a.version == b.version && a.url == b.url && a.signature == b.signature;
}

// Why this copy cannot put a new version in place of itself; nothing when it can. An update is
// offered only to a copy that can install it.
std::optional<std::string> cannot_install(const UpdaterSettings& s) {
  std::error_code ec;
  if (!fs::is_regular_file(s.install_folder / kVersionFile, ec)) return "it was not installed from a package";
  const fs::path beside = s.install_folder.parent_path();
  if (::access(beside.c_str(), W_OK) != 0) return "it cannot write beside its folder, in " + beside.string();
  return std::nullopt;
}

// The signed comment names the version and the system the package was made for
// ("lumaret 0.1.0-beta.19 linux-x86_64"): a genuine package made for another version or system
// is not this offer.
void check_signed_for(const MinisignSignature& signature, const UpdateOffer& offer, const std::string& platform) {
  std::istringstream words(signature.trusted_comment);
  std::string product, version, system, more;
  words >> product >> version >> system;
  const auto parsed = Version::parse(version);
  if (product != "lumaret" || !parsed || compare(*parsed, offer.parsed) != 0 || system != platform || (words >> more)) {
    throw UpdateError("The update's signature is for “" + signature.trusted_comment + "”, not for Lumaret " +
                      offer.version + " on " + platform + ".");
  }
}

// Downloads the package into a new staging folder and verifies it; nothing is unpacked yet.
std::shared_ptr<StagingFolder> download_verified(const UpdaterSettings& s, State& state, const UpdateOffer& offer,
                                                 ProgressEvents& events) {
  const MinisignKey key = configured_key(s);
  const MinisignSignature signature = MinisignSignature::from_manifest(offer.signature);
  if (!newer_than_in_place(s, state, offer)) throw UpdateError("Version " + offer.version + " is not newer than this one.");
  check_update_address(offer.url);
  check_install_tree(s.install_folder);
  auto staging = std::make_shared<StagingFolder>(s.install_folder);
  const fs::path package = staging->path() / "package.tar.gz";
  fetch_to_file(offer.url, package, s.package_limits,
                FetchProgress{[&](std::uint64_t n) { events.started(n); }, [&](std::uint64_t n) { events.chunk(n); }});
  verify_file(key, signature, package);
  check_signed_for(signature, offer, s.platform);
  return staging;
}

// Unpacks a verified package beside the install and swaps it in.
void install_verified(const UpdaterSettings& s, const UpdateOffer& offer, const StagingFolder& staging) {
  const fs::path tree = staging.path() / "tree";
  std::error_code ec;
  fs::create_directory(tree, ec);
  if (ec) throw UpdateError("Lumaret cannot write beside its install folder: " + ec.message());
  unpack_package(staging.path() / "package.tar.gz", tree);
  check_unpacked_tree(tree, s.executable, offer.parsed);
  // The staging folder now ends with the old tree in it and takes it away.
  swap_trees(tree, s.install_folder);
}

class UpdaterPlugin : public Plugin {
 public:
  explicit UpdaterPlugin(std::function<UpdaterSettings()> settings) : settings_(std::move(settings)) {}
  std::string_view name() const override { return "updater"; }

  bool invoke(PluginCall& call) override {
    const std::string& command = call.command;
    if (command == "check") {
      run_task(call, [state = state_](const UpdaterSettings& s, const PluginArgs&, ProgressEvents&) -> Json {
        configured_key(s);
        UpdateOffer offer = fetch_offer(s);
        const bool newer = newer_than_in_place(s, *state, offer);
        const auto refusal = newer ? cannot_install(s) : std::nullopt;
        std::lock_guard lock(state->mutex);
        // The same offer keeps its id (and its download), so a check answered after the page
        // gave up on it leaves valid the id that the page holds.
        std::optional<std::pair<std::uint64_t, Pending>> same;
        for (const auto& [id, pending] : state->pending) {
          if (same_offer(pending.offer, offer)) same.emplace(id, pending);
        }
        state->pending.clear();
        if (!newer) return nullptr;
        if (refusal) throw UpdateError("Lumaret " + offer.version + " is available, but this copy cannot install it: " + *refusal + ".");
        const std::uint64_t id = same ? same->first : state->next_id++;
        state->pending[id] = same ? same->second : Pending{offer, nullptr};
        return Json{{"id", id}, {"version", offer.version}, {"currentVersion", s.current_version},
                    {"date", offer.date}, {"body", offer.notes}};
      });
    } else if (command == "download" || command == "install" || command == "download_and_install") {
      run_task(call, [state = state_, command](const UpdaterSettings& s, const PluginArgs& args,
                                               ProgressEvents& events) -> Json {
        const std::uint64_t id = args.u64("id");
        BusyMark busy(state);
        Pending pending = find(*state, id);
        if (command != "install") pending.staging = download_verified(s, *state, pending.offer, events);
        if (command == "download") {
          keep(*state, id, pending.staging);
        } else {
          if (!pending.staging) throw UpdateError("Download this update before installing it.");
          try {
            install_verified(s, pending.offer, *pending.staging);
          } catch (...) {
            // The offer stays, so it can be tried again; its download, unpacked or not, goes.
            keep(*state, id, nullptr);
            throw;
          }
          installed(*state, id, pending.offer.parsed);
        }
        events.finished();
        return nullptr;
      });
    } else {
      return false;
    }
    return true;
  }

 private:
  using Body = std::function<Json(const UpdaterSettings&, const PluginArgs&, ProgressEvents&)>;

  void run_task(PluginCall& call, Body body) {
    UpdaterSettings settings = settings_();
    auto copy = std::make_shared<PluginCall>(call);
    call.app->spawn([copy, settings = std::move(settings), body = std::move(body)] {
      run_guarded(*copy, [&](const PluginArgs& args) {
        ProgressEvents events(copy->app, copy->window);
        try {
          copy->reply.resolve(body(settings, args, events));
        } catch (const UpdateError& e) {
          // An update that cannot be made is an answer for the page, not a fault of the program.
          copy->reply.reject(e.what());
        }
      });
    });
  }

  static Pending find(State& state, std::uint64_t id) {
    std::lock_guard lock(state.mutex);
    auto it = state.pending.find(id);
    if (it == state.pending.end()) throw UpdateError("This update is no longer offered; check for updates again.");
    return it->second;
  }
  static void keep(State& state, std::uint64_t id, std::shared_ptr<StagingFolder> staging) {
    std::lock_guard lock(state.mutex);
    if (auto it = state.pending.find(id); it != state.pending.end()) it->second.staging = std::move(staging);
  }
  static void installed(State& state, std::uint64_t id, const Version& version) {
    std::lock_guard lock(state.mutex);
    state.installed = version;
    state.pending.erase(id);
  }

  std::function<UpdaterSettings()> settings_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin(std::function<UpdaterSettings()> settings) {
  return std::make_unique<UpdaterPlugin>(std::move(settings));
}

}  // namespace lumaret::shell
