// Texts of durations, sizes, streams, job rows and the platform buttons.
#include "ui/formatters.hpp"
#include "ui/platform_ui.hpp"
#include "ui_test.hpp"

namespace orvanta::ui {

// The formatters on records written as the history and the parser write them.
static JobRecord record(const Json& job) {
    // A JSON that job_from_json turns down becomes a default JobRecord, so a bad row shows up as a
    // wrong text in the comparison and not as access to an empty optional.
    return job_from_json(job).value_or(JobRecord());
}
// These overloads live in orvanta::ui so that the tests can call ui::format_stream and the rest
// with plain JSON. The converted argument is a StreamOption, which selects the real formatter, so
// the call does not come back here.
static std::string format_stream(const Json& item, bool audio = false) {
    return format_stream(from_json<StreamOption>(item), audio);
}
// record() returns a JobRecord, so the inner call goes to the real function; the job overloads
// below work the same way.
static std::string job_state_label(const Json& job) {
    return job_state_label(record(job));
}
static std::string job_progress_text(const Json& job) {
    return job_progress_text(record(job));
}
static std::string job_speed_text(const Json& job) {
    return job_speed_text(record(job));
}
static JobDetail job_detail(const Json& job) {
    return job_detail(record(job));
}
static std::string job_control_action(const Json& job, std::string_view action) {
    return job_control_action(record(job), action);
}
static std::string job_action_blocked(const Json& job, std::string_view action) {
    return job_action_blocked(record(job), action);
}

}  // namespace orvanta::ui

namespace orvanta::testing {

namespace {

// The value is Json because the rows mix null, text, whole numbers, fractions, NaN and infinity in
// one table.
struct Case {
    Json value;
    const char* expected;
};

}  // namespace

// Qt Test runs each private slot as a test of its own. The class is declared in a .cpp, so the
// .moc include at the end has to stay for Q_OBJECT to link.
class Formatters : public QObject {
    Q_OBJECT

  private slots:
    void durations() {
        // Fractions are cut, not rounded: 59.99 stays 0:59. 3725 is 1 hour, 2 minutes and 5
        // seconds, and hours simply go on growing past 99. Text holding a number counts as that
        // number; null, other text, negative and non-finite values all read 0:00.
        const Case cases[] = {
            {Json(), "0:00"},         {"", "0:00"},      {"abc", "0:00"},       {-5, "0:00"},
            {59.99, "0:59"},          {9, "0:09"},       {187, "3:07"},         {"187", "3:07"},
            {3600, "1:00:00"},        {3725, "1:02:05"}, {360000, "100:00:00"}, {Json(NAN), "0:00"},
            {Json(INFINITY), "0:00"},
        };
        // QCOMPARE wants the same type on both sides, hence the std::string, and it leaves the
        // slot at the first mismatch, so later rows are not tried.
        for (const Case& c : cases) QCOMPARE(ui::seconds_text(c.value), std::string(c.expected));
    }

    void sizes() {
        // Whole bytes have no decimal, larger units have one, and GB is the last unit, so 1024 GB
        // is not turned into another. The size must keep its fraction: 1024 * 1.35 is 1382.4 bytes
        // and gives 1.4, while 1382 bytes would be 1.3496 KB and give 1.3.
        const Case cases[] = {
            {Json(), "0 B"},
            {"x", "0 B"},
            {-10, "0 B"},
            {512, "512 B"},
            {1023, "1023 B"},
            {1024, "1.0 KB"},
            {1536, "1.5 KB"},
            {1.5 * 1024 * 1024, "1.5 MB"},
            {1024.0 * 1024 * 1024 * 1024, "1024.0 GB"},
            {1024 * 1.25, "1.2 KB"},  // 1.25 is an exact tie: to even
            {1024 * 1.35, "1.4 KB"},
        };
        for (const Case& c : cases) QCOMPARE(ui::bytes_text(c.value), std::string(c.expected));
    }

