/*
 * Checks how a download job gets from the downloader's output lines to a finished file. The first
 * tests call the helpers directly: reading progress lines, choosing and claiming the final name,
 * dividing the speed limit. The rest run whole jobs against a fake downloader. configure() sets
 * the plan that the tool follows, a published result supplies the token for the request, and
 * start() queues the job. The test then polls until the record reaches a state and compares the
 * record, the history file, the tool's recorded arguments and the files on disk. The plan has to
 * be in place before the start or resume that should follow it, and a job left active is stopped
 * by the fixture's TearDown.
 */
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>

#include "config/filenames.hpp"
#include "config/paths.hpp"
#include "jobs/job_fixture.hpp"
#include "platform/file_move.hpp"
#include "support/publish.hpp"
#include "util/errors.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::JobTest;
using testing::JsonJobs;

// Each field is read on its own, so a line may give a speed without a percentage. A missing
// percentage or time left is nullopt, while a missing speed is plain 0.0, the same value as
// "Unknown B/s".
TEST(ProgressLine, ReadsPercentSpeedAndTimeLeft) {
    struct Case {
        const char* line;
        std::optional<double> percent;
        double speed;
        std::optional<std::int64_t> eta;
    };
    // Units with an "i" count in steps of 1024 and those without in steps of 1000, in either case
    // of letters: 2.00MiB/s is 2 x 1048576 = 2097152, 3kb/s is 3000. The first speed on the line
    // wins over a later one, and an "i" without a size letter multiplies by one. The time left is
    // summed from its parts: 1:02:03 is 3600 + 120 + 3 = 3723 seconds.
    const Case cases[] = {
        {"[download]  45.0% of 100.00MiB at 2.00MiB/s ETA 00:27", 45.0, 2097152.0, 27},
        {"[download]   0.0% of   52.43MiB at  Unknown B/s ETA Unknown", 0.0, 0.0, std::nullopt},
        {"[download]  1.9% of 3MiB at 496.48KiB/s ETA 1:02:03", 1.9, 496.48 * 1024, 3723},
        {"[download] 100% of 3.24MiB in 00:00:01 at 2.50MiB/s", 100.0, 2.5 * 1048576, std::nullopt},
        {"at 3kb/s AT 2GB/s", std::nullopt, 3000.0, std::nullopt},
        {"at 3 kb/s", std::nullopt, 0.0, std::nullopt},
        {"speed at 7iB/s", std::nullopt, 7.0, std::nullopt},
        {"version 12345% odd", std::nullopt, 0.0, std::nullopt},  // at most three digits, not after a digit
        {"x100.50% y", 100.5, 0.0, std::nullopt},
        {"[Merger] Merging formats", std::nullopt, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        const ProgressInfo info = _progress_line(c.line);
        EXPECT_EQ(info.percent, c.percent) << c.line;
        EXPECT_DOUBLE_EQ(info.speed, c.speed) << c.line;
        EXPECT_EQ(info.eta, c.eta) << c.line;
    }
}

// Garbled tool lines: digit runs of any length, times beyond any use, digits of other scripts. The
// time left saturates or is dropped; nothing throws.
TEST(ProgressLine, HostileTimesLeftNeitherThrowNorOverflow) {
    // Four hundred digits fit no integer type, so a plain conversion to a number would throw or
    // overflow.
    const std::string many(400, '9');
    struct Case {
        std::string line;
        std::optional<std::int64_t> eta;
    };
    // The limit is 596523 x 3600 + 14 x 60 + 7 = 2147483647 seconds, the largest signed 32-bit
    // value. One second more gives that same limit and one second less is still exact, which pins
    // the edge from both sides. Digits of other scripts drop the whole time, even when only the
    // middle part has them.
    const Case cases[] = {
        {"[download]  50.0% of 1MiB at 1.00KiB/s ETA 99999999999999999999:00", MAX_ETA_SECONDS},
        {"ETA 9999999999999999:00:00", MAX_ETA_SECONDS},  // hours x 3600 beyond 64 bits
        {"ETA 00:00:" + many, MAX_ETA_SECONDS},
        {"ETA " + many + ":" + many + ":" + many, MAX_ETA_SECONDS},
        {"ETA 596523:14:07", MAX_ETA_SECONDS},  // exactly the limit
        {"ETA 596523:14:08", MAX_ETA_SECONDS},
        {"ETA 596523:14:06", MAX_ETA_SECONDS - 1},
        {"ETA ３:００", std::nullopt},  // full-width digits
        {"ETA 1:٠٢:03", std::nullopt},  // Arabic-Indic digits
    };
    for (const Case& c : cases) {
        // A fresh result for each case, so that a call that throws cannot pass on the time left of
        // the case before.
        ProgressInfo info;
        EXPECT_NO_THROW(info = _progress_line(c.line)) << c.line.substr(0, 60);
        EXPECT_EQ(info.eta, c.eta) << c.line.substr(0, 60);
    }
    // A time left beyond the limit must not cost the rest of the line: percentage and speed are
    // still read from it.
    const ProgressInfo first = _progress_line(cases[0].line);
    EXPECT_EQ(first.percent, 50.0);
    EXPECT_DOUBLE_EQ(first.speed, 1024.0);
}

TEST(OutputFiles, TheFinalMoveNeverReplacesAFile) {
    const fs::path dir = testing::make_temp_dir("final");
    testing::write_file(dir / "rival.mp4", "theirs");
    testing::write_file(dir / "ours.mp4", "ours");
    // A taken name is reported as a result of its own, and both files keep their content. The
    // caller can therefore choose another name and try again with the source still in place.
    EXPECT_EQ(platform::move_no_replace(dir / "ours.mp4", dir / "rival.mp4"),
              platform::MoveResult::NameTaken);
    EXPECT_EQ(testing::read_file(dir / "rival.mp4"), "theirs");
    EXPECT_EQ(testing::read_file(dir / "ours.mp4"), "ours");

    // Another job (or the user) puts a file under the chosen name between the choice and the move:
    // it stays, and ours takes the next free name.
    const fs::path job = testing::make_temp_dir("job-result");
    testing::write_file(job / "source.mp4", "ours");
    std::vector<fs::path> chosen;
    // The callback runs after a name is chosen and before the file is moved there, which lets the
    // test create a rival in exactly that gap. The first choice is free when looked up but taken
    // when the move comes, so the move is refused and a second round picks "(2)". Only the first
    // call writes a rival, so the second round succeeds.
    const fs::path output = _place_output(job / "source.mp4", dir / "title-1080P.mp4",
                                          "0123456789abcdef0123456789abcdef", [&](const fs::path& name) {
                                              chosen.push_back(name);
                                              if (chosen.size() == 1) testing::write_file(name, "theirs");
                                          });
    EXPECT_EQ(chosen, (std::vector<fs::path>{dir / "title-1080P.mp4", dir / "title-1080P (2).mp4"}));
    EXPECT_EQ(output, dir / "title-1080P (2).mp4");
    EXPECT_EQ(testing::read_file(dir / "title-1080P.mp4"), "theirs");
    EXPECT_EQ(testing::read_file(output), "ours");
    // The placing is a move: nothing stays behind in the job's folder.
    EXPECT_FALSE(fs::exists(job / "source.mp4"));
}

TEST(OutputFiles, ACopyToAnotherVolumeUsesItsOwnNameAndNeverReplacesAFile) {
    ORVANTA_SKIP_ON_WINDOWS("the second file system is /dev/shm");
#ifndef _WIN32
    // Needs a second file system: the shared-memory one, when it is there and writable.
    const fs::path other = fs::path("/dev/shm") / ("orvanta-move-" + std::to_string(::getpid()));
    // The process id keeps two test runs on one machine out of each other's folder, since this one
    // lies outside the sandbox.
    std::error_code ec;
    // The overload with an error code does not throw, so a system without a writable /dev/shm ends
    // in the skip below and not in a failure.
    fs::create_directories(other, ec);
    const fs::path dir = testing::make_temp_dir("final-other");
    struct stat a {
    }, b{};
    // Equal device numbers mean that both folders are on one file system. A plain rename would
    // then do, and the copying this test is about would not run.
    if (ec || ::stat(other.c_str(), &a) != 0 || ::stat(dir.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        fs::remove_all(other, ec);
        GTEST_SKIP() << "no second writable file system";
    }
    testing::write_file(other / "source.mp4", std::string(300000, 'o'));
    // A copy another job left under its own name is none of ours.
    testing::write_file(dir / ".ffffffffffffffffffffffffffffffff.copying", "other job");
    const std::string id = "0123456789abcdef0123456789abcdef";
    std::vector<std::string> seen;
    // Each call records the sorted content of the target folder at the moment a name is chosen.
    // The first call also creates the rival, so the list has one entry per choice and shows which
    // files were there while the job was between copy and final name.
    const fs::path output =
        _place_output(other / "source.mp4", dir / "title-1080P.mp4", id, [&](const fs::path& name) {
            if (seen.empty()) testing::write_file(name, "theirs");  // taken while we copy
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(dir))
                names.push_back(text::from_path(entry.path().filename()));
            // A directory iterator gives its entries in no particular order.
            std::sort(names.begin(), names.end());
            seen.push_back(text::join(names, "|"));
        });
    // Removed ahead of the checks, because a failing ASSERT leaves the test at once and would keep
    // the folder in shared memory.
    fs::remove_all(other, ec);
    EXPECT_EQ(output, dir / "title-1080P (2).mp4");
    EXPECT_EQ(testing::read_file(output), std::string(300000, 'o'));
    EXPECT_EQ(testing::read_file(dir / "title-1080P.mp4"), "theirs");
    EXPECT_EQ(testing::read_file(dir / ".ffffffffffffffffffffffffffffffff.copying"), "other job");
    // The copy's temporary name, a dot, the job's id and ".copying", is gone at the end, while the
    // one with another id above is untouched.
    EXPECT_FALSE(fs::exists(dir / ("." + id + ".copying")));
    // An ASSERT, because the next check reads the second entry.
    ASSERT_EQ(seen.size(), 2u);
    // The second choice happens with the copy already under the job's own name.
    EXPECT_NE(seen[1].find("." + id + ".copying"), std::string::npos);
#endif
}

// The number goes before the extension and counts up from 2 until a name is free. A free name
// comes back unchanged, whatever dots it has.
TEST(OutputFiles, UniqueNamesAndTheLargestMediaFile) {
    const fs::path dir = testing::make_temp_dir("names");
    EXPECT_EQ(_unique_path(dir / "a-1080p.mp4"), dir / "a-1080p.mp4");
    testing::write_file(dir / "a-1080p.mp4", "x");
    EXPECT_EQ(_unique_path(dir / "a-1080p.mp4"), dir / "a-1080p (2).mp4");
    testing::write_file(dir / "a-1080p (2).mp4", "x");
    EXPECT_EQ(_unique_path(dir / "a-1080p.mp4"), dir / "a-1080p (3).mp4");
    EXPECT_EQ(_unique_path(dir / "v.1.tar.gz").filename(), "v.1.tar.gz");

    const fs::path job = testing::make_temp_dir("job");
    // A folder without any media file is an error, not an empty path.
    EXPECT_THROW(_output_file(job), AppError);
    // The finished video is the smallest file here and still has to win. The larger ones are ruled
    // out by kind: a partial download, a picture, a JSON description, and a name with "PART" in
    // capitals before its media extension.
    testing::write_file(job / "source.mp4", std::string(1000, 'x'));
    testing::write_file(job / "source.f137.mp4.part", std::string(5000, 'x'));
    testing::write_file(job / "source.jpg", std::string(9000, 'x'));
    testing::write_file(job / "sub" / "source.PART.mkv", std::string(9000, 'x'));
    testing::write_file(job / "source.info.json", std::string(9000, 'x'));
    EXPECT_EQ(_output_file(job), job / "source.mp4");
    // Among real media files the size decides, and folders below the job's are searched too: 2000
    // bytes in "nested" beat 1000 at the top.
    testing::write_file(job / "nested" / "big.webm", std::string(2000, 'x'));
    EXPECT_EQ(_output_file(job), job / "nested" / "big.webm");
}

// The limit divided: a downloader run gets its part among the jobs that want one, within what the
// running downloader runs leave; the own transfers get what those leave; no part falls below a sixth.
TEST(SpeedShares, RunsTakeAnEqualPartWithinWhatOthersLeave) {
    // 3 MiB divides by 2, 3 and 6 without a remainder, so the expected parts are exact and no
    // rounding hides in them.
    constexpr std::int64_t L = 3 * 1024 * 1024;
    struct Case {
        const char* name;
        int parts;
        std::int64_t held;  // by the downloader runs already going
        std::int64_t run;   // a downloader run starting now
        std::int64_t own;   // the own transfers together
    };
    // The values follow from three rules. A run's equal part is the limit divided by the number of
    // jobs, counted as three at most: seven jobs still give L / 3. It is then cut to what the
    // running ones leave, and what is left counts as no less than L / 6. With two jobs and a run
    // that holds all of L, the part would be L / 2, nothing is left, and the floor of L / 6
    // applies.
    const Case cases[] = {
        {"alone", 1, 0, L, L},
        {"one of three", 3, 0, L / 3, L},
        {"the third of three", 3, 2 * L / 3, L / 3, L / 3},
        {"more jobs than slots", 7, 0, L / 3, L},
        {"a run holds the part of one of two", 3, L / 2, L / 3, L / 2},
        {"a run that came alone holds the whole limit", 2, L, L / 6, L / 6},
        {"runs hold more than the limit", 3, L + L / 6, L / 6, L / 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_downloader_share(L, c.parts, c.held), c.run) << c.name;
        EXPECT_EQ(_own_transfer_rate(L, c.held), c.own) << c.name;
    }
    // Zero stands for no limit and has to stay zero: a floor or a share made from it would turn
    // "unlimited" into a real rate.
    EXPECT_EQ(_downloader_share(0, 1, 0), 0);
    EXPECT_EQ(_own_transfer_rate(0, 0), 0);
}

class Runner : public JobTest {};

// The limit set in the window is stored and read by the next manager (the command line's own is not
// stored); a downloader run gets it as its part and keeps it to its end, the own transfers get what
// it leaves meanwhile and the whole limit once it has ended; a run started without a limit gets none.
TEST_F(Runner, ADownloaderRunKeepsItsPartOfTheLimitUntilItEnds) {
    constexpr std::uint64_t MiB = 1024 * 1024;
    // The fake tool prints three lines of the log and then hangs, so its run goes on and holds its
    // part of the limit while the rates are checked.
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"hang_after", 3}}));
    JsonJobs& jobs = make_manager();
    const auto own_rate = [&] { return JobInternals::rate_limiter(jobs.manager).limit(); };
    // This setter takes KiB per second and the rate limiter counts bytes: 3072 KiB are 3 MiB.
    EXPECT_EQ(jobs.manager.set_speed_limit(3072), 3072);
    EXPECT_EQ(settings.speed_limit(), 3072);
    EXPECT_EQ(own_rate(), 3 * MiB);
    {
        // A second manager on the same settings reads the stored limit when it is made. It gets a
        // history file of its own to stay apart from the first one's jobs.
        JsonJobs next(settings, parser, testing::make_temp_dir("next") / "history.json");
        EXPECT_EQ(next.manager.speed_limit(), static_cast<std::int64_t>(3 * MiB));
        // This call takes bytes and changes the running manager alone; the stored setting stays at
        // 3072 KiB.
        next.manager.apply_speed_limit(static_cast<std::int64_t>(MiB));
        EXPECT_EQ(next.manager.speed_limit(), static_cast<std::int64_t>(MiB));
        EXPECT_EQ(settings.speed_limit(), 3072);
    }

    // Finds the first call that has "--output", the option that marks a download. It is an empty
    // list until the tool has been called that way, which lets the wait below poll it.
    const auto download_call = [] {
        for (const auto& call : testing::fake_ytdlp_calls())
            if (std::find(call.begin(), call.end(), "--output") != call.end()) return call;
        return std::vector<std::string>();
    };
    // An empty string means that the run got no limit at all.
    const auto limit_passed = [](const std::vector<std::string>& call) {
        const auto option = std::find(call.begin(), call.end(), "--limit-rate");
        return option == call.end() || option + 1 == call.end() ? std::string() : *(option + 1);
    };
    const Json result = publish_youtube();
    const std::string id = jobs.start(request_for(result, "v3", "a1"))["job"]["id"];
    ASSERT_TRUE(testing::eventually([&] { return !download_call().empty(); }));
    EXPECT_EQ(limit_passed(download_call()), std::to_string(3 * MiB));
    // The single run holds the whole 3 MiB, which leaves nothing for the own transfers, so they
    // get the least part: 3 MiB / 6 = 512 KiB.
    EXPECT_EQ(own_rate(), MiB / 2);
    // The run still holds 3 MiB, now three times the new limit, and the least part is taken from
    // the new limit: 1048576 / 6 = 174762 bytes, rounded down.
    jobs.manager.set_speed_limit(1024);  // the run keeps its part: the own transfers still get the least
    EXPECT_EQ(own_rate(), 1024u * 1024 / 6);

    jobs.control("pause", id);
    ASSERT_TRUE(reaches(id, "paused"));
    // The part is given back by the time the record says paused, so the whole limit of 1 MiB is
    // free again.
    EXPECT_EQ(own_rate(), MiB);

    jobs.manager.set_speed_limit(0);
    // A plan without a hang, or the resumed run would never finish. It has to be set before the
    // resume starts the tool again.
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"bytes", 4096}}));
    jobs.control("resume", id);
    ASSERT_TRUE(reaches(id, "done"));
    // The last call is the resumed run's; download_call() would still return the first one, with
    // its limit.
    EXPECT_EQ(limit_passed(testing::fake_ytdlp_calls().back()), "");
    EXPECT_EQ(own_rate(), 0u);
}

