#include "downloads/jobs.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include "downloads/downloads.h"
#include "downloads/file_names.h"
#include "downloads/record_file.h"
#include "downloads/transfer.h"

namespace lumaret::downloads {
namespace {

// The worker's own state. Its completion sender closes when the worker ends, in whatever way;
// its permit goes back when it is released.
struct Worker {
  ShellApp& app;
  std::string id;
  std::string url;
  CompletionSender completion;
  StopReceiver stop;
  std::optional<CompletionReceiver> older;
  std::uint64_t generation;
  std::unique_ptr<TransferLimit::Permit> permit;
};
using WorkerPtr = std::shared_ptr<Worker>;

// An older worker may have completed the file while this one waited: the record then names the
// file at its media path as its media file, and it holds the whole film. A partial file that
// the user renamed to the film's name is not finished; the transfer takes it up.
std::optional<TransferOutcome> already_complete(Worker& w) {
  auto record = downloads_state(w.app).find(w.id);
  if (!record || !record->own_files || something_at(partial_path(record->file_path))) return std::nullopt;
  auto kept = record->own_files->find(record->file_path);
  auto found = regular_file_at(record->file_path);
  if (kept == record->own_files->end() || !found || !same_file(kept->second, *found)) return std::nullopt;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(record->file_path, ec);
  if (ec || (record->total != 0 && size != record->total)) return std::nullopt;
  return TransferOutcome::finished();
}

void record_outcome(Worker& w, const TransferOutcome& outcome) {
  Downloads& downloads = downloads_state(w.app);
  bool stopped = w.stop.is_set();
  std::optional<Snapshot> snapshot;
  switch (outcome.kind) {
    case TransferOutcome::Kind::Finished:
      snapshot = downloads.change(w.id, [](Item& item) {
        item.status = DownloadStatus::Completed;
        item.error.reset();
        item.speed = 0;
        item.received = std::max(item.total, item.received);
      });
      break;
    case TransferOutcome::Kind::Failed:
      if (stopped) return;  // the stopping command has the last word
      snapshot = downloads.change(w.id, [&](Item& item) {
        item.status = DownloadStatus::Failed;
        item.error = outcome.message;
        item.speed = 0;
      });
      break;
    case TransferOutcome::Kind::Stopped:
      if (stopped) return;
      break;
  }
  if (snapshot) emit_download(w.app, std::move(*snapshot));
  save_downloads(w.app);
}

// Holds the permit: transfers, ends the job, records the outcome, then lets the permit and
// the completion go, in that order.
void run(const WorkerPtr& w) {
  std::optional<TransferOutcome> outcome = w->older ? already_complete(*w) : std::nullopt;
  try {
    if (!outcome) outcome = transfer(w->app, w->id, w->url, w->stop);
  } catch (const std::exception& e) {
    outcome = TransferOutcome::failed(std::string("The download failed: ") + e.what());
  }
  finish_job(w->app, w->id, w->generation);
  record_outcome(*w, *outcome);
  w->permit.reset();
  w->completion.close();
}

void wait_for_permit(const WorkerPtr& w) {
  if (w->stop.is_set()) {
    finish_job(w->app, w->id, w->generation);
    return;
  }
  // The callback may run on the thread that sets the stop, which can hold the jobs lock, so
  // everything after it runs as a task of its own.
  downloads_state(w->app).transfer_limit.acquire(w->stop, [w](std::unique_ptr<TransferLimit::Permit> permit) {
    w->permit = std::move(permit);
    w->app.spawn([w] {
      if (w->permit) {
        run(w);
      } else {
        finish_job(w->app, w->id, w->generation);
      }
    });
  });
}

}  // namespace

void start_job(ShellApp& app, std::string id, std::string url) {
  Downloads& downloads = downloads_state(app);
  std::uint64_t generation = downloads.job_generation.fetch_add(1);
  auto [stop_sender, stop_receiver] = make_stop_signal();
  auto [completion_sender, completion_receiver] = make_completion_signal();
  std::optional<CompletionReceiver> older;
  {
    std::lock_guard lock(downloads.jobs_mutex);
    Job job{std::move(stop_sender), completion_receiver, generation};
    auto it = downloads.jobs.find(id);
    if (it == downloads.jobs.end()) {
      downloads.jobs.emplace(id, std::move(job));
    } else {
      // Stopped inside the lock, so the older worker cannot miss the stop on its last look.
      it->second.stop_sender.set();
      older = it->second.completion_receiver;
      it->second = std::move(job);
    }
  }
  auto worker = std::make_shared<Worker>(Worker{app, std::move(id), std::move(url), std::move(completion_sender),
                                                std::move(stop_receiver), std::move(older), generation, nullptr});
  app.spawn([worker] {
    if (!worker->older) {
      wait_for_permit(worker);
      return;
    }
    // The stop is not watched here: a stopped worker still waits for its older one.
    worker->older->when_closed([worker] { worker->app.spawn([worker] { wait_for_permit(worker); }); });
  });
}

std::optional<CompletionReceiver> cancel_job(ShellApp& app, const std::string& id) {
  Downloads& downloads = downloads_state(app);
  std::lock_guard lock(downloads.jobs_mutex);
  auto it = downloads.jobs.find(id);
  if (it == downloads.jobs.end()) return std::nullopt;
  it->second.stop_sender.set();
  return it->second.completion_receiver;
}

void stop_all_jobs(ShellApp& app, std::chrono::milliseconds limit) {
  Downloads& downloads = downloads_state(app);
  std::vector<CompletionReceiver> ending;
  {
    std::lock_guard lock(downloads.jobs_mutex);
    for (auto& [id, job] : downloads.jobs) {
      job.stop_sender.set();
      ending.push_back(job.completion_receiver);
    }
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  for (const auto& worker : ending) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (!worker.wait_until_closed(std::max(left, std::chrono::milliseconds(0)))) break;
  }
}

void finish_job(ShellApp& app, const std::string& id, std::uint64_t generation) {
  Downloads& downloads = downloads_state(app);
  std::lock_guard lock(downloads.jobs_mutex);
  auto it = downloads.jobs.find(id);
  if (it != downloads.jobs.end() && it->second.generation == generation) downloads.jobs.erase(it);
}

}  // namespace lumaret::downloads
