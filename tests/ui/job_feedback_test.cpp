// What the window tells about downloads: room for the list beside a result card, phases, reasons of
// failures, buttons that follow the selected job, completion notices, the cover picture, links
// pasted into the wrong tab and a stale result card after a failed parse.
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>

#include <cstdlib>

#include "config/paths.hpp"
#include "jobs/job_steps.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "ui_test.hpp"
#include "util/text.hpp"

namespace orvanta::testing {

namespace {

const char* const FAILED_ID = "0123456789abcdef0123456789abcdef";
const char* const CUT_OFF_ID = "11111111111111111111111111111111";
const char* const PAUSED_ID = "22222222222222222222222222222222";

// A stored job as the history file holds it; `changes` override the defaults.
Json stored(const std::string& id, const Json& changes, double created) {
    Json job = Json::object(
        {{"id", id},
         {"platform", "youtube"},
         {"state", "done"},
         {"phase", "下载完成"},
         {"progress", 100},
         {"title", "旧任务 " + id.substr(0, 4)},
         {"quality", "1080p"},
         {"videoKey", "v3"},
         {"audioKey", "a1"},
         {"container", "mp4"},
         {"strategy", "yt-dlp"},
         {"formatExpression", "137+140"},
         {"downloadDir", text::from_path(make_temp_dir("downloads"))},
         {"sourceUrl", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
         {"videoPreference", Json::parse(R"({"formatId": "137", "quality": "1080p", "height": 1080})")},
         {"audioPreference", Json::parse(R"({"formatId": "140", "bitrate": 129.478})")},
         {"speed", 0},
         {"eta", nullptr},
         {"error", ""},
         {"created", created}});
    for (const auto& [key, value] : changes.items()) job[key] = value;
    return job;
}

void seed_history(const Json& jobs) {
    write_file(paths().history_file, jobs.dump());
}

QTreeWidgetItem* row_of(const ui::NativeApplication& app, const std::string& id) {
    for (int i = 0; i < app.jobs_tree->topLevelItemCount(); ++i)
        if (app.jobs_tree->topLevelItem(i)->data(0, Qt::UserRole).toString().toStdString() == id)
            return app.jobs_tree->topLevelItem(i);
    return nullptr;
}

QString state_of(const ui::NativeApplication& app, const std::string& id) {
    const QTreeWidgetItem* item = row_of(app, id);
    return item ? item->text(1) : QString();
}

void select(ui::NativeApplication& app, const std::string& id) {
    app.jobs_tree->clearSelection();
    row_of(app, id)->setSelected(true);
}

int fully_visible_rows(const QTreeWidget* tree) {
    int count = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->viewport()->rect().contains(tree->visualItemRect(tree->topLevelItem(i)))) ++count;
    return count;
}

// A plain picture in the given format; empty when this build of Qt cannot write it.
QByteArray picture(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor("#336699"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format)) return {};
    return bytes;
}

// The sample's cover on the local picture host, under its WebP address and its JPEG twin: a real
// JPEG, the format the platforms serve (a build shipped without Qt's JPEG reader shows no cover).
void serve_cover(WindowFixture& fixture) {
    const QByteArray jpeg = picture(640, 360, "JPG");
    QVERIFY2(!jpeg.isEmpty(), "this build of Qt has no JPEG support");
    BlobOptions as_jpeg;
    as_jpeg.content_type = "image/jpeg";
    for (const char* path : {"/vi_webp/dQw4w9WgXcQ/maxresdefault.webp", "/vi/dQw4w9WgXcQ/maxresdefault.jpg"})
        fixture.pictures().serve_blob(path, jpeg.toStdString(), as_jpeg);
}

}  // namespace

class JobFeedback : public QObject {
    Q_OBJECT