TEST_F(Runner, DownloaderToolRunEndsDoneWithAUniqueFileName) {
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"bytes", 4096}}));
    JsonJobs& jobs = make_manager();
    const Json result = publish_youtube();
    const std::string first = jobs.start(request_for(result, "v3", "a1"))["job"]["id"];
    ASSERT_TRUE(reaches(first, "done"));
    const Json done = job(first);
    EXPECT_EQ(done["phase"], "下载完成");
    EXPECT_EQ(done["progress"], 100);
    const fs::path output = text::to_path(done["output"].get<std::string>());
    EXPECT_EQ(output.parent_path(), downloads);
    EXPECT_EQ(text::from_path(output.filename()), "示例视频：官方 MV (4K Remaster)-1080p.mp4");
    EXPECT_EQ(fs::file_size(output), 4096u);
    // The record turns to done before the worker has finished tidying up, so the removal of the
    // temporary folder and the stored history are waited for, not checked at once.
    EXPECT_TRUE(testing::eventually([&] { return !fs::exists(jobs.job_temp_dir(first)); }));
    EXPECT_TRUE(testing::eventually([&] { return history()[0]["state"] == "done"; }));

    const auto call = testing::fake_ytdlp_calls().back();
    // The expected tail has fifteen arguments, ending in the address. Whatever the runner passes
    // before them is not compared here. The keys v3 and a1 of the published result become the
    // formats 137 and 140.
    const std::vector<std::string> tail(call.end() - 15, call.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"--format", "137+140", "--merge-output-format", "mp4", "--output",
                                        (jobs.job_temp_dir(first) / "source.%(ext)s").string(), "--continue",
                                        "--part", "--retries", "6", "--fragment-retries", "6", "--newline",
                                        "--progress", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"}));
    // The health check looks for every option a download passes.
    for (const std::string& argument : call)
        if (text::starts_with(argument, "--")) {
            EXPECT_NE(std::find(DOWNLOADER_OPTIONS.begin(), DOWNLOADER_OPTIONS.end(), argument),
                      DOWNLOADER_OPTIONS.end())
                << argument;
        }

    // The same token serves a second start. The first file already has the name, so this one ends
    // in "(2)".
    const std::string second = jobs.start(request_for(result, "v3", "a1"))["job"]["id"];
    ASSERT_TRUE(reaches(second, "done"));
    EXPECT_EQ(text::from_path(text::to_path(job(second)["filename"].get<std::string>())),
              "示例视频：官方 MV (4K Remaster)-1080p (2).mp4");
}

