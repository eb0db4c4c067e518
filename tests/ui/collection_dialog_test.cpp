// The collection dialog: a playlist link opens the list instead of a parse, unavailable entries are
// greyed out and never queued, a range picks entries, and the chosen ones become waiting jobs named by
// their index; a watch link that also names a list asks which is meant.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "support/test_env.hpp"
#include "ui_test.hpp"
#include "util/text.hpp"

namespace orvanta::testing {

namespace {

// Used twice: alone in the URL field, and as the first line of a batch. The watch link in the
// second test carries the same list id.
const char* const PLAYLIST = "https://www.youtube.com/playlist?list=PLbZ3s7QfXk2Jm9Yp0aVw4TqE1rN8cHdLu";

// Finds the dialog by its named tree child and gives null when there is none, so tests can poll it
// both for the dialog's appearance and for its disappearance. The visibility check matters for the
// latter: a closed dialog that is not yet deleted is still among the top-level widgets.
QDialog* collection_dialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog && dialog->isVisible() && dialog->findChild<QTreeWidget*>("collection_tree"))
            return dialog;
    return nullptr;
}

}  // namespace

class CollectionDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void a_playlist_is_listed_picked_by_range_and_queued_numbered() {
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        app.switch_platform("youtube");
        app.url_entry->setText(PLAYLIST);
        app._parse();
        QDialog* dialog = nullptr;
        // The condition assigns the outer pointer as it polls, so the dialog it finds is still at
        // hand after the wait.
        QVERIFY(QTest::qWaitFor([&] { return (dialog = collection_dialog()) != nullptr; }, 5000));
        auto* tree = dialog->findChild<QTreeWidget*>("collection_tree");
        auto* status = dialog->findChild<QLabel*>("collection_status");
        // Rows, title and selection are checked without waiting further on, so they depend on this
        // wait for the finished listing.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("已读取全部 5 个"), 20000);
        QCOMPARE(dialog->findChild<QLabel*>("collection_title")->text(), QStringLiteral("示例播放列表"));
        QCOMPARE(tree->topLevelItemCount(), 5);
        // The private entry is shown, greyed out with its reason, and cannot be ticked.
        QTreeWidgetItem* hidden = tree->topLevelItem(2);
        QCOMPARE(hidden->text(3), QStringLiteral("私享视频"));
        QVERIFY(!(hidden->flags() & Qt::ItemIsUserCheckable));
        auto* selection = dialog->findChild<QLabel*>("collection_selection");
        // Only the count is compared here; a total duration follows it, as the full text checked
        // after the "1,4" range shows.
        QVERIFY(selection->text().startsWith(QStringLiteral("已选 3 个")));

        auto* range = dialog->findChild<QLineEdit*>("collection_range");
        range->setText("2-3");  // 3 is private: only 2 is ticked
        // Return applies the range, and the new range replaces the earlier ticks instead of adding
        // to them: three ticked entries become one here, and "1,4" later gives two, not three.
        QTest::keyClick(range, Qt::Key_Return);
        QVERIFY(selection->text().startsWith(QStringLiteral("已选 1 个")));
        // There are only five entries, so 9 is out of range.
        range->setText("9");
        QTest::keyClick(range, Qt::Key_Return);
        QVERIFY(status->text().contains("9"));  // the range error names the bad part
        // Ranges count from 1, so this picks tree rows 0 and 3.
        range->setText("1,4");
        QTest::keyClick(range, Qt::Key_Return);
        QCOMPARE(selection->text(), QStringLiteral("已选 2 个，共 2:06:37"));

        dialog->findChild<QComboBox*>("collection_quality")->setCurrentIndex(2);  // 最高 720P
        dialog->findChild<QPushButton*>("collection_queue")->click();
        // The dialog goes away by itself once the jobs are queued; the notice and the job list are
        // read only after that.
        QTRY_VERIFY_WITH_TIMEOUT(!collection_dialog(), 10000);
        QCOMPARE(app.notice_title->text(), QStringLiteral("已加入下载"));
        QVERIFY(app.notice_detail->text().contains(QStringLiteral("已加入 2 个下载任务")));
        const std::vector<JobRecord> jobs = app.jobs.list();
        QCOMPARE(jobs.size(), std::size_t(2));
        QCOMPARE(jobs[0].title, std::string("001 示例视频：官方 MV (4K Remaster)"));
        // The number is the entry's place in the playlist, not in the selection: the second chosen
        // entry is 004, not 002.
        QCOMPARE(jobs[1].title, std::string("004 Live at the Example Hall (full concert)"));
        QCOMPARE(jobs[1].download_dir, jobs[0].download_dir);
        // The rule until the entry's turn comes, then the stream it chose.
        QVERIFY(jobs[0].quality == "最高 720P" || jobs[0].quality == "720p");
        // Both jobs share one folder, named after the list's title.
        QVERIFY(text::ends_with(jobs[0].download_dir, "示例播放列表"));
        app.jobs.shutdown();
    }

    void a_watch_link_with_a_list_asks_which_is_meant() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        app.switch_platform("youtube");
        // Names a video through v= and a list through list=, which is what raises the question.
        app.url_entry->setText(
            "https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PLbZ3s7QfXk2Jm9Yp0aVw4TqE1rN8cHdLu");
        app._parse();
        QDialog* question = open_question();
        QVERIFY(question);
        QVERIFY(question_text(question).contains(QStringLiteral("这个链接同时指向一个列表")));
        answer_question(question, false);  // 只下载这一个
        // The parse runs on after the answer, so its result can be read only once busy has
        // cleared.
        QVERIFY(QTest::qWaitFor([&] { return !app.busy; }, 30000));
        QVERIFY(app.parsed);
        QVERIFY(app.list_button->isVisible());
        // Declining the list must not open it, but the button beside the parsed video still offers
        // it, and the click below takes up that offer.
        QVERIFY(!collection_dialog());
        app.list_button->click();
        QVERIFY(QTest::qWaitFor([&] { return collection_dialog() != nullptr; }, 5000));
    }

    void a_list_link_in_a_batch_opens_its_list_and_the_rest_is_parsed() {
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        app.switch_platform("youtube");
        app._batch_dialog();
        QDialog* batch = nullptr;
        // Picks the batch window by its own tree name, so a collection dialog would not be
        // mistaken for it.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget);
                dialog && dialog->findChild<QTreeWidget*>("batch_tree"))
                batch = dialog;
        QVERIFY(batch);
        batch->findChild<QPlainTextEdit*>("batch_input")
            ->setPlainText(QString(PLAYLIST) + "\nhttps://www.youtube.com/watch?v=dQw4w9WgXcQ");
        for (QPushButton* button : batch->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("开始批量解析")) button->click();
        auto* status = batch->findChild<QLabel*>("batch_status");
        // Read straight after the click, without a wait: the two lines are already sorted into one
        // video to parse and one list to open.
        QCOMPARE(status->text(), QStringLiteral("准备解析 1 个视频，已打开 1 个列表"));
        QCOMPARE(batch->findChild<QTreeWidget*>("batch_tree")->topLevelItem(0)->text(2),
                 QStringLiteral("已打开列表"));
        QVERIFY(QTest::qWaitFor([&] { return collection_dialog() != nullptr; }, 5000));
        // The list link counts neither as a success nor as a failure; only the watch link is in
        // the totals.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("解析完成：成功 1，失败 0"), 60000);
    }
};
ORVANTA_UI_TEST(CollectionDialogTest);

}  // namespace orvanta::testing

#include "collection_dialog_test.moc"
