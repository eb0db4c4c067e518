// Realistic job history for the benchmarks: records with every key a finished, failed, cancelled or
// paused job carries in the history file, and a download manager that loaded them at start-up.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "config/settings_store.hpp"
#include "engines/parser_service.hpp"
#include "jobs/download_manager.hpp"
#include "jobs/job_steps.hpp"
#include "util/json.hpp"

namespace orvanta::bench {

// The history record of the `index`-th newest job: the platforms take turns (Bilibili, YouTube,
// Douyin), most jobs are done, some failed, were cancelled or paused.
Json history_record(std::size_t index);
// `count` records, newest first, as the program saves them.
Json history_records(std::size_t count);

// A download manager over `records`, written as the history file in `folder` and loaded the way the
// program loads it when it starts. Settings live in the same folder.
struct LoadedJobs {
    LoadedJobs(const std::filesystem::path& folder, const Json& records);

    SettingsStore settings;
    ParserService parser;
    DownloadManager manager;
};

}  // namespace orvanta::bench