// A template of the settings puts the file into folders below the download folder; the job keeps the
// template and the name's fields, and a job queued before the setting changes keeps its own.
TEST_F(Runner, ATemplateWithFoldersPlacesTheFileBelowTheDownloadFolder) {
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"bytes", 1024}}));
    JsonJobs& jobs = make_manager();
    const Json result = publish_youtube();
    settings.set_file_name_template("{platform}/{uploader}/{date} {title}");
    const std::string id = jobs.start(request_for(result, "v3", "a1"))["job"]["id"];
    // Changed right after the start, with the job perhaps still waiting: the template was taken
    // over when the job was queued, so this has no effect on it.
    settings.set_file_name_template("{title}-{quality}");
    ASSERT_TRUE(reaches(id, "done")) << json::text_of(job(id), "error");
    const fs::path wanted = downloads / "YouTube" / text::to_path("示例频道") /
                            text::to_path("2009-10-25 示例视频：官方 MV (4K Remaster).mp4");
    EXPECT_EQ(text::to_path(json::text_of(job(id), "output")), wanted);
    EXPECT_EQ(fs::file_size(wanted), 1024u);
    const Json stored = history()[0];
    EXPECT_EQ(stored["nameTemplate"], "{platform}/{uploader}/{date} {title}");
    // Just the fields that this video has are stored; it belongs to no collection and has no
    // parts, so there is no index and no part.
    EXPECT_EQ(stored["nameFields"],
              Json::parse(R"({"uploader": "示例频道", "id": "dQw4w9WgXcQ", "date": "2009-10-25"})"));

    // The command line's template wins over the settings'; a refused one leaves no job.
    Json request = request_for(result, "v3", "a1");
    request["nameTemplate"] = "{id}";
    const std::string own = jobs.start(request)["job"]["id"];
    ASSERT_TRUE(reaches(own, "done"));
    EXPECT_EQ(json::text_of(job(own), "filename"), "dQw4w9WgXcQ.mp4");
    // A template that climbs out of the download folder is refused by start() itself, before a job
    // is recorded. The list therefore still has the two jobs from above.
    request["nameTemplate"] = "../{id}";
    EXPECT_THROW(jobs.start(request), InputError);
    EXPECT_EQ(jobs.list()["jobs"].size(), 2u);
}