  private slots:
    void the_list_keeps_five_rows_beside_a_result_card() {
        Json history = Json::array();
        for (int i = 0; i < 8; ++i)
            history.push_back(stored(std::string(32, static_cast<char>('a' + i)), Json::object(), 10.0 + i));
        seed_history(history);
        WindowFixture fixture;
        serve_cover(fixture);
        ui::NativeApplication& app = fixture.app();
        std::vector<std::pair<QString, QString>> notified;
        app.desktop_notifier = [&](const QString& title, const QString& text) {
            notified.emplace_back(title, text);
        };
        QVERIFY(fixture.parse_sample("youtube"));
        QVERIFY(app.choices->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(app.thumbnail->isVisible(), 20000);

        // Queuing turns the card compact; at the initial size the list then shows five rows and a
        // scroll bar for the rest, without scrolling the window. (The older jobs are of the same
        // video: the question is answered first.)
        app._start_download();
        QVERIFY(open_question());
        answer_question(open_question(), true);
        QVERIFY(app.result->isVisible());
        QVERIFY(app.choices->isHidden());
        QApplication::processEvents();
        QCOMPARE(app.root->size(), QSize(1240, 780));
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 9);
        // (The list lays its rows out once the question's window has gone.)
        QTRY_VERIFY2_WITH_TIMEOUT(fully_visible_rows(app.jobs_tree) >= 5,
                                  qPrintable(QString::number(fully_visible_rows(app.jobs_tree))), 5000);
        QVERIFY(app.jobs_tree->verticalScrollBar()->isVisible());
        QCOMPARE(app.root->findChild<QScrollArea*>("main_scroll")->verticalScrollBar()->maximum(), 0);
        // Expanding brings the choices back; the same video can be queued again.
        app.result_toggle->click();
        QVERIFY(app.choices->isVisible());
        QVERIFY(app.download_button->isEnabled());

        // The finished download replaces the queuing notice with its file name.
        QCOMPARE(app.notice_title->text(), QStringLiteral("已加入下载"));
        const std::string id = app.job_rows.front().first;
        QTRY_COMPARE_WITH_TIMEOUT(state_of(app, id), QStringLiteral("已完成"), 20000);
        QCOMPARE(app.notice_title->text(), QStringLiteral("下载完成"));
        const QString file = QString::fromStdString(app.job_rows.front().second.filename);
        QVERIFY(file.endsWith(".mp4"));
        QCOMPARE(app.notice_detail->text(), file);
        if (!app.root->isActiveWindow()) {
            QCOMPARE(notified.size(), std::size_t(1));
            QCOMPARE(notified.front(), std::make_pair(QStringLiteral("下载完成"), file));
        }

        // A double click on the finished job shows its file in the file manager.
        std::vector<std::pair<std::string, bool>> shown;
        app.show_in_file_manager = [&](const std::filesystem::path& path, bool pick) {
            shown.emplace_back(text::from_path(path), pick);
        };
        app._job_activated(row_of(app, id));
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown.front().first, app.job_rows.front().second.output);
        QVERIFY(shown.front().second);
        QVERIFY(app.job_detail->text().contains(file));

