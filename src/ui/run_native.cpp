// Entry of the window mode and the report of a window that could not start.
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "config/app_log.hpp"
#include "config/identity.hpp"
#include "config/paths.hpp"
#include "jobs/instance_channel.hpp"
#include "jobs/job_access.hpp"
#include "platform/console.hpp"
#include "ui/native_application.hpp"
#include "ui/qt_text.hpp"
#include "ui/translations.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta::ui {

namespace {

QtMessageHandler previous_handler = nullptr;

// Qt ends the process when it cannot reach a display. That is a start-up failure too: log it the
// same way and end with status 1 instead of aborting.
void start_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (previous_handler) previous_handler(type, context, message);
        return;
    }
    append_app_log("STARTUP ERROR\nQtFatal: " + message.toStdString());
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(nullptr);
    std::_Exit(1);
}

// The error with its kind and, for nested errors, the chain of causes, one per line.
void describe(const std::exception& error, std::string& out, int depth = 0) {
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + (depth ? "caused by " : "") +
           error_kind(error) + ": " + text::sanitize(error.what()) + "\n";
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        describe(cause, out, depth + 1);
    } catch (...) {
    }
}

}  // namespace

bool install_qt_translation() {
    // Button texts of Qt's own dialogs (message boxes, the folder picker) in Chinese: from Qt's
    // translations folder, or from "translations" beside the program in the Windows package.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QStringList folders = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    for (const QString& folder : folders) {
        if (translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator))
            return true;
    }
    delete translator;
    return false;
}

void NativeApplication::_bring_to_front() {
    if (!alive() || !root) return;
    if (root->isMinimized()) root->showNormal();
    root->show();
    root->raise();
    root->activateWindow();
}

void NativeApplication::_open_link(const std::string& link) {
    _bring_to_front();
    if (!alive() || !url_entry || text::trim(link).empty()) return;
    url_entry->setText(qtext(link));
    _parse();
}

int run_native(bool smoke_test, bool batch_smoke_test, bool update_smoke_test, const std::string& link) {
    static int argc = 1;
    static char name[] = "Orvanta";
    static char* argv[] = {name, nullptr};
    QApplication::setApplicationName(qtext(APP_ID));
    // The Linux package's desktop entry, orvanta.desktop: the desktop finds the window's launcher and
    // icon by this name (Wayland's application id).
    QApplication::setDesktopFileName(QStringLiteral("orvanta"));
    previous_handler = qInstallMessageHandler(start_message_handler);
    // The toolkit and the application live until the process ends: background threads may still
    // hold on to them when the window has closed.
    new QApplication(argc, argv);
    qInstallMessageHandler(previous_handler);
    // The language was chosen at the start of the program (translations.hpp).
    install_translations();
    auto* app = new NativeApplication(smoke_test, batch_smoke_test, update_smoke_test);
    // A console closed under the process, a log-off or a shutdown: pause the jobs and save the history
    // on the UI thread, as the close box does, before the system ends the process.
    platform::set_console_close_handler([receiver = QPointer<QApplication>(qApp), app] {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        if (!receiver) return;
        QMetaObject::invokeMethod(
            receiver.data(),
            [app, done] {
                app->_close_from_event();
                done->set_value();
            },
            Qt::QueuedConnection);
        // The system allows about five seconds; an event loop that has ended never runs the call.
        finished.wait_for(std::chrono::milliseconds(4000));
        // The system ends the process when this returns: other processes must not find the channel.
        withdraw_instance_endpoint();
    });
    // Other processes of the user reach this window; the calls that touch it run on the UI thread.
    // Like the window, the channel lives until the process ends.
    auto* access = new LocalJobs(app->parser, app->jobs);
    try {
        const QPointer<QApplication> receiver(qApp);
        new InstanceServer(
            {[receiver, app] {
                 if (receiver)
                     QMetaObject::invokeMethod(
                         receiver.data(), [app] { app->_bring_to_front(); }, Qt::QueuedConnection);
             },
             [receiver, app](const std::string& link) {
                 if (receiver)
                     QMetaObject::invokeMethod(
                         receiver.data(), [app, link] { app->_open_link(link); }, Qt::QueuedConnection);
             },
             access});
    } catch (const std::exception& error) {
        // The window works without it; other starts then cannot reach it.
        append_app_log("instance channel: " + std::string(error.what()));
    }
    if (!link.empty())
        QMetaObject::invokeMethod(
            qApp, [app, link] { app->_open_link(link); }, Qt::QueuedConnection);
    return app->run();
}

void show_jobs_held_elsewhere() {
    static int argc = 1;
    static char name[] = "Orvanta";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    install_translations();
    QMessageBox box(QMessageBox::Information, qtext(APP_NAME),
                    translate("MainWindow", "%1 的命令行下载正在运行，它管理着同一个下载列表。请等它结束后再打开窗口。")
                        .arg(qtext(APP_NAME)),
                    QMessageBox::Ok);
    box.exec();
}

void show_startup_error(const std::exception& error) {
    std::string trace = "window start-up\n";
    describe(error, trace);
    if (!trace.empty() && trace.back() == '\n') trace.pop_back();
    append_app_log("STARTUP ERROR\n" + trace);
    try {
        if (!QApplication::instance()) return;
        QWidget hidden;
        const QString body = translate("MainWindow", "软件启动失败：\n\n%1\n\n错误记录：%2")
                                 .arg(qtext(error.what()), qtext(text::from_path(paths().log_file)));
        QMessageBox box(QMessageBox::Critical, qtext(APP_NAME), body, QMessageBox::Ok, &hidden);
        box.exec();
    } catch (...) {
        // Nothing more can be shown.
    }
}

}  // namespace orvanta::ui
