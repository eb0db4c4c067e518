// The downloader brought up to date from the window, the weekly look for a newer one, and the
// YouTube login on its tab (the browser path itself is tested in the core's tests).
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "platform/folders.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "ui_test.hpp"
#include "util/text.hpp"

namespace orvanta::testing {

namespace {

namespace fs = std::filesystem;

// The window's updater checks hashes only: the fake release has no signature of the publisher's.
EngineUpdater hash_checked_updater() {
    EngineUpdateOptions options;
    options.verifier = sandbox() / "no-verifier";
    return EngineUpdater(options);
}

// With ORVANTA_UI_PREVIEW_DIR set, a picture of the widget for a look at it.
void preview(QWidget* widget, const char* name) {
    const QString folder = qEnvironmentVariable("ORVANTA_UI_PREVIEW_DIR");
    if (folder.isEmpty()) return;
    QTest::qWait(200);
    widget->grab().save(folder + "/" + name);
}

QDialog* open_health_report(ui::NativeApplication& app) {
    app._health_report_dialog();
    return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

}  // namespace

class EngineAndLogin : public QObject {
    Q_OBJECT

  private slots:
    // Debian's old yt-dlp beside the program: the health block says so and points to the update,
    // which the report's button carries out; the program's own copy is used from then on.
    void an_old_downloader_is_updated_from_the_health_report() {
        WindowFixture fixture;
        configure_fake_ytdlp(
            Json::object({{"version", "2023.03.04"}, {"help", "Usage: yt-dlp [OPTIONS]\n"}}));
        // The new file is a current fake downloader; it finds its help text where it lands.
        fs::create_directories(paths().engine_root);
        fs::copy_file(sample("ytdlp-help.txt"), paths().engine_root / "ytdlp-help.txt");
        fixture.serve_engine_release("2025.11.12", read_file(ORVANTA_FAKE_TOOL));
        ui::NativeApplication& app = fixture.app();
        app.engine_updater = hash_checked_updater;
        QTRY_COMPARE_WITH_TIMEOUT(app.health_title->text(), QStringLiteral("yt-dlp 版本过旧"), 20000);
        QCOMPARE(app.health_detail->text(), QStringLiteral("请点击“更新下载组件”"));

        QDialog* report = open_health_report(app);
        QVERIFY(report);
        preview(report, "engine-report.png");
        auto* update = report->findChild<QPushButton*>("update_engine");
        QVERIFY(update);
        update->click();
        QTRY_COMPARE_WITH_TIMEOUT(app.notice_title->text(), QStringLiteral("下载组件已更新"), 20000);
        QVERIFY2(app.notice_detail->text().contains(QStringLiteral("yt-dlp 2025.11.12 已安装")),
                 qPrintable(app.notice_detail->text()));
        QTRY_COMPARE_WITH_TIMEOUT(app.health_title->text(), QStringLiteral("下载组件已就绪"), 20000);
        preview(report, "engine-updated.png");
        // The open report follows the new check.
        const QString after = report->findChild<QPlainTextEdit*>("health_report")->toPlainText();
        QVERIFY2(after.contains(QStringLiteral("来源：本程序维护的副本")), qPrintable(after));
        const fs::path own = paths().engine_root / platform::executable_name("yt-dlp");
        QCOMPARE(app.health->downloader->path, text::from_path(own));
        QCOMPARE(app.parser.tools.base_command("youtube").front(), text::from_path(own));
        report->close();
    }

    // Offline: one sentence, and the downloader there was stays.
    void an_update_that_cannot_connect_says_so() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        app.engine_updater = [] {
            EngineUpdateOptions options;
            options.verifier = sandbox() / "no-verifier";
            options.listing_url = "https://api.github.com/repos/yt-dlp/yt-dlp/releases/none";
            options.trusted_hosts = {"api.github.com"};
            return EngineUpdater(options);
        };
        QTRY_COMPARE_WITH_TIMEOUT(app.health_title->text(), QStringLiteral("下载组件已就绪"), 20000);
        app._update_engine();
        QTRY_COMPARE_WITH_TIMEOUT(app.notice_title->text(), QStringLiteral("下载组件更新失败"), 20000);
        QVERIFY(!app.notice_detail->text().isEmpty());
        QVERIFY(!fs::exists(paths().engine_root / platform::executable_name("yt-dlp")));
    }