// The downloader fetches YouTube's subtitles, tags and cover itself; the files it leaves beside the
// video go next to the finished one under its name, and the NFO comes from the description.
TEST_F(Runner, TheDownloaderKeepsSubtitlesTagsAndCoverOrTheSoundAlone) {
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"bytes", 4096}}));
    JsonJobs& jobs = make_manager();
    const Json result = publish_youtube();
    Json request = request_for(result, "v3", "a1");
    // Two languages, to show that they reach the tool as one comma-separated value and come back
    // as one subtitle file each.
    const DownloadExtras extras{.subtitles = {.wanted = true, .languages = {"en", "ja"}},
                                .tags = true,
                                .cover_file = true,
                                .nfo = true};
    request["extras"] = to_json(extras);
    const std::string id = jobs.start(request)["job"]["id"];
    ASSERT_TRUE(reaches(id, "done"));
    const auto call = testing::fake_ytdlp_calls().back();
    for (const char* option : {"--write-subs", "--sub-langs", "--convert-subs", "--embed-subs", "--embed-metadata",
                               "--embed-thumbnail", "--write-thumbnail"})
        EXPECT_NE(std::find(call.begin(), call.end(), option), call.end()) << option;
    EXPECT_EQ(call[std::find(call.begin(), call.end(), "--sub-langs") - call.begin() + 1], "en,ja");
    const std::string stem = "示例视频：官方 MV (4K Remaster)-1080p";
    EXPECT_EQ(text::from_path(text::to_path(job(id)["filename"].get<std::string>())), stem + ".mp4");
    EXPECT_EQ(testing::read_file(downloads / text::to_path(stem + ".ja.srt")), "1\n00:00:00,000 --> 00:00:01,000\nja\n");
    for (const char* suffix : {".en.srt", ".jpg", ".nfo"})
        EXPECT_TRUE(fs::exists(downloads / text::to_path(stem + suffix))) << suffix;
    EXPECT_TRUE(text::contains(testing::read_file(downloads / text::to_path(stem + ".nfo")),
                               "<title>示例视频：官方 MV (4K Remaster)</title>"));

    // Sound alone asks for the audio format 140 without the video's 137, even though the request
    // still names a video key. The file then gets the extension of the wanted audio format.
    request["extras"] = to_json(DownloadExtras{.audio_only = AudioOnly::mp3});
    const std::string sound = jobs.start(request)["job"]["id"];
    ASSERT_TRUE(reaches(sound, "done"));
    const auto audio_call = testing::fake_ytdlp_calls().back();
    EXPECT_EQ(audio_call[std::find(audio_call.begin(), audio_call.end(), "--format") - audio_call.begin() + 1], "140");
    EXPECT_EQ(audio_call[std::find(audio_call.begin(), audio_call.end(), "--audio-format") - audio_call.begin() + 1],
              "mp3");
    EXPECT_EQ(text::from_path(text::to_path(job(sound)["filename"].get<std::string>()).extension()), ".mp3");
}

