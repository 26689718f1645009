#pragma once
// Download jobs: one entry per record id in the jobs map and one worker that waits for the
// record's older worker, then for a transfer slot, transfers, and records the outcome.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/shell_app.h"
#include "downloads/signals.h"

namespace lumaret::downloads {

// Registers a new job for the id (stopping the one it replaces) and starts its worker.
void start_job(ShellApp& app, std::string id, std::string url);

// Sets the stop of the id's job and gives a receiver of its completion; none without a job.
// The entry stays until its worker ends.
std::optional<CompletionReceiver> cancel_job(ShellApp& app, const std::string& id);

// Stops every job as the program ends and waits, up to `limit` in all, until their workers have
// ended: a stopped transfer writes out what it received, so the next start resumes from there.
// The records stay as they are; loading them at the next start marks them interrupted.
void stop_all_jobs(ShellApp& app, std::chrono::milliseconds limit);

// Removes the id's entry when it still belongs to the worker of that generation.
void finish_job(ShellApp& app, const std::string& id, std::uint64_t generation);

}  // namespace lumaret::downloads
