// Shared set-up for download job tests: fake tools, a parser with a published YouTube result, a
// download folder in the sandbox, and waiting for a job to reach a state.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/parser_service.hpp"
#include "jobs/download_manager.hpp"
#include "jobs/job_steps.hpp"
#include "support/fake_tools.hpp"
#include "support/json_jobs.hpp"
#include "support/publish.hpp"
#include "support/test_env.hpp"
#include "util/text.hpp"

namespace orvanta::testing {

class JobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::remove_all(paths().tools_root);
        std::filesystem::remove_all(paths().data_root);
        install_fake_tools();
        configure({});
        downloads = make_temp_dir("downloads");
        settings.set_download_dir("youtube", text::from_path(downloads));
    }
    void TearDown() override {
        if (manager) {
            manager->shutdown();
            manager->wait_for_workers(std::chrono::seconds(20));
        }
    }

    // The fake downloader: the sample description plus the given download plan.
    void configure(const Json& download) {
        Json config = Json::object({{"dump", sample("ytdlp-dump-youtube.json").string()}});
        if (!download.empty()) config["download"] = download;
        configure_fake_ytdlp(config);
    }
    JsonJobs& make_manager() {
        manager = std::make_unique<JsonJobs>(settings, parser);
        return *manager;
    }
    Json publish_youtube() {
        const Json info = Json::parse(read_file(sample("ytdlp-dump-youtube.json")));
        return testing::publish(parser, "youtube", info, "yt-dlp");
    }
    Json request_for(const Json& result, const std::string& video = "v0", const std::string& audio = "a0") {
        return Json::object({{"platform", result["platform"]},
                             {"token", result["token"]},
                             {"videoKey", video},
                             {"audioKey", audio},
                             {"container", "mp4"}});
    }
    Json job(const std::string& id) {
        const Json all = manager->list();
        for (const Json& item : all["jobs"])
            if (item["id"] == id) return item;
        return Json();
    }
    bool reaches(const std::string& id, const std::string& state,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return eventually([&] { return json::text_of(job(id), "state") == state; }, limit);
    }
    // The history file as stored. On Windows a reader can meet it in the middle of its replacement,
    // when it cannot be opened for a moment: such a moment is waited out.
    Json history() {
        Json stored;
        eventually([&] {
            stored = Json::parse(read_file(paths().history_file), nullptr, false);
            return !stored.is_discarded();
        });
        return stored;
    }

    SettingsStore settings{paths().settings_file};
    ParserService parser{settings};
    std::unique_ptr<JsonJobs> manager;
    std::filesystem::path downloads;
};

}  // namespace orvanta::testing