TEST_F(Runner, ALongChineseTitleLandsUnderANameTheFileSystemTakes) {
    if (testing::running_under_wine())
        GTEST_SKIP()
            << "Wine keeps Windows names on a Linux file system, whose limit is 255 bytes, not units";
    // 100 Chinese characters are 300 bytes, more than a Linux file name may hold: the whole download
    // used to fail at the final move, and again at every retry.
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"bytes", 2048}}));
    JsonJobs& jobs = make_manager();
    Json info = Json::parse(testing::read_file(testing::sample("ytdlp-dump-youtube.json")));
    std::string title;
    for (int i = 0; i < 100; ++i) title += "长";
    info["title"] = title;
    const Json result = testing::publish(parser, "youtube", info, "yt-dlp");
    // The second round meets the first one's file. Its name needs " (2)" as well and must still
    // fit: "-1080p (2).mp4" takes 14 of the 255 bytes, which leaves 241, or 80 of these three-byte
    // characters. The title is what gets shortened, never the quality, number or extension.
    for (const char* clash : {"", " (2)"}) {
        const std::string id = jobs.start(request_for(result, "v3", "a1"))["job"]["id"];
        ASSERT_TRUE(reaches(id, "done")) << json::text_of(job(id), "error");
        const std::string name = json::text_of(job(id), "filename");
        EXPECT_TRUE(text::starts_with(name, "长长长")) << name;
        EXPECT_TRUE(text::ends_with(name, std::string("-1080p") + clash + ".mp4")) << name;
        EXPECT_LE(name_length(name), 255u);
        EXPECT_EQ(fs::file_size(downloads / text::to_path(name)), 2048u);
    }
}

