#include "player/event_thread.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "base/redact.h"
#include "diagnostics/panic.h"
#include "mpv/mpv_api.h"
#include "mpv/mpv_node.h"
#include "mpv/mpv_text.h"
#include "platform/linux/signal_stack.h"
#include "platform/linux/stack_wipe.h"

namespace lumaret::player {
namespace {

const char* end_reason(std::uint32_t reason) {
  switch (reason) {
    case MPV_END_FILE_REASON_EOF: return "eof";
    case MPV_END_FILE_REASON_STOP: return "stop";
    case MPV_END_FILE_REASON_QUIT: return "quit";
    case MPV_END_FILE_REASON_ERROR: return "error";
    case MPV_END_FILE_REASON_REDIRECT: return "redirect";
    default: return "unknown";
  }
}

Json typed(const char* type) { return Json{{"type", type}}; }

void write_stderr(const std::string& line) {
  // One write keeps the line whole; a failed write only loses a diagnostic line.
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void event_loop(ShellApp& app, const std::shared_ptr<mpv::MpvApi>& api) {
  // A write into a closed standard error pipe must not end the process: SIGPIPE stays blocked
  // on this thread and the write fails instead.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  EventConverter converter([&api](int status) { return api->error_text(status); });
  auto emit = [&app](const Json& payload) {
    try {
      app.emit("mpv", payload);
    } catch (...) {
      // A failed emit loses this event; the loop goes on.
    }
  };
  for (;;) {
    // Events name the playing address, with its token: what the last one left on the stack
    // goes before the wait.
    platform::wipe_finished_calls();
    const mpv_event* event = api->entry().wait_event(api->player(), converter.wait_seconds(Clock::now()));
    ConvertedEvent out = converter.convert(*event, Clock::now());
    if (out.shutdown) return;
    if (!out.stderr_line.empty()) write_stderr(out.stderr_line);
    if (out.last_position) emit(*out.last_position);
    if (out.payload) emit(*out.payload);
    if (auto position = converter.held_position(Clock::now())) emit(*position);
  }
}

}  // namespace

namespace {
constexpr auto kPositionEvery = std::chrono::milliseconds(200);
double position_of(const Json& value) { return value.is_number() ? value.get<double>() : -1.0; }
}  // namespace

bool TimePosThrottle::pass(const Json& value, Clock::time_point now) {
  const double position = position_of(value);
  if (sent_) {
    const auto elapsed = now < at_ ? Clock::duration::zero() : now - at_;
    if (elapsed < kPositionEvery && std::fabs(position - last_) < 1.5) {
      held_ = value;
      return false;
    }
  }
  sent(position, now);
  return true;
}

std::optional<Json> TimePosThrottle::due(Clock::time_point now) {
  if (!held_ || now < at_ + kPositionEvery) return std::nullopt;
  std::optional<Json> value = std::move(held_);
  sent(position_of(*value), now);
  return value;
}

std::optional<Json> TimePosThrottle::take_held() {
  std::optional<Json> value = std::move(held_);
  *this = TimePosThrottle{};
  return value;
}

std::optional<Clock::time_point> TimePosThrottle::due_at() const {
  if (!held_) return std::nullopt;
  return at_ + kPositionEvery;
}

void TimePosThrottle::sent(double position, Clock::time_point now) {
  sent_ = true;
  last_ = position;
  at_ = now;
  held_.reset();
}

namespace {
std::optional<Json> position_event(std::optional<Json> value) {
  if (!value) return std::nullopt;
  return Json{{"type", "property"}, {"name", "time-pos"}, {"value", std::move(*value)}};
}
}  // namespace

std::optional<Json> EventConverter::held_position(Clock::time_point now) {
  return position_event(throttle_.due(now));
}

double EventConverter::wait_seconds(Clock::time_point now) const {
  const auto due = throttle_.due_at();
  if (!due) return 1.0;
  if (*due <= now) return 0.0;
  return std::min(1.0, std::chrono::duration<double>(*due - now).count());
}

ConvertedEvent EventConverter::convert(const mpv_event& event, Clock::time_point now) {
  ConvertedEvent out;
  switch (event.event_id) {
    case MPV_EVENT_SHUTDOWN:
      out.shutdown = true;
      break;
    case MPV_EVENT_LOG_MESSAGE: {
      const auto* msg = static_cast<const mpv_event_log_message*>(event.data);
      if (!msg) break;
      const std::string level = mpv::utf8_lossy(msg->level);
      const std::string prefix = mpv::utf8_lossy(msg->prefix);
      const std::string text = redact_tokens(mpv::trim_trailing_white_space(mpv::utf8_lossy(msg->text)));
      out.stderr_line = "[mpv " + level + "] " + prefix + ": " + text + "\n";
      out.payload = Json{{"type", "log"}, {"level", level}, {"prefix", prefix}, {"text", text}};
      break;
    }
    case MPV_EVENT_START_FILE:
      // Nothing of the file before may follow: a held change goes with its "end-file", and a
      // start without one (a new file replacing a loading one) drops it.
      throttle_.take_held();
      out.payload = typed("start-file");
      break;
    case MPV_EVENT_FILE_LOADED: out.payload = typed("file-loaded"); break;
    case MPV_EVENT_SEEK: out.payload = typed("seek"); break;
    case MPV_EVENT_PLAYBACK_RESTART: out.payload = typed("playback-restart"); break;
    case MPV_EVENT_END_FILE: {
      const auto* end = static_cast<const mpv_event_end_file*>(event.data);
      const auto reason = end ? static_cast<std::uint32_t>(end->reason) : 1u;
      Json error = nullptr;
      if (reason == MPV_END_FILE_REASON_ERROR) error = error_text_(end->error);
      out.last_position = position_event(throttle_.take_held());
      out.payload = Json{{"type", "end-file"}, {"reason", end_reason(reason)}, {"error", error}};
      break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto* change = static_cast<const mpv_event_property*>(event.data);
      if (!change) break;
      const std::string name = mpv::utf8_lossy(change->name);
      Json value = change->format == MPV_FORMAT_NODE && change->data
                       ? mpv::node_to_json(*static_cast<const mpv_node*>(change->data))
                       : Json(nullptr);
      // The swap chain of the Windows video surface means nothing to the OpenGL layer.
      if (name == "display-swapchain") break;
      if (name == "time-pos" && !throttle_.pass(value, now)) break;
      out.payload = Json{{"type", "property"}, {"name", name}, {"value", std::move(value)}};
      break;
    }
    default:  // timeouts, replies, client messages, reconfiguration notices, hooks, later ids
      break;
  }
  return out;
}

std::optional<std::string> spawn_event_thread(ShellApp& app, std::shared_ptr<mpv::MpvApi> api) {
  try {
    std::thread thread([&app, api = std::move(api)]() mutable {
      pthread_setname_np(pthread_self(), "mpv-events");
      platform::ensure_signal_stack();  // the crash handlers run on it, also for a stack overflow
      try {
        event_loop(app, api);
      } catch (...) {
        diagnostics::report_escaped_exception(std::current_exception());
      }
    });
    thread.detach();
    return std::nullopt;
  } catch (const std::system_error& e) {
    return std::string(e.code().message());
  }
}

}  // namespace lumaret::player
