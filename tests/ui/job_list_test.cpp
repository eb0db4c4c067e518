// Queuing downloads from the result card and the job list: rows, refresh, selection and actions.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <cmath>

#include "config/paths.hpp"
#include "support/test_env.hpp"
#include "ui/formatters.hpp"
#include "ui_test.hpp"
#include "util/text.hpp"

namespace orvanta::testing {

namespace {

// Reads one list row as plain text, one cell per column in column order. The tests rely on that
// order: 0 title, 1 state, 2 progress, 3 speed, 4 quality. The index must name an existing row,
// because topLevelItem returns null past the end and the loop would then dereference it.
QStringList row(const QTreeWidget* tree, int index) {
    QStringList cells;
    const QTreeWidgetItem* item = tree->topLevelItem(index);
    for (int column = 0; column < tree->columnCount(); ++column) cells << item->text(column);
    return cells;
}

// Looks the job up in the history file on disk instead of the window's memory, so the checks built
// on it prove that a choice was really saved. An id that is not in the file gives a null Json.
Json stored_job(const std::string& id) {
    const Json history = Json::parse(read_file(paths().history_file));
    for (const Json& job : history)
        if (json::text_of(job, "id") == id) return job;
    return Json();
}

// Builds a history entry whose phase and progress follow from the state: "done" gives 100 and the
// finished phase, while any other state is written with the paused phase at 40. Passing "running"
// would therefore produce a contradictory record.
Json stored_record(const std::string& id, const std::string& platform, const std::string& state,
                   double created) {
    return Json::object({{"id", id},
                         {"platform", platform},
                         {"state", state},
                         {"phase", state == "done" ? "下载完成" : "已暂停"},
                         {"progress", state == "done" ? 100 : 40},
                         {"title", platform + " 的旧任务"},
                         {"quality", "1080p"},
                         {"downloadDir", text::from_path(make_temp_dir("downloads"))},
                         {"sourceUrl", "https://example.invalid/" + id},
                         {"created", created}});
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The class is declared in a .cpp file, so
// its Q_OBJECT code comes from the .moc include at the end, which must stay below the class.
class JobList : public QObject {
    Q_OBJECT

  private slots:
    void queued_download_shows_progress() {
        // With this setup the download stays in progress, so the running row can be observed for
        // as long as the check needs.
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        // Index 1 is mkv. The next test leaves this box alone and ends with mp4, so finding mkv in
        // the saved job shows that the choice was carried over.
        app.container_combo->setCurrentIndex(1);
        app._start_download();
        QCOMPARE(app.notice_title->text(), QStringLiteral("已加入下载"));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("任务已进入下载列表。"));
        QVERIFY(app.result->isVisible());  // the same video can be queued again
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 1);
        const QStringList first = row(app.jobs_tree, 0);
        QCOMPARE(first[0], QStringLiteral("示例视频：官方 MV (4K Remaster)"));
        // No speed is known right after queuing, hence the dash; the same cell reads 1.5 MB/s once
        // the refresh has seen progress.
        QCOMPARE(first[3], QStringLiteral("—"));
        QCOMPARE(first[4], QString::fromStdString(app.video_items[0].quality));

        // The periodic refresh picks up the running download.
        QTRY_COMPARE_WITH_TIMEOUT(
            row(app.jobs_tree, 0).mid(1, 3),
            (QStringList{QStringLiteral("下载中"), QStringLiteral("下载 12 %"), QStringLiteral("1.5 MB/s")}),
            20000);
        const Json job = stored_job(app.job_rows.front().first);
        QCOMPARE(json::text_of(job, "container"), std::string("mkv"));
        QCOMPARE(json::text_of(job, "videoKey"), app.video_items[0].key);
        // The audio box and audio_items share their order, so the box's index picks the expected
        // key. A track must be selected: an index of -1 would turn into a huge position after the
        // cast.
        QCOMPARE(json::text_of(job, "audioKey"),
                 app.audio_items[static_cast<std::size_t>(app.audio_combo->currentIndex())].key);
    }

    void a_video_with_audio_queues_without_an_audio_track() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        // There is no break, so the last video entry that carries its own sound wins. Entries in
        // the box and in video_items have the same positions.
        for (std::size_t i = 0; i < app.video_items.size(); ++i)
            if (app.video_items[i].has_audio) app.video_combo->setCurrentIndex(static_cast<int>(i));
        app._sync_audio();
        app._start_download();
        QCOMPARE(app.job_rows.size(), std::size_t(1));
        const Json job = stored_job(app.job_rows.front().first);
        // An empty key is how a saved job says that no separate audio track is wanted.
        QCOMPARE(json::text_of(job, "audioKey"), std::string());
        QCOMPARE(json::text_of(job, "container"), std::string("mp4"));
    }

