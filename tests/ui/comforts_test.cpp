// The window's everyday comforts: pause all and resume all over every platform's jobs, the clipboard
// watch that parses a copied link once and never downloads by itself, and the close box's question
// while jobs run.
#include <QCheckBox>
#include <QDialog>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "support/test_env.hpp"
#include "ui_test.hpp"

namespace orvanta::testing {

namespace {

int jobs_in(ui::NativeApplication& app, JobState state) {
    int count = 0;
    for (const JobRecord& job : app.jobs.list()) count += job.state == state;
    return count;
}

// One YouTube download that runs until it is stopped.
void start_youtube_job(ui::NativeApplication& app) {
    app.switch_platform("youtube");
    app._parsed_ready("youtube", published(app, "youtube", sample_description()));
    app._start_download();
    QTRY_COMPARE_WITH_TIMEOUT(jobs_in(app, JobState::running), 1, 5000);
}

}  // namespace

class ComfortsTest : public QObject {
    Q_OBJECT

  private slots:
    void pause_all_and_resume_all_take_every_platform() {
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        start_youtube_job(app);
        // Shown on another platform's tab, the buttons still reach it.
        app.switch_platform("bilibili");
        app._pause_all();
        QTRY_COMPARE_WITH_TIMEOUT(jobs_in(app, JobState::paused), 1, 10000);
        QCOMPARE(app.notice_title->text(), QStringLiteral("已全部暂停"));
        app._pause_all();
        QCOMPARE(app.notice_title->text(), QStringLiteral("没有可暂停的任务"));
        app._resume_all();
        QCOMPARE(app.notice_title->text(), QStringLiteral("已全部继续"));
        QTRY_COMPARE_WITH_TIMEOUT(jobs_in(app, JobState::running), 1, 10000);
    }

    void the_clipboard_watch_parses_a_copied_link_once_and_only_while_on() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QClipboard* clipboard = QGuiApplication::clipboard();
        QVERIFY(!app.clipboard_switch->isChecked());  // off until turned on
        clipboard->setText(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
        QCoreApplication::processEvents();
        QVERIFY(app.url_entry->text().isEmpty());

        app.clipboard_switch->setChecked(true);
        QVERIFY(app.settings.watch_clipboard());
        // A share text copied in another program: its link lands on its platform's tab and is parsed.
        clipboard->setText(QStringLiteral("7.43 复制打开抖音，看看 https://v.douyin.com/iRNBho6u/ 好看"));
        QTRY_COMPARE_WITH_TIMEOUT(app.url_entry->text(), QStringLiteral("https://v.douyin.com/iRNBho6u/"), 5000);
        QCOMPARE(app.platform, std::string("douyin"));
        QTRY_VERIFY_WITH_TIMEOUT(!app.busy, 20000);
        QVERIFY(app.jobs.list().empty());  // nothing is downloaded without a click

        // The same video again is not offered a second time.
        app.url_entry->clear();
        clipboard->setText(QStringLiteral("https://v.douyin.com/iRNBho6u/"));
        QCoreApplication::processEvents();
        QVERIFY(app.url_entry->text().isEmpty());

        app.clipboard_switch->setChecked(false);
        QVERIFY(!app.settings.watch_clipboard());
        clipboard->setText(QStringLiteral("https://www.bilibili.com/video/BV1xx411c7mD"));
        QCoreApplication::processEvents();
        QVERIFY(app.url_entry->text().isEmpty());
    }

    // With jobs running, the close box asks once; the answer is remembered, and "暂停并退出" ends the
    // program with the jobs paused, as closing did before.
    void closing_with_jobs_running_asks_and_remembers() {
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        start_youtube_job(app);
        app._ask_close();
        QVERIFY(app.close_question);
        auto* quit = app.close_question->findChild<QPushButton*>("close_quit");
        QVERIFY(quit);
        quit->click();
        QCOMPARE(app.settings.close_action(), std::string("quit"));
        QVERIFY(!app.alive());
        QCOMPARE(jobs_in(app, JobState::paused), 1);
    }
};
ORVANTA_UI_TEST(ComfortsTest);

}  // namespace orvanta::testing

#include "comforts_test.moc"
