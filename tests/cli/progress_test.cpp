// The progress of a command-line download: the line's shape, and how often each form writes.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "cli/progress.hpp"
#include "util/json.hpp"

namespace orvanta {
namespace {

using cli::ProgressView;
using std::chrono::milliseconds;

TEST(CommandLineProgress, ShowsWhatTheJobKnows) {
    struct Case {
        Json job;
        std::string line;
    };
    const Case cases[] = {
        // A direct download knows sizes, speed and time left.
        {Json::object({{"progress", 45.04},
                       {"downloaded", 12.5 * 1024 * 1024},
                       {"total", 27.75 * 1024 * 1024},
                       {"speed", 1.5 * 1024 * 1024},
                       {"eta", 10},
                       {"phase", "下载视频"}}),
         "[#########...........]  45.0%  12.5 MiB / 27.8 MiB  1.5 MiB/s  剩余 00:10  下载视频"},
        // The downloader tool reports percent, speed and time left only; an hour shows as such.
        {Json::object({{"progress", 3},
                       {"downloaded", 0},
                       {"total", 0},
                       {"speed", 2048},
                       {"eta", 3725},
                       {"phase", "下载中"}}),
         "[....................]   3.0%  2.0 KiB/s  剩余 1:02:05  下载中"},
        // Unknown time left, nothing flowing, odd numbers kept in range.
        {Json::object({{"progress", 130}, {"speed", 0}, {"eta", nullptr}, {"phase", "合并音视频"}}),
         "[####################] 100.0%  合并音视频"},
        {Json::object({{"progress", "x"}, {"downloaded", 900}}), "[....................]   0.0%  900 B"},
        // A damaged history: figures no download has show as unknown, never as a converted overflow.
        {Json::object({{"progress", 1e300},
                       {"downloaded", 1e300},
                       {"total", -5},
                       {"speed", 1e300},
                       {"eta", 1e300},
                       {"phase", "已暂停"}}),
         "[####################] 100.0%  已暂停"},
        {Json::object({{"progress", std::numeric_limits<double>::quiet_NaN()},
                       {"speed", std::numeric_limits<double>::infinity()},
                       {"eta", -std::numeric_limits<double>::infinity()}}),
         "[....................]   0.0%"},
        {Json::object({{"progress", -std::numeric_limits<double>::infinity()},
                       {"downloaded", std::numeric_limits<double>::quiet_NaN()},
                       {"eta", std::numeric_limits<double>::quiet_NaN()}}),
         "[....................]   0.0%"},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::progress_text(c.job), c.line) << c.job.dump();
}

Json at(double progress, const char* phase) {
    return Json::object({{"progress", progress}, {"phase", phase}});
}

TEST(CommandLineProgress, LogsGetALinePerPhaseAndPerWholeTenPercent) {
    std::vector<std::string> lines;
    ProgressView view(false, [&](std::string_view text) { lines.emplace_back(text); });
    const auto t = ProgressView::Clock::now();
    for (double p = 0; p <= 100; p += 2.5)
        view.show(at(p < 60 ? p : 60, p < 60 ? "下载视频" : "合并音视频"), t);
    view.finish();
    // 0 %, each tenth up to 50 %, then the merge once.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "[....................]   0.0%  下载视频\n");
    EXPECT_EQ(lines[5], "[##########..........]  50.0%  下载视频\n");
    EXPECT_EQ(lines[6], "[############........]  60.0%  合并音视频\n");
}

TEST(CommandLineProgress, AnOverflowingPercentCountsAsFullInLogs) {
    std::vector<std::string> lines;
    ProgressView view(false, [&](std::string_view text) { lines.emplace_back(text); });
    const auto t = ProgressView::Clock::now();
    view.show(at(50, "下载中"), t);
    view.show(at(1e300, "下载中"), t);
    view.show(at(std::numeric_limits<double>::infinity(), "下载中"), t);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "[####################] 100.0%  下载中\n");
}

TEST(CommandLineProgress, TerminalsGetOneLineRedrawnAtMostFiveTimesASecond) {
    std::string screen;
    ProgressView view(true, [&](std::string_view text) { screen += text; });
    const auto t = ProgressView::Clock::now();
    view.show(Json::object({{"progress", 1}, {"speed", 1024 * 1024}, {"phase", "下载视频"}}), t);
    view.show(at(2, "下载视频"), t + milliseconds(50));     // too soon: skipped
    view.show(at(3, "下载视频"), t + milliseconds(250));    // due: redrawn over the longer line
    view.show(at(4, "合并音视频"), t + milliseconds(260));  // a new phase shows at once
    view.finish();
    EXPECT_EQ(screen,
              "\r[....................]   1.0%  1.0 MiB/s  下载视频"
              "\r[....................]   3.0%  下载视频           "
              "\r[....................]   4.0%  合并音视频\n");
}

}  // namespace
}  // namespace orvanta