    void job_actions_need_a_selected_job() {
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        app._job_action("pause");
        QCOMPARE(app.notice_title->text(), QStringLiteral("请选择下载任务"));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("先在列表中选中一条任务。"));

        QVERIFY(fixture.parse_sample("youtube"));
        app._start_download();
        // This second call only opens the question; the second row appears once it is answered
        // with yes.
        app._start_download();
        QVERIFY(open_question());
        answer_question(open_question(), true);  // the same video once more, on purpose
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 2);
        // The lower row is chosen on purpose: a refresh that fell back to the first row would be
        // caught by the id comparison below.
        app.jobs_tree->topLevelItem(1)->setSelected(true);
        const QString chosen = app.jobs_tree->topLevelItem(1)->data(0, Qt::UserRole).toString();
        app._refresh_jobs(false);
        QCOMPARE(app.jobs_tree->selectedItems().size(), 1);
        QCOMPARE(app.jobs_tree->selectedItems().front()->data(0, Qt::UserRole).toString(), chosen);

        app._job_action("pause");
        QTRY_COMPARE_WITH_TIMEOUT(app.jobs_tree->selectedItems().front()->text(1), QStringLiteral("已暂停"),
                                  20000);
        // The wait above lets the pause complete first. Removal is then done by the time the call
        // returns, which is why the row count is checked without waiting.
        app._job_action("delete");
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 1);
        QVERIFY(app.jobs_tree->selectedItems().isEmpty());
        // One job is still listed, but removing the selected one must not pass the selection on to
        // it, or this action would hit a job nobody picked.
        app._job_action("resume");
        QCOMPARE(app.notice_title->text(), QStringLiteral("请选择下载任务"));
    }

    // Queuing a video that is still in the list asks first; the default answer adds nothing.
    void the_same_video_twice_asks_first() {
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        app._start_download();
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 1);
        QVERIFY(!open_question());

        app._start_download();
        QDialog* asked = open_question();
        QVERIFY(asked);
        QVERIFY(question_text(asked).contains(QStringLiteral("这个视频已在下载列表中")));
        QVERIFY(question_text(asked).contains(QStringLiteral("示例视频：官方 MV (4K Remaster)")));
        QCOMPARE(asked->findChild<QPushButton*>("question_yes")->text(), QStringLiteral("仍然加入"));
        QTest::keyClick(asked, Qt::Key_Escape);  // as 不加入
        // Qt destroys an object released with deleteLater only when its deferred delete event is
        // delivered. Delivering it here keeps open_question from finding the dialog that was just
        // dismissed.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!open_question());
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 1);
        QCOMPARE(app.notice_title->text(), QStringLiteral("没有重复加入"));

        app._start_download();
        answer_question(open_question(), false);
        // Counts the jobs themselves and not the rows, so a declined video cannot hide behind a
        // list that was not refreshed.
        QCOMPARE(app.jobs.list().size(), std::size_t(1));
        app._start_download();
        answer_question(open_question(), true);
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 2);
        QCOMPARE(app.notice_title->text(), QStringLiteral("已加入下载"));
    }

    // Running downloads stay in sight on every tab, marked by platform; 全部任务 shows everything.
    void running_jobs_of_other_platforms_stay_in_the_list() {
        // The file has to be in place before the window is built for the old jobs to be listed.
        // Their creation times, 2.0 and 1.0, put them below the new download and fix their order.
        write_file(paths().history_file,
                   Json::array({stored_record(std::string(32, 'b'), "bilibili", "done", 2.0),
                                stored_record(std::string(32, 'c'), "youtube", "paused", 1.0)})
                       .dump());
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        app._start_download();
        const std::string running = app.job_rows.front().first;
        QTRY_COMPARE_WITH_TIMEOUT(row(app.jobs_tree, 0)[1], QStringLiteral("下载中"), 20000);

        app.switch_platform("bilibili");
        // The two rows are the running YouTube download and the tab's own finished job. The paused
        // YouTube job is left out, since only running jobs cross over to other tabs.
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 2);
        QCOMPARE(row(app.jobs_tree, 0)[0], QStringLiteral("YouTube · 示例视频：官方 MV (4K Remaster)"));
        QCOMPARE(app.job_rows.front().first, running);
        QCOMPARE(row(app.jobs_tree, 1)[0], QStringLiteral("bilibili 的旧任务"));  // its own: unmarked

        app.all_jobs_toggle->click();
        QCOMPARE(app.jobs_heading->text(), QStringLiteral("下载任务  /  全部任务"));
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 3);
        QCOMPARE(row(app.jobs_tree, 1)[0], QStringLiteral("B站 · bilibili 的旧任务"));
        QCOMPARE(row(app.jobs_tree, 2)[0], QStringLiteral("YouTube · youtube 的旧任务"));
        app.switch_platform("douyin");  // the view stays through tab switches
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 3);

        app.all_jobs_toggle->click();
        QCOMPARE(app.jobs_heading->text(), QStringLiteral("下载任务  /  当前列表"));
        // This tab has no jobs of its own, so the one row left is the running download, and that
        // is enough to keep the empty-list text hidden.
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 1);
        QVERIFY(app.jobs_empty->isHidden());
    }

    void an_empty_list_says_what_will_appear() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 0);
        QVERIFY(app.jobs_empty->isVisible());
        QVERIFY(app.jobs_empty->text().startsWith(QStringLiteral("还没有下载任务。")));

        QVERIFY(fixture.parse_sample("youtube"));
        app._start_download();
        QVERIFY(app.jobs_empty->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(row(app.jobs_tree, 0)[1], QStringLiteral("已完成"), 20000);
        // The wait for the finished state matters: while still running, the job would be listed on
        // this tab too.
        app.switch_platform("bilibili");  // a finished job of another platform is not listed here
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 0);
        QVERIFY(app.jobs_empty->isVisible());
        QVERIFY(app.jobs_empty->text().contains(QStringLiteral("全部任务")));
    }

    // What the progress column shows: the share of the current step in bytes, the step named.
    void the_progress_column_shows_the_step_in_bytes() {
        // The percent is the exact figure, while the text is a whole number: 1310720 of 10485760
        // bytes gives 12.5 but reads "12 %".
        struct Case {
            const char* record;
            const char* text;
            double percent;
        };
        // Known sizes win over the job's overall progress: 750 of 1000 gives 75 although progress
        // says 41. Without sizes the stored progress is used, except that a starting mark of 1
        // counts as 0. Merging and tidying show a full bar, a finished job is 100 even with 10 of
        // 20 bytes recorded, and 9000 of 1000 is capped at 100.
        const Case cases[] = {
            // 30.3 of 50.4 MB of the video stream, while the whole job stands at 41 %.
            {R"({"state": "running", "phase": "下载视频", "progress": 41, "downloaded": 31771852, "total": 52848230})",
             "视频 60 %", 31771852.0 / 52848230 * 100},
            {R"({"state": "running", "phase": "下载音频", "progress": 70, "downloaded": 1000, "total": 4000})",
             "音频 25 %", 25},
            {R"({"state": "running", "phase": "下载中", "progress": 11.75, "downloaded": 1310720, "total": 10485760})",
             "下载 12 %", 12.5},
            {R"({"state": "running", "phase": "合并音视频", "progress": 92})", "合并中", 100},
            {R"({"state": "running", "phase": "整理文件", "progress": 98})", "整理中", 100},
            {R"({"state": "running", "phase": "准备下载", "progress": 1})", "0 %", 0},
            {R"({"state": "running", "phase": "正在暂停", "progress": 41, "downloaded": 500, "total": 1000})",
             "50 %", 50},
            // Nothing fetched: the marks a run sets when it starts are no progress.
            {R"({"state": "error", "phase": "下载失败", "progress": 2, "downloaded": 0, "total": 0})", "0 %",
             0},
            {R"({"state": "error", "phase": "下载失败", "progress": 1})", "0 %", 0},
            {R"({"state": "paused", "phase": "已暂停", "progress": 41, "downloaded": 750, "total": 1000})",
             "75 %", 75},
            // A record of an older version, without sizes.
            {R"({"state": "error", "phase": "已中断", "progress": 26})", "26 %", 26},
            {R"({"state": "done", "progress": 100, "downloaded": 10, "total": 20})", "100 %", 100},
            {R"({"state": "running", "phase": "下载视频", "downloaded": 9000, "total": 1000})", "视频 100 %",
             100},
        };
        for (const Case& c : cases) {
            const ui::RowProgress shown = ui::job_row_progress(*job_from_json(Json::parse(c.record)));
            QCOMPARE(shown.text, std::string(c.text));
            // The share is a floating-point division, so it is compared within a tiny tolerance.
            QVERIFY2(std::abs(shown.percent - c.percent) < 1e-9, c.record);
        }
        // The detail line of a paused job names the same figure.
        const JobRecord paused = *job_from_json(Json::parse(cases[9].record));
        // The record is picked by position: index 9 is the paused case with 750 of 1000 bytes.
        // Adding a case above it means adjusting the index.
        QVERIFY(ui::job_detail(paused).text.starts_with("已暂停在 75 %"));
    }

    void an_expired_parse_cannot_be_queued() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        // Swaps in a token that does not belong to this parse while the card and its choices stay
        // intact, so the refusal can only come at the moment of queuing.
        app.parsed->token = "0123456789abcdef0123456789abcdef";
        app._start_download();
        QCOMPARE(app.notice_title->text(), QStringLiteral("操作失败"));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("解析结果已失效，请重新解析。"));
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 0);
    }
};
ORVANTA_UI_TEST(JobList);

}  // namespace orvanta::testing

#include "job_list_test.moc"