TEST_F(Runner, AGarbledTimeLeftDoesNotFailTheJob) {
    const fs::path log = testing::make_temp_dir("log") / "garbled.txt";
    testing::write_file(log,
                        "[download]  10.0% of 3MiB at 1.00MiB/s ETA 99999999999999999999999:00\n"
                        "[download] 100% of 3MiB in 00:00:01 at 2.50MiB/s\n");
    configure(Json::object({{"log", log.string()}}));
    JsonJobs& jobs = make_manager();
    const std::string id = jobs.start(request_for(publish_youtube()))["job"]["id"];
    ASSERT_TRUE(reaches(id, "done"));
    EXPECT_EQ(job(id)["error"], "");
}

TEST_F(Runner, LiveProgressThenPauseEndsPausedAndStopsTheTool) {
    configure(Json::object(
        {{"log", testing::sample("ytdlp-download.log").string()}, {"hang_after", 11}, {"part_bytes", 1000}}));
    JsonJobs& jobs = make_manager();
    Json request = request_for(publish_youtube(), "v3", "a1");
    // Start and end in seconds become a "--download-sections" range, written with a decimal even
    // for whole numbers: 10 turns into 10.0.
    request["sourceStart"] = 10;
    request["sourceEnd"] = 20.5;
    const std::string id = jobs.start(request)["job"]["id"];
    // The eleventh line is "45.0% ... at 2.00MiB/s ETA 00:14".
    ASSERT_TRUE(testing::eventually(
        [&] { return json::as_number(json::get(job(id), "progress")).value_or(0.0) > 42.0; }));
    Json running = job(id);
    EXPECT_EQ(running["state"], "running");
    EXPECT_EQ(running["phase"], "下载中");
    // The tool's percentage is scaled by 0.94, so the download alone does not fill the bar: 45.0
    // becomes 42.3, just above the 42 that the wait asks for.
    EXPECT_DOUBLE_EQ(running["progress"].get<double>(), 45.0 * 0.94);
    EXPECT_DOUBLE_EQ(running["speed"].get<double>(), 2097152.0);
    EXPECT_EQ(running["eta"], 14);
    const auto call = testing::fake_ytdlp_calls().back();
    EXPECT_EQ(std::vector<std::string>(call.end() - 4, call.end() - 1),
              (std::vector<std::string>{"--download-sections", "*10.0-20.5", "--force-keyframes-at-cuts"}));

    // control() answers at once with the phase on the way; the state becomes paused later, when
    // the worker has stopped the tool.
    EXPECT_EQ(jobs.control("pause", id)["job"]["phase"], "正在暂停");
    ASSERT_TRUE(reaches(id, "paused"));
    EXPECT_EQ(job(id)["phase"], "已暂停");
    // Partial files stay for the resume, which the tool continues.
    EXPECT_EQ(fs::file_size(jobs.job_temp_dir(id) / "source.f137.mp4.part"), 1000u);
    EXPECT_TRUE(testing::eventually([&] { return history()[0]["state"] == "paused"; }));

    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"part_bytes", 1000}}));
    jobs.control("resume", id);
    ASSERT_TRUE(reaches(id, "done"));
    const auto resumed = testing::fake_ytdlp_calls().back();
    EXPECT_NE(std::find(resumed.begin(), resumed.end(), "--continue"), resumed.end());
}

