// Everyday comforts of the window: downloads that go on in the tray when the window closes, pause
// all and resume all, and the clipboard watch that takes a copied link into the link field.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "config/app_log.hpp"
#include "config/identity.hpp"
#include "engines/clipboard_links.hpp"
#include "engines/input.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/native_application.hpp"
#include "ui/platform_ui.hpp"
#include "ui/qt_text.hpp"
#include "ui/theme.hpp"
#include "ui/translations.hpp"
#include "util/text.hpp"

namespace orvanta::ui {

// Tray -------------------------------------------------------------------------------------------

bool NativeApplication::_ensure_tray() {
    if (!root || !QSystemTrayIcon::isSystemTrayAvailable()) return false;
    if (tray) return true;
    QIcon icon = root->windowIcon();
    if (icon.isNull()) {
        QPixmap mark(32, 32);
        mark.fill(QColor(qcolor(COLORS.purple2)));
        icon = QIcon(mark);
    }
    tray = new QSystemTrayIcon(icon, root);
    tray->setToolTip(qtext(APP_NAME));
    tray_menu = new QMenu(root);
    tray_menu->setObjectName("tray_menu");
    QAction* show = tray_menu->addAction(translate("TrayAndClipboard", "显示窗口"));
    QObject::connect(show, &QAction::triggered, root, [this] { _bring_to_front(); });
    tray_menu->addSeparator();
    QAction* pause = tray_menu->addAction(translate("TrayAndClipboard", "全部暂停"));
    QObject::connect(pause, &QAction::triggered, root, [this] { _pause_all(); });
    QAction* resume = tray_menu->addAction(translate("TrayAndClipboard", "全部继续"));
    QObject::connect(resume, &QAction::triggered, root, [this] { _resume_all(); });
    tray_menu->addSeparator();
    QAction* quit = tray_menu->addAction(translate("TrayAndClipboard", "退出"));
    QObject::connect(quit, &QAction::triggered, root, [this] { _close_from_event(); });
    tray->setContextMenu(tray_menu);
    QObject::connect(tray, &QSystemTrayIcon::messageClicked, root, [this] { _bring_to_front(); });
    QObject::connect(tray, &QSystemTrayIcon::activated, root, [this](QSystemTrayIcon::ActivationReason reason) {
        // The menu opens on its own for a right click; any other click brings the window back.
        if (reason != QSystemTrayIcon::Context) _bring_to_front();
    });
    tray->show();
    return true;
}

bool NativeApplication::_jobs_active() {
    for (const JobRecord& job : jobs.list())
        if (job.has("state") && (job.state == JobState::running || job.state == JobState::queued)) return true;
    return false;
}

void NativeApplication::_close_box() {
    if (!alive()) return;
    // Nothing runs or no tray: closing ends the program as it always did.
    if (!_jobs_active() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        _close_from_event();
        return;
    }
    const std::string remembered = settings.close_action();
    if (remembered == "tray") {
        _hide_to_tray();
        return;
    }
    if (remembered == "quit") {
        _close_from_event();
        return;
    }
    _ask_close();
}

void NativeApplication::_ask_close() {
    if (close_question) {
        close_question->raise();
        close_question->activateWindow();
        return;
    }
    auto [window, body] = _modal(translate("TrayAndClipboard", "关闭窗口"), "470x270");
    window->setObjectName("close_question");
    close_question = window;
    auto* layout = qobject_cast<QVBoxLayout*>(body->layout());
    add_dialog_head(layout, body, translate("TrayAndClipboard", "下载任务"), translate("TrayAndClipboard", "还有下载正在进行"),
                    translate("TrayAndClipboard", "可以把窗口收进系统托盘，下载继续进行；也可以暂停全部下载并退出，下次打开时"
                              "从断点接着下载。"),
                    380, 0, 14);
    auto* remember = new QCheckBox(translate("TrayAndClipboard", "记住我的选择"), body);
    remember->setObjectName("close_remember");
    remember->setChecked(true);
    layout->addWidget(remember);
    layout->addStretch(1);
    QPointer<QDialog> guard(window);
    const auto answer = [this, guard, remember](const char* action) {
        if (!guard) return;
        const bool keep = remember->isChecked();
        guard->done(QDialog::Accepted);
        if (keep) settings.set_close_action(action);
        if (std::string_view(action) == "tray")
            _hide_to_tray();
        else
            _close_from_event();
    };
    QPushButton* to_tray = _button(body, translate("TrayAndClipboard", "在托盘中继续下载"), [answer] { answer("tray"); }, true);
    to_tray->setObjectName("close_to_tray");
    QPushButton* quit = _button(body, translate("TrayAndClipboard", "暂停并退出"), [answer] { answer("quit"); });
    quit->setObjectName("close_quit");
    QPushButton* stay = _button(body, translate("TrayAndClipboard", "取消"), [guard] {
        if (guard) guard->reject();
    });
    stay->setObjectName("close_cancel");
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 18, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(to_tray);
    row->addWidget(quit);
    row->addWidget(stay);
    layout->addLayout(row);
    widen_for_row(window, row);  // the English answers are longer than the Chinese ones
    to_tray->setFocus(Qt::OtherFocusReason);
    QObject::connect(window, &QDialog::finished, window, [this, window](int) {
        window->deleteLater();
        close_question = nullptr;
    });
}

void NativeApplication::_hide_to_tray() {
    if (!root || !_ensure_tray()) {
        _close_from_event();
        return;
    }
    // A window hidden in the tray is no reason for the toolkit to end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    root->hide();
    if (!told_about_tray) {
        told_about_tray = true;
        tray->showMessage(qtext(APP_NAME), translate("TrayAndClipboard", "下载在后台继续。点击托盘图标打开窗口，右键菜单可以暂停或退出。"),
                          QSystemTrayIcon::Information, 6000);
    }
}

// Pause all, resume all ------------------------------------------------------------------------------

void NativeApplication::_pause_all() {
    std::size_t changed = 0;
    try {
        changed = jobs.pause_all();
    } catch (const std::exception& error) {
        _show_error(error);
        return;
    }
    _refresh_jobs(false);
    const int count = static_cast<int>(changed);  // a plain name: lupdate skips a call with a cast in it
    if (changed == 0)
        _set_notice("warn", translate("TrayAndClipboard", "没有可暂停的任务").toStdString(),
                    translate("TrayAndClipboard", "没有正在下载或等待中的任务。").toStdString());
    else
        _set_notice("ok", translate("TrayAndClipboard", "已全部暂停").toStdString(),
                    translate("TrayAndClipboard", "%n 个任务已暂停，可以随时全部继续。", nullptr, count).toStdString());
}

void NativeApplication::_resume_all() {
    std::size_t changed = 0;
    try {
        changed = jobs.resume_all();
    } catch (const std::exception& error) {
        _show_error(error);
        return;
    }
    _refresh_jobs(false);
    const int count = static_cast<int>(changed);  // a plain name: lupdate skips a call with a cast in it
    if (changed == 0)
        _set_notice("warn", translate("TrayAndClipboard", "没有可继续的任务").toStdString(), translate("TrayAndClipboard", "没有已暂停的任务。").toStdString());
    else
        _set_notice("ok", translate("TrayAndClipboard", "已全部继续").toStdString(),
                    translate("TrayAndClipboard", "%n 个任务继续下载，同时最多下载 3 个。", nullptr, count).toStdString());
}

// Clipboard --------------------------------------------------------------------------------------

void NativeApplication::_set_watch_clipboard(bool enabled) {
    try {
        settings.set_watch_clipboard(enabled);
    } catch (const std::exception& error) {
        _show_error(error);
        return;
    }
    if (enabled) {
        // What was copied before the switch was turned on is not taken: only the next copy.
        const std::string current = text::trim(url_entry->text().toStdString());
        if (!current.empty()) clipboard_links.offer(current);
        _set_notice("ok", translate("TrayAndClipboard", "正在监听剪贴板").toStdString(),
                    translate("TrayAndClipboard", "复制 B站、YouTube 或抖音链接后会自动填入并解析，下载仍需你确认。").toStdString());
    } else {
        _set_notice("ok", translate("TrayAndClipboard", "已停止监听剪贴板").toStdString(), "");
    }
}

void NativeApplication::_clipboard_changed() {
    if (!alive() || !clipboard_switch || !clipboard_switch->isChecked()) return;
    // Only while the window is open: a window hidden in the tray takes nothing.
    if (!root || !root->isVisible() || busy) return;
    const QString copied = QGuiApplication::clipboard()->text();
    if (copied.isEmpty()) return;
    // A huge copy is cut before it is converted: no more than the scan reads is worth the work.
    const std::optional<ClipboardOffer> offer =
        clipboard_links.offer(copied.left(static_cast<qsizetype>(MAX_CLIPBOARD_SCAN)).toStdString());
    if (!offer) return;
    // The link already in the field (pasted by hand a moment ago) is not parsed again.
    const std::string current = text::trim(url_entry->text().toStdString());
    if (!current.empty() && offer->platform == platform &&
        video_identity(platform, current) == video_identity(offer->platform, offer->link))
        return;
    if (offer->platform != platform) switch_platform(offer->platform);
    url_entry->setText(qtext(offer->link));
    _parse();
    // A parse under way says where its link came from; a refusal keeps its own notice.
    if (busy) notice_title->setText(translate("TrayAndClipboard", "已从剪贴板读取链接，正在解析"));
}

}  // namespace orvanta::ui