    // The look at start happens once a week, names a newer version, and can be switched off.
    void a_newer_downloader_is_announced_once_a_week() {
        WindowFixture fixture;
        fixture.serve_engine_release("2026.12.01");
        ui::NativeApplication& app = fixture.app();
        app.engine_updater = hash_checked_updater;
        QTRY_COMPARE_WITH_TIMEOUT(app.health_title->text(), QStringLiteral("下载组件已就绪"), 20000);
        app._check_engine_at_start();
        QTRY_COMPARE_WITH_TIMEOUT(app.notice_title->text(), QStringLiteral("yt-dlp 有新版本 2026.12.01"),
                                  20000);
        QCOMPARE(app.health_detail->text(), QStringLiteral("yt-dlp 2026.12.01 可更新"));
        QVERIFY(hash_checked_updater().last_check().has_value());

        // Asked again within the week: no request.
        app._set_notice("", "等待链接");
        fixture.serve_engine_release("2027.01.01");
        app._check_engine_at_start();
        QTest::qWait(300);
        QCOMPARE(app.notice_title->text(), QStringLiteral("等待链接"));

        QDialog* report = open_health_report(app);
        QVERIFY(report);
        auto* weekly = report->findChild<QCheckBox*>("engine_weekly");
        QVERIFY(weekly && weekly->isChecked());
        weekly->setChecked(false);
        QCOMPARE(app.settings.engine_update_check(), false);
        report->close();
    }

    // The tools' check (a Python start-up or two for the downloader) waits for the window's first
    // paint instead of competing with the window's own start.
    void the_tools_are_checked_after_the_first_paint() {
        WindowFixture fixture;  // the fake tools and hosts; its own window is never made
        ui::NativeApplication app;
        QTest::qWait(300);
        QVERIFY(fake_ytdlp_calls().empty());
        QVERIFY(!app.health);
        app.root->show();
        QTRY_COMPARE_WITH_TIMEOUT(app.health_title->text(), QStringLiteral("下载组件已就绪"), 20000);
        QVERIFY(!fake_ytdlp_calls().empty());
        app.close();
        app.jobs.wait_for_workers(std::chrono::seconds(20));
    }

    // The YouTube tab's login button: an imported cookies.txt logs in, logging out clears it all.
    void youtube_login_from_its_tab() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QVERIFY(!app.youtube_login_button->isVisible());
        app.switch_platform("youtube");
        QVERIFY(app.youtube_login_button->isVisible());
        QCOMPARE(app.youtube_login_button->text(), QStringLiteral("YouTube 登录"));

        const fs::path file = make_temp_dir("export") / "cookies.txt";
        write_file(file,
                   "# Netscape HTTP Cookie File\n"
                   ".youtube.com\tTRUE\t/\tTRUE\t4102444800\tLOGIN_INFO\tvalue-1\n"
                   "#HttpOnly_.google.com\tTRUE\t/\tTRUE\t4102444800\tSID\tvalue-2\n"
                   ".example.org\tTRUE\t/\tFALSE\t4102444800\tother\tvalue-3\n");
        app.file_picker = [file](const QString&) { return QString::fromStdString(text::from_path(file)); };
        app.youtube_login_button->click();
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* status = dialog->findChild<QLabel*>("youtube_login_status");
        QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(QStringLiteral("尚未登录")), 10000);
        dialog->findChild<QPushButton*>("youtube_login_import")->click();
        QTRY_COMPARE_WITH_TIMEOUT(app.youtube_login_button->text(), QStringLiteral("YouTube 已登录"), 10000);
        QVERIFY2(status->text().contains(QStringLiteral("2 个 cookie")), qPrintable(status->text()));
        QCOMPARE(app.notice_title->text(), QStringLiteral("YouTube 登录已导入"));
        preview(app.root, "youtube-tab.png");
        preview(dialog, "youtube-login.png");

        dialog->findChild<QPushButton*>("youtube_login_clear")->click();
        QTRY_COMPARE_WITH_TIMEOUT(app.youtube_login_button->text(), QStringLiteral("YouTube 登录"), 10000);
        QVERIFY(login_cookie_of(app.settings.youtube_auth()).empty());
        dialog->close();
        app.switch_platform("bilibili");
        QVERIFY(!app.youtube_login_button->isVisible());
    }
};

ORVANTA_UI_TEST(EngineAndLogin);

}  // namespace orvanta::testing

#include "engine_and_login_test.moc"