    void streams() {
        // Parts without a usable value are left out together with their separator: the second row
        // has a height but no width, so no dimensions appear. An empty quality or codec falls back
        // to the word for video or audio. A video without hasAudio is taken to need merging; an
        // audio row never says so.
        const struct {
            Json item;
            bool audio;
            const char* expected;
        } cases[] = {
            {Json::parse(R"({"quality": "1080p", "codec": "H.264", "width": 1920, "height": 1080, "fps": 30,
                             "hasAudio": false, "sizeMB": 52.3})"),
             false, "1080p · H.264 · 1920×1080 · 30fps · 需合并音轨 · 约 52.3 MB"},
            {Json::parse(R"({"quality": "720p", "codec": "AVC", "height": 720, "fps": 29.97,
                             "hasAudio": true, "sizeMB": 150.0})"),
             false, "720p · AVC · 29.97fps · 含音频 · 约 150.0 MB"},
            {Json::parse(R"({"quality": "", "codec": null, "width": 0, "fps": "", "sizeMB": 0})"), false,
             "视频 · 视频 · 需合并音轨"},
            {Json::parse(R"({"quality": "128K", "codec": "AAC", "sizeMB": 3.1})"), true,
             "128K · AAC · 约 3.1 MB"},
            {Json::object(), true, "音频 · 音频"},
        };
        for (const auto& c : cases) QCOMPARE(ui::format_stream(c.item, c.audio), std::string(c.expected));
    }

    // Frame rates as people write them: Bilibili's "30.000" reads 30, 29.97 and 29.412 stay exact.
    void frame_rates_drop_trailing_zeros() {
        // The rate may come as text or as a number, and both must read alike. Text that is no
        // number is kept as it stands, with fps still added.
        const struct {
            Json fps;
            const char* shown;
        } cases[] = {
            {"30.000", " · 30fps"},     {30.0, " · 30fps"},         {"29.970", " · 29.97fps"},
            {29.97, " · 29.97fps"},     {"29.412", " · 29.412fps"}, {"60", " · 60fps"},
            {"高帧率", " · 高帧率fps"},
        };
        for (const auto& c : cases) {
            // There is no hasAudio, size or dimension here, so the rate is the one part that
            // changes and the merge note always follows it.
            const Json item = Json::object({{"quality", "1080p"}, {"codec", "H.264"}, {"fps", c.fps}});
            QCOMPARE(ui::format_stream(item), "1080p · H.264" + std::string(c.shown) + " · 需合并音轨");
        }
    }

    void job_columns() {
        // Percentages round half to even, so 12.5 gives 12% and 13.5 gives 14%; a missing or
        // negative progress reads 0%. Speed is a dash when it is zero, null or absent, and 1572864
        // / 1048576 gives 1.5 MB/s.
        const struct {
            Json job;
            const char* state;
            const char* progress;
            const char* speed;
        } cases[] = {
            {Json::parse(R"({"state": "running", "progress": 12.5, "speed": 1572864})"), "下载中", "12%",
             "1.5 MB/s"},
            {Json::parse(R"({"state": "queued", "progress": 99.6, "speed": 0})"), "等待下载", "100%", "—"},
            {Json::parse(R"({"state": "paused", "progress": -3})"), "已暂停", "0%", "—"},
            {Json::parse(R"({"state": "done", "progress": 100, "speed": null})"), "已完成", "100%", "—"},
            {Json::parse(R"({"state": "error", "progress": 13.5})"), "失败", "14%", "—"},
            {Json::parse(R"({"state": "cancelled"})"), "已取消", "0%", "—"},
            // The step of a running job, a pending stop at once, and a job cut off by a crash.
            {Json::parse(R"({"state": "running", "phase": "合并音视频", "progress": 96})"), "合并音视频",
             "96%", "—"},
            {Json::parse(R"({"state": "running", "phase": "正在暂停", "speed": 1024})"), "正在暂停", "0%",
             "1.0 KB/s"},
            {Json::parse(R"({"state": "queued", "phase": "正在取消"})"), "正在取消", "0%", "—"},
            {Json::parse(R"({"state": "queued", "phase": "继续下载"})"), "等待下载", "0%", "—"},
            {Json::parse(R"({"state": "error", "phase": "已中断", "progress": 26})"), "已中断", "26%", "—"},
            {Json::parse(R"({"state": "error", "phase": "下载失败"})"), "失败", "0%", "—"},
        };
        // All three columns are checked from the same record, so a row also shows that a phase
        // changes the state text and leaves progress and speed alone.
        for (const auto& c : cases) {
            QCOMPARE(ui::job_state_label(c.job), std::string(c.state));
            QCOMPARE(ui::job_progress_text(c.job), std::string(c.progress));
            QCOMPARE(ui::job_speed_text(c.job), std::string(c.speed));
        }
    }

    void job_details() {
        // Running details join phase, sizes, speed and time left: 65536 / 1024 is 64.0 KB/s and
        // 135 seconds is 2:15. While a pause is pending only the phase remains, although the speed
        // column still shows a number. A recognised error is explained with the raw text in
        // brackets; an empty one gets a fixed sentence.
        const struct {
            Json job;
            const char* detail;
            const char* tone;
        } cases[] = {
            {Json::parse(
                 R"({"state": "running", "phase": "下载视频", "downloaded": 1572864, "total": 10485760,
                "speed": 65536, "eta": 135})"),
             "下载视频  ·  已下载 1.5 MB / 10.0 MB  ·  速度 64.0 KB/s  ·  剩余 2:15", "muted"},
            {Json::parse(R"({"state": "running", "phase": "正在暂停", "speed": 65536, "eta": 135})"),
             "正在暂停", "muted"},
            {Json::parse(R"({"state": "paused", "progress": 30})"), "已暂停在 30 %  ·  点击继续接着下载",
             "muted"},
            {Json::parse(
                 R"({"state": "done", "output": "/data/B站/视频 [1080p].mp4", "filename": "视频 [1080p].mp4"})"),
             "已完成：视频 [1080p].mp4  ·  /data/B站  ·  双击打开所在文件夹", "green"},
            {Json::parse(R"({"state": "error", "phase": "下载失败", "error": "disk full"})"),
             "下载失败：磁盘空间不足，请清理磁盘或更换下载目录。（disk full）", "red"},
            {Json::parse(R"({"state": "error", "phase": "已中断", "error": ""})"), "已中断：没有记录失败原因",
             "yellow"},
        };
        for (const auto& c : cases) {
            const ui::JobDetail detail = ui::job_detail(c.job);
            QCOMPARE(detail.text, std::string(c.detail));
            QCOMPARE(detail.tone, std::string(c.tone));
        }
        // Which buttons act on which job; 继续 on a failed job asks for a retry.
        const Json failed = Json::parse(R"({"state": "error"})");
        // The button sends "resume" in both cases; the state decides whether it becomes a retry.
        QCOMPARE(ui::job_control_action(failed, "resume"), std::string("retry"));
        QCOMPARE(ui::job_control_action(Json::parse(R"({"state": "paused"})"), "resume"),
                 std::string("resume"));
        // A letter missing from allowed is a claim too: that action must be blocked in that state.
        // T stands for retry because R is taken by resume.
        const struct {
            const char* state;
            const char* allowed;  // initials: Pause, Resume, Cancel, reTry, Open, Delete
        } rules[] = {{"running", "PCOD"}, {"queued", "PCOD"}, {"paused", "RCOD"},
                     {"error", "RCTOD"},  {"done", "OD"},     {"cancelled", "TOD"}};
        const std::pair<char, const char*> actions[] = {{'P', "pause"}, {'R', "resume"}, {'C', "cancel"},
                                                        {'T', "retry"}, {'O', "open"},   {'D', "delete"}};
        for (const auto& rule : rules)
            for (const auto& [initial, action] : actions) {
                // The record holds a state and nothing else, so the answer here rests on the state
                // alone.
                const Json job = Json::object({{"state", rule.state}});
                const bool allowed = std::string(rule.allowed).find(initial) != std::string::npos;
                // An empty string means the action is allowed, any other text that it is blocked.
                // Comparing with == tests both directions over all 36 pairs, and the message names
                // the pair that failed.
                QVERIFY2(ui::job_action_blocked(job, action).empty() == allowed,
                         qPrintable(QString("%1 %2").arg(rule.state, action)));
            }
    }

    void platform_texts() {
        // The pointer is dereferenced at once, so the name must be a known platform. Spacing is
        // part of the text: a one-character mark is followed by four spaces, YT by three, and the
        // second line starts with six.
        QCOMPARE(ui::nav_button_text(*ui::platform_ui("bilibili")),
                 std::string("B    B站视频\n      画质与音轨下载"));
        QCOMPARE(ui::nav_button_text(*ui::platform_ui("youtube")),
                 std::string("YT   YouTube\n      画质与音轨下载"));
        QCOMPARE(ui::nav_button_text(*ui::platform_ui("douyin")),
                 std::string("抖    抖音视频\n      分享文案与无水印"));
        QCOMPARE(ui::platform_ui("bilibili")->hint, std::string("支持 bilibili.com、b23.tv、BV 号和 av 号"));
        QCOMPARE(ui::platform_ui("youtube")->placeholder, std::string("粘贴 youtube.com 或 youtu.be 链接"));
        QCOMPARE(ui::platform_ui("douyin")->hint,
                 std::string("支持 v.douyin.com、douyin.com 及整段分享文案"));
        // An unknown name gives a null pointer, not a default entry, so a caller with an unchecked
        // name has to test the result first.
        QVERIFY(ui::platform_ui("vimeo") == nullptr);
    }
};
ORVANTA_UI_TEST(Formatters);

}  // namespace orvanta::testing

#include "formatters_test.moc"
