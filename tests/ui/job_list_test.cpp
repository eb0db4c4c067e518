// Queuing downloads from the result card and the job list: rows, refresh, selection and actions.
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>

#include "config/paths.hpp"
#include "support/test_env.hpp"
#include "ui_test.hpp"

namespace orvanta::testing {

namespace {

QStringList row(const QTreeWidget* tree, int index) {
    QStringList cells;
    const QTreeWidgetItem* item = tree->topLevelItem(index);
    for (int column = 0; column < tree->columnCount(); ++column) cells << item->text(column);
    return cells;
}

Json stored_job(const std::string& id) {
    const Json history = Json::parse(read_file(paths().history_file));
    for (const Json& job : history)
        if (json::text_of(job, "id") == id) return job;
    return Json();
}

}  // namespace

class JobList : public QObject {
    Q_OBJECT

  private slots:
    void queued_download_shows_progress() {
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        app.container_combo->setCurrentIndex(1);
        app._start_download();
        QCOMPARE(app.notice_title->text(), QStringLiteral("已加入下载"));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("任务已进入下载列表。"));
        QVERIFY(app.result->isVisible());  // the same video can be queued again
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 1);
        const QStringList first = row(app.jobs_tree, 0);
        QCOMPARE(first[0], QStringLiteral("示例视频：官方 MV (4K Remaster)"));
        QCOMPARE(first[3], QStringLiteral("—"));
        QCOMPARE(first[4], QString::fromStdString(json::text_of(app.video_items[0], "quality")));

        // The periodic refresh picks up the running download.
        QTRY_COMPARE_WITH_TIMEOUT(
            row(app.jobs_tree, 0).mid(1, 3),
            (QStringList{QStringLiteral("下载中"), QStringLiteral("12%"), QStringLiteral("1.5 MB/s")}),
            20000);
        const Json job = stored_job(app.job_rows.front().first);
        QCOMPARE(json::text_of(job, "container"), std::string("mkv"));
        QCOMPARE(json::text_of(job, "videoKey"), json::text_of(app.video_items[0], "key"));
        QCOMPARE(
            json::text_of(job, "audioKey"),
            json::text_of(app.audio_items[static_cast<std::size_t>(app.audio_combo->currentIndex())], "key"));
    }

    void a_video_with_audio_queues_without_an_audio_track() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        for (std::size_t i = 0; i < app.video_items.size(); ++i)
            if (app.video_items[i]["hasAudio"] == true) app.video_combo->setCurrentIndex(static_cast<int>(i));
        app._sync_audio();
        app._start_download();
        QCOMPARE(app.job_rows.size(), std::size_t(1));
        const Json job = stored_job(app.job_rows.front().first);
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
        app._start_download();
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 2);
        app.jobs_tree->topLevelItem(1)->setSelected(true);
        const QString chosen = app.jobs_tree->topLevelItem(1)->data(0, Qt::UserRole).toString();
        app._refresh_jobs(false);
        QCOMPARE(app.jobs_tree->selectedItems().size(), 1);
        QCOMPARE(app.jobs_tree->selectedItems().front()->data(0, Qt::UserRole).toString(), chosen);

        app._job_action("pause");
        QTRY_COMPARE_WITH_TIMEOUT(app.jobs_tree->selectedItems().front()->text(1), QStringLiteral("已暂停"),
                                  20000);
        app._job_action("delete");
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 1);
        QVERIFY(app.jobs_tree->selectedItems().isEmpty());
        app._job_action("resume");
        QCOMPARE(app.notice_title->text(), QStringLiteral("请选择下载任务"));
    }

    void an_expired_parse_cannot_be_queued() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        app.parsed["token"] = "0123456789abcdef0123456789abcdef";
        app._start_download();
        QCOMPARE(app.notice_title->text(), QStringLiteral("操作失败"));
        QCOMPARE(app.notice_detail->text(), QStringLiteral("解析结果已失效，请重新解析。"));
        QCOMPARE(app.jobs_tree->topLevelItemCount(), 0);
    }
};
ORVANTA_UI_TEST(JobList);

}  // namespace orvanta::testing

#include "job_list_test.moc"