TEST_F(Runner, ToolFailuresKeepTheLastLines) {
    JsonJobs& jobs = make_manager();
    const Json result = publish_youtube();
    // The tool prints nothing and fails, so the exit code is all there is to report.
    configure(Json::object({{"exit", 1}}));
    const std::string silent = jobs.start(request_for(result))["job"]["id"];
    ASSERT_TRUE(reaches(silent, "error"));
    EXPECT_EQ(job(silent)["error"], "下载器退出码 1");
    EXPECT_EQ(job(silent)["phase"], "下载失败");

    const fs::path log = testing::make_temp_dir("log") / "lines.txt";
    std::string lines;
    for (int i = 1; i <= 30; ++i) lines += "ERROR: line " + std::to_string(i) + "\n";
    testing::write_file(log, lines);
    configure(Json::object({{"log", log.string()}, {"exit", 2}}));
    const std::string noisy = jobs.start(request_for(result))["job"]["id"];
    ASSERT_TRUE(reaches(noisy, "error"));
    const auto kept = text::split(job(noisy)["error"].get<std::string>(), "\n");
    ASSERT_EQ(kept.size(), 18u);
    EXPECT_EQ(kept.front(), "ERROR: line 13");
    EXPECT_EQ(kept.back(), "ERROR: line 30");
    EXPECT_NE(testing::read_file(paths().log_file)
                  .find("下载失败 [" + noisy + "]：AppError: ERROR: line 13" + text::LINE_BREAK),
              std::string::npos);

    // A tool that reports success without leaving a file still fails the job.
    configure(Json::object({{"no_result", true}}));
    const std::string empty = jobs.start(request_for(result))["job"]["id"];
    ASSERT_TRUE(reaches(empty, "error"));
    EXPECT_EQ(job(empty)["error"], "下载结束后没有找到视频文件。");
    // The retried job is still active when the test ends; TearDown shuts the manager down and
    // waits for its worker.
    EXPECT_EQ(jobs.control("retry", empty)["job"]["phase"], "重新下载");
}

// The record (what the window and the command line show) leads with what a failure means; the log
// keeps the tool's own words.
TEST_F(Runner, AFailureTheUserCanReadInTheRecordAndTheToolsWordsInTheLog) {
    JsonJobs& jobs = make_manager();
    const Json result = publish_youtube();
    const fs::path log = testing::make_temp_dir("log") / "forbidden.txt";
    const std::string raw = "ERROR: unable to download video data: HTTP Error 403: Forbidden";
    testing::write_file(log, "[download]   1.9% of 3MiB at 1.00MiB/s ETA 00:02\n" + raw + "\n");
    configure(Json::object({{"log", log.string()}, {"exit", 1}}));
    const std::string id = jobs.start(request_for(result))["job"]["id"];
    ASSERT_TRUE(reaches(id, "error"));
    // The meaning comes first, then the tool's kept lines in full-width brackets, including the
    // progress line before the error.
    EXPECT_EQ(job(id)["error"],
              "访问被拒绝或下载链接已过期，请重试。（[download]   1.9% of 3MiB at "
              "1.00MiB/s ETA 00:02\n" +
                  raw + "）");
    EXPECT_NE(testing::read_file(paths().log_file)
                  .find(text::platform_line_breaks(
                      "下载失败 [" + id + "]：AppError: [download]   1.9% of 3MiB at 1.00MiB/s ETA 00:02\n" +
                      raw + "\n")),
              std::string::npos);
}

