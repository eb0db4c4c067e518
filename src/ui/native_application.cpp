// The application object: services and window at start-up, the start-up timers, the task runner,
// busy state, notices, error display, tool health, and shutdown.
#include "ui/native_application.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <thread>

#include "config/app_log.hpp"
#include "config/identity.hpp"
#include "config/paths.hpp"
#include "platform/shell.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/file_manager.hpp"
#include "ui/platform_ui.hpp"
#include "ui/qt_text.hpp"
#include "ui/theme.hpp"
#include "ui/translations.hpp"
#include "ui/widgets.hpp"
#include "util/errors.hpp"
#include "util/readable_error.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta::ui {

namespace {

// The main window; its close box hands over to the application's close.
class MainWindow : public QWidget {
  public:
    explicit MainWindow(std::function<void()> on_close) : on_close_(std::move(on_close)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        on_close_();
    }

  private:
    std::function<void()> on_close_;
};

std::string_view notice_color(std::string_view kind) {
    if (kind == "ok") return COLORS.green;
    if (kind == "bad") return COLORS.red;
    if (kind == "warn") return COLORS.yellow;
    if (kind == "busy") return COLORS.purple;
    return COLORS.dim;
}

void set_dot(QLabel* dot, std::string_view color) {
    dot->setStyleSheet("color: " + qcolor(color) + ";");
}

}  // namespace

NativeApplication::NativeApplication(bool smoke_test, bool batch_smoke_test, bool update_smoke_test)
    : folder_picker(
          [this](const QString& caption, const QString& start) { return pick_folder(root, caption, start); }),
      file_picker([this](const QString& caption) { return pick_file(root, caption); }),
      services(std::make_shared<Services>()),
      settings(services->settings),
      parser(services->parser),
      jobs(services->jobs),
      updater(services->updater),
      dispatcher_(std::make_unique<QObject>()) {
    gate_->receiver = dispatcher_.get();
    // The desktop may take a moment to answer (or to refuse): ask it off the UI thread.
    show_in_file_manager = [this](const std::filesystem::path& path, bool select) {
        _async([path, select]() -> Json {
            if (select)
                reveal_in_file_manager(path);
            else
                open_in_file_manager(path);
            return Json();
        });
    };
    open_file = [this](const std::filesystem::path& file) {
        _async([file]() -> Json {
            open_with_default_program(file);
            return Json();
        });
    };
    desktop_notifier = [this](const QString& title_text, const QString& text) {
        _notify_desktop(title_text, text);
    };
    _create_window();
    try {
        _build_layout();
        switch_platform("bilibili");
    } catch (...) {
        delete root.data();  // no destructor runs for an object that never finished building
        throw;
    }
    started_ = true;

    // The tools' check starts a Python program or two (the downloader's --version): it waits until the
    // window has drawn itself, so that it does not compete with the window's own start.
    _after_first_paint([this] {
        _async([services = services] { return services->parser.health(); },
               [this](const HealthRecord& health) { _health_ready(health); },
               [this](std::exception_ptr) { _health_ready(HealthRecord()); });
    });
    // Collection jobs still waiting when the program last ended go on where they were.
    jobs.start_waiting();
    _refresh_jobs(true);

    if (batch_smoke_test) {
        _after(120, [this] { _batch_dialog(); });
        _after(1100, [this] { _close_from_event(); });
    } else if (update_smoke_test) {
        _after(120, [this] {
            Json download = Json::object({{"size", 1048576}, {"sha256", std::string(64, '0')}});
            _update_dialog(from_json<UpdateManifest>(
                Json::object({{"version", "99.0.0"},
                              {"summary", "在线更新界面测试"},
                              {"notes", Json::array({"更新清单显示正常", "下载操作保持禁用测试状态"})},
                              {"download", std::move(download)}})));
        });
        _after(1100, [this] { _close_from_event(); });
    } else if (smoke_test) {
        _after(900, [this] { _close_from_event(); });
    } else {
        _after(1600, [this] { _check_updates(false); });
        _after(2500, [this] { _check_engine_at_start(); });
    }
}

