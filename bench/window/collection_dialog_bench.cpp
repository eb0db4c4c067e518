// The collection dialog with thousands of entries: how long the window takes to show them all after
// the listing arrived, and the longest the UI thread was held up meanwhile (a timer that ticks every
// millisecond measures the gaps between its ticks). The listing comes from the fake downloader as one
// flat playlist, the largest page any listing hands over.
//   build-bench/bench/orvanta_window_bench [ENTRIES...]     default 5000
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/paths.hpp"
#include "engines/collection_links.hpp"
#include "platform/process.hpp"
#include "ui/native_application.hpp"
#include "util/json.hpp"

namespace fs = std::filesystem;
using namespace orvanta;

namespace {

void write(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
}

// The fake downloader as yt-dlp (and FFmpeg and Node.js), answering a flat playlist of `entries`.
void install_tools(int entries, const fs::path& work) {
    const fs::path tools = paths().tools_root;
    fs::create_directories(tools);
    for (const char* stem : {"yt-dlp", "ffmpeg", "node"}) {
        // Never through a link to a tool of the system's.
        fs::remove(tools / platform::executable_name(stem));
        fs::copy_file(ORVANTA_FAKE_TOOL, tools / platform::executable_name(stem));
    }
    for (const char* sample : {"ffmpeg-version.txt", "ytdlp-help.txt"})
        fs::copy_file(fs::path(ORVANTA_SAMPLES_DIR) / sample, tools / sample,
                      fs::copy_options::overwrite_existing);
    Json playlist = Json::object({{"_type", "playlist"},
                                  {"id", "PLbench"},
                                  {"title", "基准播放列表"},
                                  {"channel", "基准频道"},
                                  {"playlist_count", entries},
                                  {"entries", Json::array()}});
    for (int i = 0; i < entries; ++i) {
        const std::string id = "v" + std::to_string(1000000000 + i);
        playlist["entries"].push_back(
            Json::object({{"_type", "url"},
                          {"ie_key", "Youtube"},
                          {"id", id},
                          {"url", "https://www.youtube.com/watch?v=" + id},
                          {"title", "第 " + std::to_string(i + 1) + " 个视频：一个不算短的标题"},
                          {"duration", 60 + i % 3000}}));
    }
    write(work / "playlist.json", playlist.dump());
    write(
        tools / "yt-dlp.json",
        Json::object({{"dump", (fs::path(ORVANTA_SAMPLES_DIR) / "ytdlp-dump-youtube.json").string()},
                      {"playlist", (work / "playlist.json").string()},
                      {"download",
                       Json::object({{"log", (fs::path(ORVANTA_SAMPLES_DIR) / "ytdlp-download.log").string()},
                                     {"hang_after", 2}})}})
            .dump());
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = fs::temp_directory_path() / ("orvanta-window-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "local");
    fs::create_directories(work / "home");
    setenv("LOCALAPPDATA", (work / "local").c_str(), 1);
    setenv("HOME", (work / "home").c_str(), 1);
    setenv("ORVANTA_SYSTEM_YTDLP", "", 1);
    // The program's folder for its tools is the sandbox's, not the build's or the sources' (which may
    // link to the system's own FFmpeg and Node.js).
    fs::create_directories(work / "root" / "assets");
    set_resource_root_for_tests(work / "root");  // the fake downloader, not one of the system's
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes.push_back(5000);

    std::printf("%-8s %-24s %-22s %-20s\n", "entries", "listing (downloader)", "rows shown after it",
                "longest UI block");
    for (const int entries : sizes) {
        install_tools(entries, work);
        ui::NativeApplication app;
        app.root->show();
        QTest::qWait(300);

        QElapsedTimer clock;
        qint64 last_tick = 0;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last_tick);
            last_tick = now;
        });
        clock.start();
        ticker.start();
        app._collection_dialog(*collection_link("youtube", "https://www.youtube.com/playlist?list=PLbench"));
        QTreeWidget* tree = nullptr;
        QLabel* status = nullptr;
        qint64 first_row = -1;
        const QString done = QStringLiteral("已读取全部 %1 个").arg(entries);
        const bool finished = QTest::qWaitFor(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* found = widget->findChild<QTreeWidget*>("collection_tree")) {
                        tree = found;
                        status = widget->findChild<QLabel*>("collection_status");
                    }
                if (tree && first_row < 0 && tree->topLevelItemCount() > 0) first_row = clock.elapsed();
                return status && status->text() == done;
            },
            120000);
        const qint64 ready = clock.elapsed();
        ticker.stop();
        if (!finished) {
            std::printf("%-8d the dialog did not show every entry within 120 s: %s\n", entries,
                        status ? status->text().toStdString().c_str() : "no dialog");
            return 1;
        }
        std::printf("%-8d %-24s %-22s %-20s\n", entries, (std::to_string(first_row) + " ms").c_str(),
                    (std::to_string(ready - first_row) + " ms").c_str(),
                    (std::to_string(longest) + " ms").c_str());

        // Every entry queued (the downloads wait in the fake downloader): the job list refreshes with
        // them all listed.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* queue = widget->findChild<QPushButton*>("collection_queue")) queue->click();
        if (!QTest::qWaitFor([&] { return app.jobs.list().size() >= static_cast<std::size_t>(entries); },
                             60000))
            return 1;
        longest = 0;
        last_tick = clock.elapsed();
        ticker.start();
        QTest::qWait(4000);  // a few refreshes of the job list
        ticker.stop();
        std::printf("%-8d the job list with every entry: longest UI block %lld ms\n", entries,
                    static_cast<long long>(longest));
        app.jobs.shutdown();
        app.jobs.wait_for_workers(std::chrono::seconds(10));
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}
