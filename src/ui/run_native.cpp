// Entry of the window mode and the report of a window that could not start.
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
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
#include "platform/console.hpp"
#include "ui/native_application.hpp"
#include "ui/qt_text.hpp"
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

int run_native(bool smoke_test, bool batch_smoke_test, bool update_smoke_test) {
    static int argc = 1;
    static char name[] = "Orvanta";
    static char* argv[] = {name, nullptr};
    QApplication::setApplicationName(qtext(APP_ID));
    QApplication::setDesktopFileName(qtext(APP_ID));
    previous_handler = qInstallMessageHandler(start_message_handler);
    // The toolkit and the application live until the process ends: background threads may still
    // hold on to them when the window has closed.
    new QApplication(argc, argv);
    qInstallMessageHandler(previous_handler);
    install_qt_translation();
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
    });
    return app->run();
}

void show_startup_error(const std::exception& error) {
    std::string trace = "window start-up\n";
    describe(error, trace);
    if (!trace.empty() && trace.back() == '\n') trace.pop_back();
    append_app_log("STARTUP ERROR\n" + trace);
    try {
        if (!QApplication::instance()) return;
        QWidget hidden;
        const std::string body = "软件启动失败：\n\n" + std::string(error.what()) + "\n\n错误记录：" +
                                 text::from_path(paths().log_file);
        QMessageBox box(QMessageBox::Critical, qtext(APP_NAME), QString::fromStdString(body), QMessageBox::Ok,
                        &hidden);
        box.exec();
    } catch (...) {
        // Nothing more can be shown.
    }
}

}  // namespace orvanta::ui