namespace {

// Runs its action once, on the UI thread, after the first paint of the widget it watches (or after
// `FIRST_PAINT_LIMIT`, for platforms that paint late or never).
class FirstPaint : public QObject {
  public:
    FirstPaint(QWidget* widget, std::function<void()> action) : QObject(widget), action_(std::move(action)) {
        widget->installEventFilter(this);
        QTimer::singleShot(FIRST_PAINT_LIMIT, this, [this] { fire(); });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Queued: the paint itself finishes first.
        if (event->type() == QEvent::Paint) QTimer::singleShot(0, this, [this] { fire(); });
        return QObject::eventFilter(watched, event);
    }

  private:
    static constexpr int FIRST_PAINT_LIMIT = 1000;  // milliseconds

    void fire() {
        if (!action_) return;
        const std::function<void()> action = std::move(action_);
        action_ = nullptr;
        action();
        deleteLater();
    }

    std::function<void()> action_;
};

}  // namespace

void NativeApplication::_after_first_paint(std::function<void()> action) {
    new FirstPaint(root, std::move(action));
}

NativeApplication::~NativeApplication() {
    {
        std::lock_guard<std::mutex> guard(gate_->lock);
        gate_->alive = false;
        gate_->receiver = nullptr;
    }
    delete root.data();
}

void NativeApplication::_create_window() {
    auto* window = new MainWindow([this] { _close_from_event(); });
    root = window;
    window->setObjectName("root");
    window->setAttribute(Qt::WA_StyledBackground);
    window->setWindowTitle(qtext(APP_NAME));
    window->resize(1240, 780);
    window->setMinimumSize(1040, 680);
    const QString icon = QString::fromStdString(text::from_path(paths().root / "assets" / "icon.ico"));
    if (QFile::exists(icon)) {
        const QIcon loaded(icon);
        if (!loaded.isNull()) window->setWindowIcon(loaded);
    }
    window->setStyleSheet(configure_theme());
}

