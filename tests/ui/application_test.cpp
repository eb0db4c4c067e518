// The application object: the task runner, closing, health display, modal windows, the download
// folder, the manual update check, and the rendered window.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>

#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "ui/elided_label.hpp"
#include "ui/widgets.hpp"
#include "ui_test.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta::testing {

namespace {

// Runs `answer` on the next modal window that opens (a message box or a file dialog).
void on_next_modal(std::function<void(QWidget*)> answer) {
    // A modal window usually blocks its opener in an event loop of its own, where this timer still
    // fires, so the answer has to be arranged before the window is opened. The timer goes away
    // only after it has found a modal window, and the answers refer to locals of the calling test,
    // so each call must be followed by a window that opens.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start(20);
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The tests that need a window build their
// own WindowFixture and then drive the application object directly, through its methods and
// widgets. Q_OBJECT in a source file is why the .moc file is included at the end.
class Application : public QObject {
    Q_OBJECT

  private slots:
    // The handler notes the thread it runs on, and that must be the one running this test, since
    // widgets may only be touched there.
    void task_results_reach_the_ui_thread() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QThread* ui_thread = QThread::currentThread();
        QThread* seen = nullptr;
        Json received;
        app._async([] { return Json("done"); },
                   [&](const Json& value) {
                       seen = QThread::currentThread();
                       received = value;
                   });
        // qWaitFor keeps the event loop running while it waits; a plain sleep would block the very
        // thread the handler is due on.
        QVERIFY(QTest::qWaitFor([&] { return !received.is_null(); }, 20000));
        QCOMPARE(seen, ui_thread);

        // A failure without its own handler becomes the error notice and ends the busy state.
        app._set_busy(true);
        // The return type is spelled out because a body that only throws would be deduced as void.
        app._async([]() -> Json { throw AppError("网络连接失败。"); });
        QTRY_COMPARE_WITH_TIMEOUT(app.notice_title->text(), QStringLiteral("操作失败"), 20000);
        QCOMPARE(app.notice_detail->text(), QStringLiteral("网络连接失败。"));
        QVERIFY(!app.busy);
        // The log entry names the error type as well, while the notice shows the message alone.
        QVERIFY(text::contains(read_file(paths().log_file), "操作失败：AppError: 网络连接失败。"));
    }

    // Two pieces of work are under way when the window closes: a parse whose fake yt-dlp is told
    // to hang, and a task that ends about 300 ms later. Neither may report back, and a second
    // close() must do no harm.
    void close_is_final_and_late_results_are_dropped() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        configure_fake_ytdlp(
            Json::object({{"dump", sample("ytdlp-dump-youtube.json").string()}, {"hang", 1}}));
        app.switch_platform("youtube");
        app.url_entry->setText("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
        app._parse();
        // The flag is atomic because the task may set it on another thread; "handled" can be a
        // plain bool, as handlers run on this one.
        std::atomic<bool> finished{false};
        bool handled = false;
        app._async(
            [&finished] {
                QThread::msleep(300);
                finished = true;
                return Json(1);
            },
            [&handled](const Json&) { handled = true; });

        // A QPointer becomes null when its widget is destroyed, so it can tell destroyed from
        // merely hidden.
        QPointer<QWidget> window = app.root;
        app.close();
        app.close();
        QVERIFY(!app.alive());
        // deleteLater() only posts an event, which ordinary event processing may leave for later,
        // so pending deletions are carried out here at once.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
        QVERIFY(QTest::qWaitFor([&] { return finished.load(); }, 20000));
        // The task has ended by now. Another 100 ms of event loop gives its result the chance to
        // arrive, so that an unset flag means dropped and not just late.
        QTest::qWait(100);
        QVERIFY(!handled);
        QVERIFY(!app.parsed);
        QCOMPARE(app.run(), 0);  // the window is gone: nothing left to run
    }

    void closing_pauses_running_downloads() {
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        app._start_download();
        // Closing must meet a download that is really running, so the test waits for the job's
        // state column first.
        QTRY_COMPARE_WITH_TIMEOUT(app.jobs_tree->topLevelItem(0)->text(1), QStringLiteral("下载中"), 20000);
        app.close();
        // Workers may still be busy after close() returns, so the history file is read only when
        // they are done.
        QVERIFY(app.jobs.wait_for_workers(std::chrono::seconds(20)));
        const Json history = Json::parse(read_file(paths().history_file));
        QCOMPARE(json::text_of(history[0], "state"), std::string("paused"));
    }

    void health_block_shows_the_check() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        // The window's own check answers first, so that it cannot overwrite the records given below.
        QTRY_COMPARE_WITH_TIMEOUT(app.health_title->text(), QStringLiteral("下载组件已就绪"), 20000);
        // A record without any tool details gets the general title and the general advice.
        app._health_ready(from_json<HealthRecord>(Json::object({{"ok", false}})));
        QCOMPARE(app.health_title->text(), QStringLiteral("下载组件异常"));
        QCOMPARE(app.health_detail->text(), QStringLiteral("请重新解压完整安装包"));
        QVERIFY(app.health_dot->styleSheet().contains("#ff6f83"));
        // A downloader too old for our options: which tool, and what to do, in two short lines.
        const std::string too_old =
            "yt-dlp 2023.03.04 版本过旧，不支持本程序使用的参数 --js-runtimes，请更新到新版本。";
        // FFmpeg and node are fine here, so the title can name yt-dlp alone. The message is
        // spliced into the middle of a JSON string and must therefore hold no quotes or
        // backslashes.
        app._health_ready(from_json<HealthRecord>(
            Json::parse(R"({"ok": false, "tools": {"ffmpeg": {"ok": true, "version": "6"},
            "ytDlp": {"ok": false, "version": "2023.03.04", "error": ")" +
                        too_old + R"("}, "node": {"ok": true, "version": "v22"}}})")));
        QCOMPARE(app.health_title->text(), QStringLiteral("yt-dlp 版本过旧"));
        QCOMPARE(app.health_detail->text(), QStringLiteral("请点击“更新下载组件”"));
        QWidget* block = app.root->findChild<QWidget*>("health");
#ifndef _WIN32  // Wine's test prefix has no CJK fonts: Qt measures with a wider stand-in there
        // The cast relies on health_detail having been created as an ElidedLabel; elided() tells
        // whether the text had to be shortened to fit.
        QVERIFY(!static_cast<ui::ElidedLabel*>(app.health_detail)->elided());
#endif

        // A click shows the whole report, which copies as it stands.
        QTest::mouseClick(block, Qt::LeftButton, {}, QPoint(20, 10));
        // The click returns while the dialog is still open, so the test can look for it straight
        // away and needs no on_next_modal().
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        const QString report = dialog->findChild<QPlainTextEdit*>("health_report")->toPlainText();
        QVERIFY(report.contains(QString::fromStdString("  说明：" + too_old)));
        QVERIFY(report.contains(QStringLiteral("FFmpeg：就绪")));
        // Emptied first, so that the comparison below proves the button copied the report and not
        // that an older text was still there.
        QGuiApplication::clipboard()->clear();
        dialog->findChild<QPushButton*>("copy_report")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), report);
        // With this variable set, the window and the report are also saved as pictures; the short
        // wait lets the dialog finish painting.
        const QString keep = qEnvironmentVariable("ORVANTA_UI_PREVIEW_DIR");
        if (!keep.isEmpty()) {
            QTest::qWait(200);
            app.root->grab().save(keep + "/health-block.png");
            dialog->grab().save(keep + "/health-report.png");
        }
        dialog->close();

        // A good record after a bad one must bring back both the title and the colour of the dot.
        app._health_ready(from_json<HealthRecord>(Json::object({{"ok", true}})));
        QCOMPARE(app.health_title->text(), QStringLiteral("下载组件已就绪"));
        QVERIFY(app.health_dot->styleSheet().contains("#58d39b"));
    }

    void modal_windows_are_centred_and_close_on_escape() {
        const QRect owner(100, 50, 1240, 780);
        // Centred over its owner: x is 100 + (1240 - 980) / 2 = 230 and y is 50 + (780 - 680) / 2
        // = 100.
        QCOMPARE(ui::modal_origin(owner, 980, 680), QPoint(230, 100));
        // The owner is smaller than the window. Plain centring would give (60, 10), outside the
        // owner, so the origin stops at the owner's top left corner.
        QCOMPARE(ui::modal_origin(QRect(100, 50, 900, 600), 980, 680), QPoint(100, 50));
        // A capital X separates the numbers too. The texts below lack a number or hold something
        // other than plain digits, and they must be refused as a whole instead of being read up to
        // the first bad character.
        QCOMPARE(ui::parse_window_size("570X500"), std::make_pair(570, 500));
        for (const char* bad : {"", "570", "x500", "570x", "57ax500", "-5x10", "1.5x2"})
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ui::parse_window_size(bad));

        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        const auto [window, body] = app._modal(QStringLiteral("批量解析"), "980x680");
        QPointer<QDialog> dialog = window;
        QCOMPARE(window->windowTitle(), QStringLiteral("批量解析"));
        QCOMPARE(window->size(), QSize(980, 680));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->windowModality(), Qt::ApplicationModal);
        QCOMPARE(window->parentWidget(), app.root.data());
        QVERIFY(window->isVisible());
        // The body is inset by 18 pixels on each side, which leaves 944 by 644 of the 980 by 680.
        QCOMPARE(body->geometry(), QRect(18, 18, 980 - 36, 680 - 36));
        // Escape must destroy the window, not just hide it; the pending deletion is carried out
        // before the pointer is checked.
        QTest::keyClick(window, Qt::Key_Escape);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog.isNull());
    }

    void chosen_folder_is_saved_even_before_it_exists() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        const std::filesystem::path base = make_temp_dir("pick");
        const std::filesystem::path chosen = base / text::to_path("新的目录");
        const QString wanted = QString::fromStdString(text::from_path(chosen));

        // The real picker accepts a typed name that does not exist yet.
        on_next_modal([&](QWidget* modal) {
            // Any other modal window is closed, so that the blocked call returns and the
            // comparison below fails instead of hanging.
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) return modal->close();
            // "fileNameEdit" is the object name inside Qt's own file dialog; a native dialog of
            // the system has no such child.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QStringLiteral("新的目录"));
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
            return true;
        });
        // The call returns only once the dialog is answered by the timer set above. Qt writes
        // paths with forward slashes, hence the conversion before comparing.
        QCOMPARE(QDir::toNativeSeparators(ui::pick_folder(app.root, QStringLiteral("选择下载目录"),
                                                          QString::fromStdString(text::from_path(base)))),
                 wanted);

        // Read before the choice changes it, since the picker has to start in the folder used
        // until now.
        const std::string first_folder = text::from_path(app.settings.download_dir("bilibili"));
        QString asked_title, asked_start;
        app.folder_picker = [&](const QString& caption, const QString& start) {
            asked_title = caption;
            asked_start = start;
            return wanted;
        };
        app._choose_folder();
        QCOMPARE(asked_title, QStringLiteral("选择下载目录"));
        QCOMPARE(asked_start.toStdString(), first_folder);
        QCOMPARE(app.path_label->text(), wanted);
        QCOMPARE(app.notice_title->text(), QStringLiteral("下载目录已保存"));
        // The label shows only the text, so the stored setting is compared as well.
        QCOMPARE(app.settings.download_dir("bilibili"), chosen);

        // A cancelled picker changes nothing; a refused folder keeps the old one.
        app.folder_picker = [](const QString&, const QString&) { return QString(); };
        app._choose_folder();
        QCOMPARE(app.path_label->text(), wanted);
        app.folder_picker = [](const QString&, const QString&) { return QStringLiteral("relative/folder"); };
        app._choose_folder();
        QCOMPARE(app.notice_title->text(), QStringLiteral("操作失败"));
        QCOMPARE(app.path_label->text(), wanted);
    }

    void manual_update_check_reports_the_result() {
        WindowFixture fixture;
        ui::NativeApplication& app = fixture.app();
        QString shown;
        // Closing the message box is part of the check's course, so the text is kept in a variable
        // that outlives the box.
        on_next_modal([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) shown = box->text();
            modal->close();
        });
        app.update_button->click();
        // The click returns before the check has finished, so the busy text and the disabled
        // button can be seen before the event loop runs again.
        QCOMPARE(app.update_button->text(), QStringLiteral("正在检查…"));
        QVERIFY(!app.update_button->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 20000));
        QCOMPARE(shown, QStringLiteral("当前已是最新版本：v3.2.1"));
        // The button is waited for separately, because the text is noted before the box has even
        // been closed.
        QVERIFY(QTest::qWaitFor([&] { return app.update_button->isEnabled(); }, 20000));
        QCOMPARE(app.update_button->text(), QStringLiteral("检查更新"));

        // 9.0.0 is newer than the 3.2.1 reported above, so this time the update window opens in
        // place of the message box.
        fixture.serve_manifest("9.0.0");
        app._check_updates(false);
        QVERIFY(QTest::qWaitFor([&] { return !app.update_window.isNull(); }, 20000));
        QVERIFY(app.update_window->isVisible());
    }

    void start_up_failure_is_logged_and_shown() {
        // The window cannot start without the first platform's download folder.
        const std::filesystem::path blocker = make_temp_dir("blocked") / "file";
        // A plain file stands where a parent folder is needed, so "sub" cannot be created below
        // it, not even by root, whom permissions would not stop.
        write_file(blocker, "not a folder");
        // The settings must be on disk before the application object is constructed, as the
        // constructor is what has to fail.
        SettingsStore(paths().settings_file)
            .save(Json::object({{"downloads", {{"bilibili", text::from_path(blocker / "sub")}}}}));
        install_fake_tools();
        std::string message;
        try {
            ui::NativeApplication app;
        } catch (const std::exception& error) {
            // If the constructor does not throw, the message stays empty and the check after the
            // catch block fails the test.
            message = error.what();
            QString shown, caption;
            on_next_modal([&](QWidget* modal) {
                if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    shown = box->text();
                    caption = box->windowTitle();
                }
                modal->close();
            });
            // Blocks until its message box is closed, which the answer set up just before takes
            // care of.
            ui::show_startup_error(error);
            QCOMPARE(caption, QStringLiteral("Orvanta"));
            QCOMPARE(shown.toStdString(),
                     "软件启动失败：\n\n" + message + "\n\n错误记录：" + text::from_path(paths().log_file));
        }
        QVERIFY(!message.empty());
        const std::string log = read_file(paths().log_file);
        QVERIFY(text::contains(log, std::string("STARTUP ERROR") + text::LINE_BREAK));
        // The log holds the platform's line breaks, so a message of several lines must be
        // converted before it is searched for.
        QVERIFY(text::contains(log, text::platform_line_breaks(message)));
    }

    void a_window_without_display_ends_with_a_log_entry() {
#ifdef _WIN32
        QSKIP("not on Windows: a missing X display is how the window fails to start here");
#endif
        // The child process gets data folders of its own, so the log read below can only be its
        // own and not this process's.
        const std::filesystem::path data = make_temp_dir("no-display");
        // Qt is held to the xcb plugin while both display variables are removed, so it finds no
        // display to connect to.
        const CommandResult result = run_command(
            "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb LOCALAPPDATA=" +
            shell_quote((data / "local").string()) + " HOME=" + shell_quote((data / "home").string()) + " " +
            shell_quote(ORVANTA_EXE) + " --gui-smoke-test");
        // Status 1 means an orderly end. Qt's own fatal error aborts the process, which a shell
        // reports as 128 + 6 = 134.
        QCOMPARE(result.status, 1);
        QVERIFY(result.out.empty());
        const std::string log = read_file(data / "local" / "Orvanta" / "app.log");
        QVERIFY(text::contains(log, "STARTUP ERROR\n"));
    }

    void window_renders() {
        WindowFixture fixture(hanging_download());
        ui::NativeApplication& app = fixture.app();
        QVERIFY(fixture.parse_sample("youtube"));
        app._start_download();
        // Waits for the progress text, so that the row shows a download in progress when the
        // picture is taken.
        QTRY_COMPARE_WITH_TIMEOUT(app.jobs_tree->topLevelItem(0)->text(2), QStringLiteral("下载 12 %"),
                                  20000);
        QApplication::processEvents();
        QCOMPARE(app.jobs_tree->visualItemRect(app.jobs_tree->topLevelItem(0)).height(), 34);
        // At the initial size the whole window, result card included, fits without scrolling.
        QCOMPARE(app.root->findChild<QScrollArea*>("main_scroll")->verticalScrollBar()->maximum(), 0);
        const QPixmap picture = app.root->grab();
        // A pixmap's size counts device pixels, so this also requires a display scale of 1, on
        // which the pixel positions below depend.
        QCOMPARE(picture.size(), QSize(1240, 780));
        // The sidebar and the main area carry their own backgrounds.
        const QImage image = picture.toImage();
        // One point lies well inside the sidebar and the other near the top edge of the main area;
        // both are tied to the layout at the initial size.
        QCOMPARE(image.pixelColor(120, 300), QColor("#0c0e12"));
        QCOMPARE(image.pixelColor(250, 5), QColor("#090b0f"));
        const QString keep = qEnvironmentVariable("ORVANTA_UI_PREVIEW");
        // The picture is kept only on request, and then failing to save it fails the test.
        if (!keep.isEmpty()) QVERIFY(picture.save(keep));
    }
};
ORVANTA_UI_TEST(Application);

}  // namespace orvanta::testing

#include "application_test.moc"