// A YouTube download stopped by the bot check, with a login saved: the record names the login button
// and says that the login may have expired.
TEST_F(Runner, AYouTubeRunThatNeedsALoginNamesTheButton) {
    JsonJobs& jobs = make_manager();
    settings.save_youtube_auth("# Netscape HTTP Cookie File\n.youtube.com\tTRUE\t/\tTRUE\t0\tSID\tv\n", 1,
                               YouTubeLoginSource::browser);
    const Json result = publish_youtube();
    const fs::path log = testing::make_temp_dir("log") / "bot.txt";
    // The message has the typographic apostrophe, so it must be recognised in that spelling.
    testing::write_file(log, "ERROR: [youtube] x: Sign in to confirm you’re not a bot.\n");
    configure(Json::object({{"log", log.string()}, {"exit", 1}}));
    const std::string id = jobs.start(request_for(result))["job"]["id"];
    ASSERT_TRUE(reaches(id, "error"));
    EXPECT_TRUE(
        text::starts_with(json::text_of(job(id), "error"),
                          "YouTube 要求重新登录：保存的 YouTube 登录可能已过期，请点击“YouTube 登录”"))
        << job(id)["error"];
}

TEST_F(Runner, AtMostThreeDownloadAtOnceAndWaitingJobsReactToStops) {
    // The hanging tools keep their slots, so the fourth job stays queued for as long as the test
    // needs it.
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"hang_after", 9}}));
    JsonJobs& jobs = make_manager();
    const Json result = publish_youtube();
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(jobs.start(request_for(result))["job"]["id"]);
    ASSERT_TRUE(testing::eventually([&] {
        int running = 0;
        for (const auto& id : ids) running += job(id)["state"] == "running";
        return running == 3;
    }));
    // Looked up by state, since the workers compete for the slots and the job left waiting need
    // not be the last one started.
    std::string waiting;
    for (const auto& id : ids)
        if (job(id)["state"] == "queued") waiting = id;
    ASSERT_FALSE(waiting.empty());
    EXPECT_EQ(job(waiting)["phase"], "等待下载");

    // Paused before any running job is stopped; otherwise the waiting one could take the slot that
    // becomes free.
    jobs.control("pause", waiting);
    ASSERT_TRUE(reaches(waiting, "paused"));
    EXPECT_FALSE(fs::exists(jobs.job_temp_dir(waiting)));  // it never took a slot

    std::string running_id = ids[0] == waiting ? ids[1] : ids[0];
    EXPECT_EQ(jobs.control("delete", running_id)["job"]["phase"], "正在删除");
    // A deleted job leaves the list once its worker has stopped, and job() then returns null.
    ASSERT_TRUE(testing::eventually([&] { return job(running_id).is_null(); }));
    EXPECT_FALSE(fs::exists(jobs.job_temp_dir(running_id)));
    for (const auto& id : ids)
        if (id != waiting && id != running_id) {
            jobs.control("cancel", id);
            ASSERT_TRUE(reaches(id, "cancelled"));
        }
}

TEST_F(Runner, AStopBeforeASilentToolStartsStillEndsTheRun) {
    // The tool never prints: only the check right after it started can notice a stop that arrived
    // while no process was registered yet.
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"hang_after", 0}}));
    const Json result = publish_youtube();
    // Rounds 0 and 2 stop the job straight after the start, rounds 1 and 3 after 50 and 150
    // milliseconds, so that the stop meets different moments of the tool's start.
    for (int round = 0; round < 4; ++round) {
        JsonJobs jobs(settings, parser);
        const std::string id = jobs.start(request_for(result))["job"]["id"];
        if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(50 * round));
        jobs.shutdown();
        // A missed stop shows here: the silent tool would hang on, its worker would not end, and
        // the wait would give up after twenty seconds.
        ASSERT_TRUE(jobs.wait_for_workers(std::chrono::seconds(20))) << "round " << round;
        EXPECT_EQ(json::text_of(jobs.list()["jobs"][0], "state"), "paused");
    }
}

TEST_F(Runner, ShutdownStoresActiveJobsAsPaused) {
    configure(Json::object({{"log", testing::sample("ytdlp-download.log").string()}, {"hang_after", 9}}));
    JsonJobs& jobs = make_manager();
    const std::string id = jobs.start(request_for(publish_youtube()))["job"]["id"];
    ASSERT_TRUE(reaches(id, "running"));
    // TearDown calls shutdown() again on this manager, so a second call has to be harmless.
    jobs.shutdown();
    // Read before the workers are waited for: shutdown() itself has to store the paused state,
    // because the program may end before a worker gets to it.
    const Json stored = history()[0];
    EXPECT_EQ(stored["state"], "paused");
    EXPECT_EQ(stored["phase"], "已暂停");
    EXPECT_FALSE(stored.contains("stopMode"));
    EXPECT_FALSE(stored.contains("token"));
    // The worker ends after the job was stored as paused, and its own ending must not turn that
    // state into an error or a cancellation.
    ASSERT_TRUE(jobs.wait_for_workers(std::chrono::seconds(20)));
    EXPECT_EQ(job(id)["state"], "paused");
}

}  // namespace
}  // namespace orvanta