int NativeApplication::run() {
    if (!root) return 0;
    root->show();
    QEventLoop loop;
    QObject::connect(root.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    return 0;
}

void NativeApplication::close() {
    {
        std::lock_guard<std::mutex> guard(gate_->lock);
        if (!gate_->alive) return;
        gate_->alive = false;
    }
    std::exception_ptr failure;
    try {
        jobs.shutdown();
    } catch (...) {
        failure = std::current_exception();
    }
    if (root) {
        root->hide();
        root->deleteLater();
    }
    if (failure) std::rethrow_exception(failure);
}

void NativeApplication::_close_from_event() {
    // An exception must not cross the event loop; the window is gone either way.
    try {
        close();
    } catch (const std::exception& error) {
        append_app_log("操作失败：" + error_kind(error) + ": " + error.what());
    }
}

// Task runner -------------------------------------------------------------------------------------

void post_to_ui(const std::shared_ptr<TaskGate>& gate, std::function<void()> call) {
    std::lock_guard<std::mutex> guard(gate->lock);
    if (!gate->alive || !gate->receiver) return;
    // Checked again on arrival: a result posted just before closing must not reach destroyed widgets.
    QMetaObject::invokeMethod(
        gate->receiver,
        [gate, call = std::move(call)] {
            if (gate->alive) call();
        },
        Qt::QueuedConnection);
}

void NativeApplication::_run_async(std::function<std::function<void()>()> work, Failure failure) {
    if (!failure) failure = [this](std::exception_ptr error) { _show_error(error); };
    // The thread holds the services and the gate, never this object: the handlers that use it run
    // on the UI thread, and only while the gate is open.
    std::thread([keep = services, gate = gate_, work = std::move(work), failure = std::move(failure)] {
        platform::set_current_thread_name("ui-task");
        try {
            if (std::function<void()> deliver = work()) post_to_ui(gate, std::move(deliver));
        } catch (...) {
            post_to_ui(gate, [failure, error = std::current_exception()] { failure(error); });
        }
    }).detach();
}

void NativeApplication::_after(int milliseconds, std::function<void()> action) {
    QTimer::singleShot(milliseconds, dispatcher_.get(), [gate = gate_, action = std::move(action)] {
        if (gate->alive) action();
    });
}

// Busy state, notices, errors, health ------------------------------------------------------------

void NativeApplication::_set_busy(bool value) {
    busy = value;
    parse_button->setEnabled(!busy);
    parse_button->setText(busy ? translate("MainWindow", "正在解析…") : translate("MainWindow", "开始解析"));
    download_button->setEnabled(!busy && parsed.has_value());
    batch_button->setEnabled(!busy);
    for (auto& [key, button] : nav_buttons) button->setEnabled(!busy);
}

void NativeApplication::_set_notice(std::string_view kind, const std::string& title_text,
                                    const std::string& detail, const std::string& more) {
    announced_job.clear();
    set_dot(notice_dot, notice_color(kind));
    notice_title->setText(qtext(title_text));
    notice_title->setToolTip(qtext(title_text));
    notice_detail->setText(qtext(detail));
    // The bar keeps its height: a long detail is cut to two lines and shown whole on hover.
    notice_detail->setToolTip(qtext(detail));
    notice_more->setToolTip(qtext(more));
    notice_more->setVisible(!more.empty());
}

void NativeApplication::_show_error(const std::exception& error) {
    std::string technical;
    if (const auto* detailed = dynamic_cast<const DetailedError*>(&error)) technical = detailed->detail();
    append_app_log("操作失败：" + error_kind(error) + ": " + error.what() +
                   (technical.empty() ? "" : "\n" + technical));
    _set_busy(false);
    // One sentence in the bar; the technical text it stands for under "详情".
    std::string sentence = errors::summary(error.what());
    if (sentence.empty()) {
        sentence = error.what();
    } else if (technical.empty() && sentence != text::trim(error.what())) {
        technical = error.what();
    }
    _set_notice("bad", text::translate("Notices", "操作失败"), sentence, technical);
}

void NativeApplication::_show_error(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        _show_error(caught);
    } catch (...) {
        _show_error(AppError(text::translate("Notices", "未知错误。")));
    }
}

void NativeApplication::_notify_desktop(const QString& title_text, const QString& text) {
    if (!root) return;
    QApplication::alert(root);  // the taskbar entry asks for attention where there is no tray
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    if (!tray) {
        QIcon icon = root->windowIcon();
        if (icon.isNull()) {
            QPixmap mark(32, 32);
            mark.fill(QColor(qcolor(COLORS.purple2)));
            icon = QIcon(mark);
        }
        tray = new QSystemTrayIcon(icon, root);
        tray->setToolTip(qtext(APP_NAME));
        const auto bring_back = [window = root] {
            if (!window) return;
            window->showNormal();
            window->raise();
            window->activateWindow();
        };
        QObject::connect(tray, &QSystemTrayIcon::messageClicked, root, bring_back);
        QObject::connect(tray, &QSystemTrayIcon::activated, root, bring_back);
        tray->show();
    }
    tray->showMessage(title_text, text, QSystemTrayIcon::Information, 8000);
}