        // 打开文件 opens the finished file itself with the desktop's program; one that was moved
        // away is reported instead.
        std::vector<std::string> opened;
        app.open_file = [&](const std::filesystem::path& path) { opened.push_back(text::from_path(path)); };
        QVERIFY(app.job_buttons["open_file"]->isEnabled());
        app.job_buttons["open_file"]->click();
        QCOMPARE(opened, std::vector<std::string>{app.job_rows.front().second.output});
        std::filesystem::remove(text::to_path(app.job_rows.front().second.output));
        app.job_buttons["open_file"]->click();
        QCOMPARE(opened.size(), std::size_t(1));
        QCOMPARE(app.notice_title->text(), QStringLiteral("文件已不在原来的位置"));
    }

    void failed_jobs_tell_why_and_continue_retries_them() {
        seed_history(Json::array({
            stored(FAILED_ID,
                   {{"state", "error"},
                    {"phase", "下载失败"},
                    {"progress", 1},
                    {"error", "ERROR: unable to download video data: HTTP Error 403: Forbidden"}},
                   3.0),
            stored(CUT_OFF_ID, {{"state", "running"}, {"phase", "下载视频"}, {"progress", 26}}, 2.0),
        }));
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        app.switch_platform("youtube");
        QCOMPARE(state_of(app, FAILED_ID), QStringLiteral("失败"));
        QCOMPARE(state_of(app, CUT_OFF_ID), QStringLiteral("已中断"));
        QVERIFY(row_of(app, FAILED_ID)->toolTip(0).contains("HTTP Error 403: Forbidden"));
        QVERIFY(row_of(app, CUT_OFF_ID)->toolTip(3).contains("软件上次关闭时任务尚未完成"));

        // Nothing selected: no job button can act.
        for (const auto& [action, button] : app.job_buttons) QVERIFY2(!button->isEnabled(), action.c_str());

        select(app, CUT_OFF_ID);
        QVERIFY(app.job_detail->text().startsWith(QStringLiteral("已中断：")));
        QCOMPARE(app.job_detail->property("tone").toString(), QStringLiteral("yellow"));

        select(app, FAILED_ID);
        QVERIFY(app.job_detail->text().startsWith(QStringLiteral("下载失败：")));
        QVERIFY(app.job_detail->toolTip().contains("HTTP Error 403: Forbidden"));
        QCOMPARE(app.job_detail->property("tone").toString(), QStringLiteral("red"));
        QVERIFY(!app.job_buttons["pause"]->isEnabled());
        QVERIFY(!app.job_buttons["pause"]->toolTip().isEmpty());
        QCOMPARE(app.job_buttons["open_file"]->toolTip(), QStringLiteral("任务完成后才能打开文件。"));
        for (const char* action : {"resume", "cancel", "retry", "open", "delete"})
            QVERIFY2(app.job_buttons[action]->isEnabled(), action);

        // 继续 on the failed job downloads it again: the page is parsed anew and the job finishes.
        app.job_buttons["resume"]->click();
        QVERIFY(state_of(app, FAILED_ID) != QStringLiteral("失败"));
        QTRY_COMPARE_WITH_TIMEOUT(state_of(app, FAILED_ID), QStringLiteral("已完成"), 20000);
        QCOMPARE(app.notice_title->text(), QStringLiteral("下载完成"));
        // A finished job cannot be paused, continued or retried.
        select(app, FAILED_ID);
        for (const char* action : {"pause", "resume", "retry"}) {
            QVERIFY2(!app.job_buttons[action]->isEnabled(), action);
            QVERIFY(!app.job_buttons[action]->toolTip().isEmpty());
        }
    }

    void a_failed_download_is_announced_with_its_reason() {
        WindowFixture fixture(Json::object({{"exit", 1}, {"no_result", true}}));
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        app._start_download();
        const std::string id = app.job_rows.front().first;
        QTRY_COMPARE_WITH_TIMEOUT(state_of(app, id), QStringLiteral("失败"), 20000);
        QCOMPARE(app.notice_title->text(), QStringLiteral("下载失败"));
        QVERIFY(app.notice_detail->text().startsWith(QStringLiteral("示例视频：官方 MV (4K Remaster)：")));
        QVERIFY(app.notice_detail->text().size() > 30);
    }

    void pause_shows_at_once() {
        seed_history(Json::array(
            {stored(PAUSED_ID, {{"state", "paused"}, {"phase", "已暂停"}, {"progress", 30}}, 1.0)}));
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QTRY_COMPARE_WITH_TIMEOUT(app.health_title->text(), QStringLiteral("下载组件已就绪"), 20000);
        // The resumed job parses its page again; the downloader takes its time to answer.
        configure_fake_ytdlp(
            Json::object({{"dump", sample("ytdlp-dump-youtube.json").string()}, {"hang", 3}}));
        app.switch_platform("youtube");
        select(app, PAUSED_ID);
        QVERIFY(app.job_detail->text().startsWith(QStringLiteral("已暂停在 30 %")));
        QVERIFY(!app.job_buttons["pause"]->isEnabled());
        app.job_buttons["resume"]->click();
        QVERIFY(app.job_buttons["pause"]->isEnabled());
        app.job_buttons["pause"]->click();
        QCOMPARE(state_of(app, PAUSED_ID), QStringLiteral("正在暂停"));
        // While the pause is pending it can still become a resume, a cancel or a removal; pausing
        // again or retrying has nothing to do.
        for (const char* action : {"pause", "retry"}) QVERIFY2(!app.job_buttons[action]->isEnabled(), action);
        for (const char* action : {"resume", "cancel", "delete"})
            QVERIFY2(app.job_buttons[action]->isEnabled(), action);
        QTRY_COMPARE_WITH_TIMEOUT(state_of(app, PAUSED_ID), QStringLiteral("已暂停"), 20000);
    }

    // Quick clicks on 暂停 and 继续 are never lost: each one is applied or waits for the stop under
    // way, and the job ends as the last click asked.
    void quick_pause_and_resume_clicks_end_as_the_last_click() {
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        app._start_download();
        const std::string id = app.job_rows.front().first;
        QTRY_COMPARE_WITH_TIMEOUT(state_of(app, id), QStringLiteral("下载中"), 20000);
        select(app, id);
        for (const int clicks : {10, 9}) {
            for (int click = 0; click < clicks; ++click) {
                QPushButton* button = app.job_buttons[click % 2 == 0 ? "pause" : "resume"];
                QVERIFY2(button->isEnabled(), qPrintable(QString::number(click)));
                button->click();
            }
            const bool paused = clicks % 2 == 1;
            const QString wanted = paused ? QStringLiteral("已暂停") : QStringLiteral("下载中");
            QTRY_COMPARE_WITH_TIMEOUT(state_of(app, id), wanted, 20000);
            QTest::qWait(400);  // and it stays there
            QCOMPARE(state_of(app, id), wanted);
            QCOMPARE(json::text_of(jobs_reply(app.jobs.list())["jobs"][0], "state"),
                     std::string(paused ? "paused" : "running"));
            if (paused) {
                app.job_buttons["resume"]->click();
                QTRY_COMPARE_WITH_TIMEOUT(state_of(app, id), QStringLiteral("下载中"), 20000);
            }
        }
        // A click the job cannot take any more is answered too.
        app.job_buttons["pause"]->click();
        QTRY_COMPARE_WITH_TIMEOUT(state_of(app, id), QStringLiteral("已暂停"), 20000);
        app.jobs.control(JobAction::cancel,
                         id);  // elsewhere (the command line), while the row still says paused
        app.job_rows.front().second.state = JobState::paused;
        app._job_action("resume");
        QCOMPARE(app.notice_title->text(), QStringLiteral("无法操作这个任务"));
        QVERIFY(!app.notice_detail->text().isEmpty());
    }

    // 移除 asks before it destroys downloaded data, and says what it removed.
    void removing_a_job_with_data_asks_first() {
        seed_history(
            Json::array({stored(PAUSED_ID, {{"state", "paused"}, {"phase", "已暂停"}, {"progress", 30}}, 2.0),
                         stored(FAILED_ID, {{"state", "done"}}, 1.0)}));
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        const std::filesystem::path partial =
            JobInternals::job_temp_dir(app.jobs, PAUSED_ID) / "source.f137.mp4.part";
        write_file(partial, std::string(2048, 'x'));
        app.switch_platform("youtube");
        select(app, PAUSED_ID);
        app.job_buttons["delete"]->click();
        QDialog* asked = open_question();
        QVERIFY(asked);
        const QString said = question_text(asked);
        QVERIFY(said.contains(QStringLiteral("旧任务 2222")));
        QVERIFY2(said.contains(QStringLiteral("2.0 KB 未完成数据会被删除")), qPrintable(said));
        // Its answers show (a button that is never shown cannot be clicked by a person).
        QTRY_VERIFY(asked->findChild<QPushButton*>("question_no")->isVisible());
        const QString keep = qEnvironmentVariable("ORVANTA_UI_PREVIEW_QUESTION");
        if (!keep.isEmpty()) QVERIFY(asked->grab().save(keep));
        answer_question(asked, false);
        QVERIFY(row_of(app, PAUSED_ID));
        QVERIFY(std::filesystem::exists(partial));

        select(app, PAUSED_ID);
        app.job_buttons["delete"]->click();
        answer_question(open_question(), true);
        QVERIFY(!row_of(app, PAUSED_ID));
        QVERIFY(!std::filesystem::exists(partial));
        QCOMPARE(app.notice_title->text(), QStringLiteral("任务已移除"));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("旧任务 2222"));

        // A finished job holds nothing left to lose: it goes without a question.
        select(app, FAILED_ID);
        app.job_buttons["delete"]->click();
        QVERIFY(!open_question());
        QVERIFY(!row_of(app, FAILED_ID));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("旧任务 0123"));
    }

    // A download folder that cannot be written fails the job when it starts, with one sentence; the
    // system's words are in the row's tooltip, not in the notice.
    void an_unwritable_folder_is_one_sentence() {
        const std::filesystem::path blocker = make_temp_dir("blocked") / "a-file";
        write_file(blocker, "not a folder");
        const std::filesystem::path folder = blocker / "videos";
        seed_history(Json::array({stored(PAUSED_ID,
                                         {{"state", "paused"},
                                          {"phase", "已暂停"},
                                          {"progress", 30},
                                          {"downloadDir", text::from_path(folder)}},
                                         1.0)}));
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        app.switch_platform("youtube");
        select(app, PAUSED_ID);
        app.job_buttons["resume"]->click();
        QTRY_COMPARE_WITH_TIMEOUT(state_of(app, PAUSED_ID), QStringLiteral("失败"), 20000);
        const QString sentence = "无法写入下载目录 " + QString::fromStdString(text::from_path(folder)) +
                                 QStringLiteral("：没有写入权限。请在“更改”中换一个目录。");
        QCOMPARE(app.notice_title->text(), QStringLiteral("下载失败"));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("旧任务 2222：") + sentence);
        select(app, PAUSED_ID);
        QCOMPARE(app.job_detail->toolTip(), QStringLiteral("下载失败：") + sentence);
        const QString tip = row_of(app, PAUSED_ID)->toolTip(0);
        QVERIFY(tip.contains(sentence));
        QVERIFY2(tip.count('\n') >= 2, qPrintable(tip));  // title, sentence, the system's words
        QCOMPARE(row_of(app, PAUSED_ID)->text(2), QStringLiteral("30 %"));
    }

    void a_failed_parse_hides_the_previous_result() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        QVERIFY(app.result->isVisible());
        configure_fake_ytdlp(Json::object({{"fail", "ERROR: [youtube] dQw4w9WgXcQ: Video unavailable"}}));
        app._parse();
        QVERIFY(QTest::qWaitFor([&] { return !app.busy; }, 30000));
        QCOMPARE(app.notice_title->text(), QStringLiteral("操作失败"));
        QVERIFY(app.result->isHidden());
        QVERIFY(!app.parsed);
        QVERIFY(!app.download_button->isEnabled());
        app._start_download();
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 0);
    }

    void a_link_of_another_platform_moves_to_its_tab() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QCOMPARE(app.platform, std::string("bilibili"));
        app.url_entry->setText(QStringLiteral("看看这个 https://youtu.be/dQw4w9WgXcQ 太好听了"));
        app._parse();
        QCOMPARE(app.platform, std::string("youtube"));
        QCOMPARE(app.notice_title->text(), QStringLiteral("已切换到YouTube"));
        QVERIFY(app.notice_detail->text().contains(QStringLiteral("B站视频")));
        QCOMPARE(app.url_entry->text(), QStringLiteral("看看这个 https://youtu.be/dQw4w9WgXcQ 太好听了"));
        QVERIFY(QTest::qWaitFor([&] { return !app.busy; }, 30000));
        QCOMPARE(app.notice_title->text(), QStringLiteral("解析完成"));
        QVERIFY(app.notice_detail->text().endsWith(QStringLiteral("已自动切换到YouTube。")));
        QVERIFY(app.result->isVisible());

        // A link of the tab's own platform, and text no platform knows, stay where they are.
        app.url_entry->setText(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"));
        app._parse();
        QCOMPARE(app.notice_title->text(), QStringLiteral("正在解析"));
        QVERIFY(QTest::qWaitFor([&] { return !app.busy; }, 30000));
        app.url_entry->setText(QStringLiteral("随便一段文字"));
        app._parse();
        QCOMPARE(app.platform, std::string("youtube"));
        QVERIFY(QTest::qWaitFor([&] { return !app.busy; }, 30000));
    }

    void the_card_shows_the_cover_picture() {
        WindowFixture fixture;
        serve_cover(fixture);
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        QTRY_VERIFY_WITH_TIMEOUT(app.thumbnail->isVisible(), 20000);
        QCOMPARE(app.thumbnail->size(), QSize(192, 108));
        const std::vector<RecordedRequest> requests = fixture.pictures().requests();
        QCOMPARE(requests.size(), std::size_t(1));
        QCOMPARE(requests.front().header("Referer").value_or(""), std::string("https://www.youtube.com/"));

        // Compact card, smaller picture; a second parse of the video takes it from memory.
        app._set_result_compact(true);
        QCOMPARE(app.thumbnail->size(), QSize(53, 30));
        QVERIFY(fixture.parse_sample("youtube"));
        QVERIFY(app.thumbnail->isVisible());
        QCOMPARE(fixture.pictures().requests().size(), std::size_t(1));

        // No picture, no gap: a result without a cover and one whose cover cannot be fetched.
        Json info = sample_description();
        info["thumbnail"] = "";
        app._parsed_ready("youtube", published(app, "youtube", info));
        QVERIFY(app.thumbnail->isHidden());
        info["thumbnail"] = "https://i.ytimg.com/vi/missing/default.jpg";
        app._parsed_ready("youtube", published(app, "youtube", info));
        QTRY_COMPARE_WITH_TIMEOUT(fixture.pictures().requests().size(), std::size_t(2), 20000);
        QTest::qWait(200);
        QVERIFY(app.thumbnail->isHidden());
    }

    void opening_a_folder_that_nothing_can_open_is_reported() {
#ifdef _WIN32
        QSKIP("the Windows shell reports its own failure");
#endif
        const std::filesystem::path bin = make_temp_dir("bin");
        write_script(bin / "xdg-open",
                     "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
        const std::string path = text::from_path(bin) + ":" + std::getenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(path));
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        app.open_folder->click();
        QTRY_COMPARE_WITH_TIMEOUT(app.notice_title->text(), QStringLiteral("操作失败"), 20000);
        QVERIFY(app.notice_detail->text().startsWith(QStringLiteral("没有可以打开文件夹的程序")));
        QVERIFY(app.notice_detail->text().contains("no method available"));
    }

    void qt_dialogs_speak_chinese() {
        if (!ui::install_qt_translation()) QSKIP("Qt's Chinese translations are not installed");
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    }
};
ORVANTA_UI_TEST(JobFeedback);

}  // namespace orvanta::testing

#include "job_feedback_test.moc"
