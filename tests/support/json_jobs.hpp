// The job table as tests drive it: JSON requests and replies, the form the command line and the
// instance channel speak, over a real DownloadManager; and the worker's own steps, which tests run
// one at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/identity.hpp"
#include "jobs/download_manager.hpp"
#include "jobs/job_access.hpp"
#include "jobs/job_steps.hpp"

namespace orvanta::testing {

// Each call turns its JSON request into the typed form the manager takes, calls the manager, and
// turns the result back into JSON, so tests compare replies as plain data. The adapter keeps no
// state besides the manager. Calls whose names start with an underscore, and job_temp_dir, go
// through JobInternals instead, which lets a test run a single worker step without starting a
// whole job through start().
class JsonJobs {
  public:
    JsonJobs(SettingsStore& settings, ParserService& parser) : manager(settings, parser) {}
    // Lets a test choose the history file, for example to build a second manager over the file an
    // earlier one used.
    JsonJobs(SettingsStore& settings, ParserService& parser, std::filesystem::path history_file)
        : manager(settings, parser, std::move(history_file)) {}

    // {"ok": true, "job": …}, as the window's button got it.
    Json start(const Json& request) {
        // "ok" is true whenever this returns: a request that cannot be converted or started shows
        // up as an exception from the calls below, not as a reply with "ok" false.
        Json reply = Json::object();
        reply["ok"] = true;
        reply["job"] = to_public_json(manager.start(from_json<DownloadRequest>(request)));
        return reply;
    }
    // {"ok": true, "jobs": […]}; "" for every platform, nothing for one this version does not know.
    Json list(std::string_view platform = "") {
        if (platform.empty()) return jobs_reply(manager.list());
        // An unknown name is answered here with an empty job list and never reaches the manager.
        // Passing the empty optional on would blur it with the unfiltered case above.
        const std::optional<Platform> known = enum_value(PLATFORM_TEXTS, platform);
        return known ? jobs_reply(manager.list(known)) : jobs_reply({});
    }
    Json job(std::string_view id) {
        const std::optional<JobRecord> found = manager.job(id);
        // An unknown id gives a JSON null, not an empty object, so a test can tell a missing job
        // with is_null().
        return found ? to_public_json(*found) : Json();
    }
    Json control(std::string_view action, std::string_view id) {
        return to_json(control_by_name(manager, action, id));
    }
    Json same_video_job(const Json& request) {
        // Takes the same request form as start(), so one JSON value can serve both calls; null
        // means no matching job was found.
        const std::optional<JobRecord> found = manager.same_video_job(from_json<DownloadRequest>(request));
        return found ? to_public_json(*found) : Json();
    }
    void shutdown() { manager.shutdown(); }
    bool wait_for_workers(std::chrono::milliseconds limit) { return manager.wait_for_workers(limit); }
    std::uintmax_t partial_bytes(const std::string& id) const { return manager.partial_bytes(id); }
    void set_progress_save_interval(std::chrono::milliseconds interval) {
        manager.set_progress_save_interval(interval);
    }

    // The worker's steps.
    void _save_history() { JobInternals::save_history(manager); }
    void _update(const std::string& id, const JobUpdate& changes) {
        JobInternals::update(manager, id, changes);
    }
    void _finish_stop(const std::string& id) { JobInternals::finish_stop(manager, id); }
    std::filesystem::path job_temp_dir(const std::string& id) const {
        return JobInternals::job_temp_dir(manager, id);
    }
    std::filesystem::path _download_direct(const std::string& id, const std::vector<std::string>& urls,
                                           const std::filesystem::path& temp_dir,
                                           std::optional<std::pair<double, double>> segment = std::nullopt) {
        // Without a segment the empty optional is passed on as it is; a given pair reaches the
        // worker step unchanged.
        return JobInternals::download_direct(manager, id, urls, temp_dir, segment);
    }
    std::filesystem::path _download_http_component(const std::string& id,
                                                   const std::vector<std::string>& urls,
                                                   const std::filesystem::path& target,
                                                   const net::Headers& headers, const std::string& phase,
                                                   double progress_start, double progress_end,
                                                   bool keep_records = false) {
        return JobInternals::download_http_component(manager, id, urls, target, headers, phase,
                                                     progress_start, progress_end, keep_records);
    }

    // Public, so a test can also call the manager directly and see the same jobs as through the
    // JSON calls.
    DownloadManager manager;
};

}  // namespace orvanta::testing
