// Pause all and resume all: the states control() gives one job, given to many in one step with one
// history write.
#include <set>
#include <string>
#include <vector>

#include "jobs/download_manager.hpp"
#include "util/translate.hpp"

namespace orvanta {

std::size_t DownloadManager::pause_all(std::optional<Platform> platform) {
    const auto matches = [&](const JobRecord& job) {
        return job.has("state") && (job.state == JobState::running || job.state == JobState::queued) &&
               (!platform || job.platform == *platform);
    };
    // Jobs that wait for a worker thread have nobody to notice a stop: they are taken out of the
    // queue and paused here (the table's lock, then the queue's, as everywhere).
    std::set<std::string> unqueued;
    {
        std::lock_guard<std::recursive_mutex> table(_lock);
        std::lock_guard<std::mutex> workers(_workers_mutex);
        for (auto it = _spawn_queue.begin(); it != _spawn_queue.end();) {
            const auto job = _jobs.find(*it);
            if (job != _jobs.end() && matches(job->second) && job->second.stop_mode == StopMode::none) {
                unqueued.insert(*it);
                it = _spawn_queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::vector<std::string> running;
    std::size_t changed = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        for (const std::string& id : _order) {
            const auto it = _jobs.find(id);
            if (it == _jobs.end() || !matches(it->second)) continue;
            _resume_after_pause.erase(id);
            if (unqueued.contains(id)) {
                _update(id, {.state = JobState::paused,
                             .phase = ORV_TRANSLATE_NOOP("JobPhase", "已暂停"),
                             .speed = 0,
                             .eta = std::optional<std::int64_t>(),
                             .stop_mode = StopMode::none});
                ++changed;
            } else if (it->second.stop_mode == StopMode::none) {
                // A cancel or delete already under way stays as it is.
                _update(id, {.phase = ORV_TRANSLATE_NOOP("JobPhase", "正在暂停"), .stop_mode = StopMode::pause});
                running.push_back(id);
                ++changed;
            }
        }
    }
    if (changed == 0) return 0;
    // As for one job: the history is on the disk before a worker can end the pause.
    _save_history();
    for (const std::string& id : running) _terminate(id);
    return changed;
}

std::size_t DownloadManager::resume_all(std::optional<Platform> platform) {
    std::vector<std::string> to_start;
    std::size_t changed = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        for (const std::string& id : _order) {
            const auto it = _jobs.find(id);
            if (it == _jobs.end() || !it->second.has("state") || (platform && it->second.platform != *platform))
                continue;
            JobRecord& job = it->second;
            if (job.state == JobState::paused) {
                _update(id, {.state = JobState::queued,
                             .phase = ORV_TRANSLATE_NOOP("JobPhase", "继续下载"),
                             .error = "",
                             .stop_mode = StopMode::none});
                to_start.push_back(id);
                ++changed;
            } else if ((job.state == JobState::running || job.state == JobState::queued) &&
                       job.stop_mode == StopMode::pause && !_resume_after_pause.contains(id)) {
                // Still winding down its pause: the worker starts it again when it has.
                _resume_after_pause.insert(id);
                _update(id, {.phase = ORV_TRANSLATE_NOOP("JobPhase", "继续下载")});
                ++changed;
            }
        }
    }
    if (changed == 0) return 0;
    _save_history();
    // Oldest first, so the queue keeps the order the jobs were added in.
    for (const std::string& id : to_start) _spawn(id);
    return changed;
}

}  // namespace orvanta