void NativeApplication::_health_ready(const HealthRecord& payload) {
    health = payload;
    const bool ok = payload.ok;
    set_dot(health_dot, ok ? COLORS.green : COLORS.red);
    // Which tool and what to do, in two short lines; the report window has the rest.
    const std::optional<ToolProblem> problem = ok ? std::nullopt : first_tool_problem(payload);
    const QString heading = ok        ? translate("MainWindow", "下载组件已就绪")
                            : problem ? qtext(problem->headline)
                                      : translate("MainWindow", "下载组件异常");
    QString detail = ok        ? translate("MainWindow", "本地原生应用")
                     : problem ? qtext(problem->fix)
                               : translate("MainWindow", "请重新解压完整安装包");
    if (ok && !engine_newer.empty()) detail = translate("MainWindow", "yt-dlp %1 可更新").arg(qtext(engine_newer));
    health_title->setText(heading);
    health_detail->setText(detail);
    if (QWidget* block = root->findChild<QWidget*>("health"))
        block->setToolTip(heading + QStringLiteral("\n") + detail + QStringLiteral("\n") +
                          translate("MainWindow", "点击查看检查报告"));
    // An open report follows the checks, such as the one after an update of the downloader.
    if (health_report_view && (payload.yt_dlp || payload.ffmpeg || payload.node))
        health_report_view->setPlainText(qtext(health_report(payload)));
}

void NativeApplication::_health_report_dialog() {
    auto [window, body] = _modal(translate("MainWindow", "下载组件检查"), "560x460");
    auto* layout = qobject_cast<QVBoxLayout*>(body->layout());
    const bool known = health.has_value();
    add_dialog_head(layout, body, QStringLiteral("TOOLS"), translate("MainWindow", "下载组件检查"),
                    known ? translate("MainWindow", "yt-dlp、FFmpeg 和 Node.js 的检查结果；复制后可附在问题反馈里。")
                          : translate("MainWindow", "检查还没有结束，请稍候再打开。"),
                    480, 12);
    auto* report = new QPlainTextEdit(body);
    report->setObjectName("health_report");
    report->setReadOnly(true);
    report->setFont(ui_font(Face::Y, 9));
    report->setFrameShape(QFrame::NoFrame);
    const QString text = known ? qtext(health_report(*health)) : translate("MainWindow", "正在检查组件…");
    report->setPlainText(text);
    layout->addWidget(report, 1);
    health_report_view = report;

    // The downloader can be brought up to date from here, whatever state it is in.
    const bool downloader_ready = known && !first_tool_problem(*health).has_value();
    QLabel* engine_status =
        make_dialog_label(body, engine_updating ? translate("MainWindow", "正在更新下载组件…") : QString(),
                          {.face = Face::Y, .points = 8, .color = COLORS.muted});
    engine_status->setObjectName("engine_status");
    engine_status->setWordWrap(true);
    add_with_margins(layout, engine_status, 0, 10, 0, 0);
    auto* weekly = new QCheckBox(translate("MainWindow", "每周检查一次 yt-dlp 新版本"), body);
    weekly->setObjectName("engine_weekly");
    weekly->setFont(ui_font(Face::Y, 8));
    weekly->setChecked(settings.engine_update_check());
    QObject::connect(weekly, &QCheckBox::toggled, weekly, [this](bool on) {
        try {
            settings.set_engine_update_check(on);
        } catch (const std::exception& error) {
            _show_error(error);
        }
    });

    QPushButton* update = _button(
        body, translate("MainWindow", "更新下载组件"), [this, engine_status] { _update_engine(engine_status); },
        !downloader_ready || !engine_newer.empty());
    update->setObjectName("update_engine");
    QPushButton* copy = _button(body, translate("MainWindow", "复制"), {}, downloader_ready && engine_newer.empty());
    copy->setObjectName("copy_report");
    QObject::connect(copy, &QPushButton::clicked, copy, [copy, report] {
        QGuiApplication::clipboard()->setText(report->toPlainText());
        copy->setText(translate("MainWindow", "已复制"));
    });
    copy->setEnabled(known);
    QPushButton* done = _button(body, translate("MainWindow", "关闭"), [dialog = QPointer<QDialog>(window)] {
        if (dialog) dialog->close();
    });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 14, 0, 0);
    row->setSpacing(8);
    row->addWidget(weekly);
    row->addStretch(1);
    row->addWidget(done);
    row->addWidget(copy);
    row->addWidget(update);
    layout->addLayout(row);
}

}  // namespace orvanta::ui
