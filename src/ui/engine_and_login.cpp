// The downloader kept current from the window (the update from the health report, the weekly look
// for a newer one at start) and the YouTube login dialog with its cookies.txt import.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

#include "config/app_log.hpp"
#include "engines/toolchain.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/native_application.hpp"
#include "ui/qt_text.hpp"
#include "ui/widgets.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta::ui {

namespace {

// The contexts of this file's texts.
struct EngineDialog {
    // Gives the struct a static tr() with its own translation context. The struct name is the key
    // translations are stored under, so renaming it would lose them.
    Q_DECLARE_TR_FUNCTIONS(EngineDialog)
};
struct LoginDialog {
    Q_DECLARE_TR_FUNCTIONS(LoginDialog)
};

constexpr double WEEK_SECONDS = 7 * 24 * 3600;

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Rounds down and stops at 100: 350 of 1000 gives "35 %", and 1200 of 1000 still gives "100 %". An
// unknown total of zero or less gives "", which the progress callback takes as nothing to show.
std::string percent_text(std::int64_t done, std::int64_t total) {
    if (total <= 0) return "";
    const std::int64_t percent = std::min<std::int64_t>(100, done * 100 / total);
    return std::to_string(percent) + " %";
}

// The version of the downloader the last health check chose; "" when it did not run.
std::string downloader_version(const HealthRecord& health) {
    return health.yt_dlp ? health.yt_dlp->version.value_or("") : "";
}

// What an update of the downloader came to: a new one installed, or the version already there.
struct EngineOutcome {
    // When this is false, version names the downloader already installed and signature_checked
    // stays false without being shown.
    bool updated = false;
    std::string version;
    bool signature_checked = false;
};

QString signature_text(bool checked) {
    return checked ? EngineDialog::tr("已校验 SHA-256 与发布者签名")
                   : EngineDialog::tr("已校验 SHA-256（本系统没有签名校验工具）");
}

// The notice's detail once a login was saved or imported.
QString saved_detail() {
    return LoginDialog::tr("登录信息已加密保存在本机，请重新解析视频。");
}

}  // namespace

// Runs one update at a time: the flag is set here on the UI thread and cleared by whichever of the
// two completion callbacks runs. The worker downloads, its progress is posted back as text, and
// the result goes to the health block, the optional status label and the notice.
void NativeApplication::_update_engine(QLabel* status) {
    if (engine_updating) return;
    engine_updating = true;
    // The label may be destroyed while the download is still running, so it is checked again at
    // each use. The health block is written either way.
    const QPointer<QLabel> line(status);
    const auto show = [this, line](const QString& heading, const QString& detail) {
        health_title->setText(heading);
        health_detail->setText(detail);
        if (line) line->setText(heading + QStringLiteral("  ") + detail);
    };
    show(EngineDialog::tr("正在更新下载组件"), EngineDialog::tr("正在读取 yt-dlp 的最新版本…"));

    // Progress comes from the worker thread for every block: only a change of the shown percentage
    // goes to the UI thread.
    auto post = poster();
    // Held through a shared pointer because the progress callable is copied. All copies must
    // compare against the same last text, or repeated percentages would be posted again.
    auto shown = std::make_shared<std::string>();
    auto progress = [post, shown, show](std::int64_t done, std::int64_t total) {
        std::string text = percent_text(done, total);
        if (text.empty() || text == *shown) return;
        *shown = text;
        // Widgets may be touched only on the UI thread. The text is captured by value because the
        // next block replaces the shared string, possibly before this call runs.
        post([show, text] {
            show(EngineDialog::tr("正在更新下载组件"),
                 EngineDialog::tr("正在下载 yt-dlp：%1").arg(qtext(text)));
        });
    };
    // The updater is captured as a value and the work returns a plain outcome, so this lambda
    // reads no window state from the worker thread.
    _async(
        [updater = engine_updater(), progress] {
            const std::optional<EngineInstall> installed = updater.update(progress);
            // An empty result means nothing was installed. The outcome then carries the version
            // already present, or "" when that is unknown.
            if (installed) return EngineOutcome{true, installed->version, installed->signature_checked};
            return EngineOutcome{false, updater.installed_version().value_or(""), false};
        },
        [this, show](const EngineOutcome& answer) {
            engine_updating = false;
            // A newer version found by the check at start no longer applies once an update has
            // finished, whether or not it installed something.
            engine_newer.clear();
            const std::string& version = answer.version;
            if (answer.updated) {
                const bool checked = answer.signature_checked;
                show(EngineDialog::tr("yt-dlp %1 已安装").arg(qtext(version)), signature_text(checked));
                _set_notice("ok", EngineDialog::tr("下载组件已更新").toStdString(),
                            EngineDialog::tr("yt-dlp %1 已安装，%2。")
                                .arg(qtext(version), signature_text(checked))
                                .toStdString());
            } else {
                show(EngineDialog::tr("yt-dlp %1 已是最新版本").arg(qtext(version)),
                     EngineDialog::tr("无需更新"));
                _set_notice(
                    "ok", EngineDialog::tr("下载组件已是最新版本").toStdString(),
                    EngineDialog::tr("yt-dlp %1 是目前的最新版本。").arg(qtext(version)).toStdString());
            }
            // The choice of downloader follows the new file: check the tools again.
            _async([services = services] { return services->parser.health(); },
                   [this](const HealthRecord& health) { _health_ready(health); });
        },
        [this, show](std::exception_ptr error) {
            // Cleared before the error is shown, so the user can start another attempt at once.
            engine_updating = false;
            const std::string message = error_message(error);
            append_app_log("下载组件更新失败：" + message);
            const QString heading = EngineDialog::tr("下载组件更新失败");
            show(heading, qtext(message));
            _set_notice("bad", heading.toStdString(), message);
            // The block goes back to what the tools are, a moment later.
            _after(6000, [this] {
                // Another update may have begun within the six seconds, and restoring the old
                // health record would then overwrite its progress. Without any record there is
                // nothing to go back to.
                if (!engine_updating && health) _health_ready(*health);
            });
        });
}

// Asks for the latest release in the background when the setting allows it and the last recorded
// check is at least a week old. It only announces a newer version; installing it is left to
// _update_engine.
void NativeApplication::_check_engine_at_start() {
    if (!settings.engine_update_check()) return;
    const EngineUpdater updater = engine_updater();
    const std::optional<double> last = updater.last_check();
    // Compared in seconds against 604800: a check six days ago (518400) ends here, one eight days
    // ago asks again. No recorded check counts as due.
    if (last && now_seconds() - *last < WEEK_SECONDS) return;
    // Read on the UI thread before the work starts, so the worker does not touch the health
    // record. It is empty when no check of the tools has run, and then no notice is given.
    const std::string current = health ? downloader_version(*health) : std::string();
    _async(
        [updater] {
            const EngineRelease release = updater.latest();
            // Recorded only once latest() has returned. If it throws, this line is not reached and
            // the earlier check time stands.
            updater.record_check(release.version);
            return release.version;
        },
        [this, current](const std::string& latest) {
            // Also said for a downloader too old to work: the notice names the version that mends it.
            if (current.empty() || compare_tool_versions(latest, current) <= 0) return;
            // Set before _health_ready runs below, so that call already sees the newer version.
            engine_newer = latest;
            _set_notice("warn", EngineDialog::tr("yt-dlp 有新版本 %1").arg(qtext(latest)).toStdString(),
                        EngineDialog::tr("当前使用 %1。点击左下角的组件状态，选择“更新下载组件”。")
                            .arg(qtext(current))
                            .toStdString());
            if (health) _health_ready(*health);
        },
        [](std::exception_ptr error) {
            // Offline at start is no news: the next start asks again.
            append_app_log("检查下载组件更新失败：" + error_message(error));
        });
}

// YouTube login ---------------------------------------------------------------------------------------

void NativeApplication::_show_youtube_login_state() {
    // The button may not exist yet when the login state is refreshed.
    if (!youtube_login_button) return;
    bool logged_in = false;
    try {
        // An empty cookie is what counts as logged out; no request is made to test whether the
        // cookie still works.
        logged_in = !login_cookie_of(settings.youtube_auth()).empty();
    } catch (const std::exception&) {
        // An unreadable settings file has no login.
    }
    youtube_login_button->setText(logged_in ? LoginDialog::tr("YouTube 已登录")
                                            : LoginDialog::tr("YouTube 登录"));
}

// Builds the dialog, then leaves the slow steps to _async. The results come back to two shared
// handlers: render shows a status record and failed shows an error. The user can close the dialog
// while work is running, so the callbacks look at the guarded pointer before touching its widgets.
void NativeApplication::_youtube_login_dialog() {
    auto [window, body] = _modal(LoginDialog::tr("YouTube 登录", "the window's title"), "520x420");
    auto* layout = qobject_cast<QVBoxLayout*>(body->layout());
    add_dialog_head(layout, body, QStringLiteral("YOUTUBE"), LoginDialog::tr("账号登录"),
                    LoginDialog::tr("遇到“确认你不是机器人”、年龄限制或会员视频时需要登录。登录在专用 %1 "
                                    "窗口中进行，保存后关闭；登录信息加密保存在本机，只用于 YouTube。")
                        .arg(qtext(parser.douyin_auth.browser_name())),
                    440, 16);

    QLabel* box = add_status_box(layout, body, QStringLiteral("youtube_login_status"), 440);

    const QPointer<QDialog> dialog(window);
    // Does not test the dialog itself: callers must do so first, since it writes to the status box
    // straight away.
    const auto render = [this, box](const YouTubeLoginStatus& record) {
        const bool logged_in = record.logged_in;
        const bool imported = record.source == YouTubeLoginSource::import;
        // Qt takes the number behind %n as an int and uses it to pick the plural form in a
        // translation.
        const auto count = static_cast<int>(record.count);
        if (!logged_in)
            box->setText(LoginDialog::tr(
                "尚未登录。点击“打开登录页”，在弹出的窗口中登录 Google 账号后回到这里保存。"));
        else if (imported)
            box->setText(LoginDialog::tr(
                "YouTube 已登录（%n 个 cookie，来自导入的 cookies.txt）。解析和下载 YouTube 视频时会使用它。",
                nullptr, count));
        else
            box->setText(LoginDialog::tr(
                "YouTube 已登录（%n 个 cookie，来自登录窗口）。解析和下载 YouTube 视频时会使用它。", nullptr,
                count));
        set_label_color(box, logged_in ? COLORS.green : COLORS.text);
        _show_youtube_login_state();
    };
    // An error that arrives after the dialog was closed is dropped here, as there is no status box
    // left to show it.
    const auto failed = [dialog, box](std::exception_ptr error) {
        if (!dialog) return;
        box->setText(qtext(error_message(error)));
        set_label_color(box, COLORS.red);
    };

    QPushButton* open = _button(
        body, LoginDialog::tr("打开登录页"),
        [this, dialog, box, failed] {
            box->setText(LoginDialog::tr("正在打开登录窗口…"));
            set_label_color(box, COLORS.text);
            // The worker lambda copies services instead of capturing this, so it does not reach
            // into the window from another thread.
            _async([services = services] { return services->parser.youtube_login.start(); },
                   [dialog, box](const YouTubeLoginStatus&) {
                       if (!dialog) return;
                       box->setText(LoginDialog::tr(
                           "登录窗口已打开：登录 Google 账号并看到 YouTube 首页后，点击“保存登录”。"));
                   },
                   failed);
        },
        true);
    open->setObjectName("youtube_login_open");
    QPushButton* save = _button(body, LoginDialog::tr("保存登录"), [this, dialog, render, failed] {
        _async([services = services] { return services->parser.youtube_login.capture(); },
               [this, dialog, render](const YouTubeLoginStatus& answer) {
                   // Only the box depends on the dialog. The login was saved even if the dialog
                   // has been closed since, so the main window's button and the notice are updated
                   // regardless.
                   if (dialog) render(answer);
                   _show_youtube_login_state();
                   _set_notice("ok", LoginDialog::tr("YouTube 已登录").toStdString(),
                               saved_detail().toStdString());
               },
               failed);
    });
    save->setObjectName("youtube_login_save");
    QPushButton* import = _button(body, LoginDialog::tr("导入 cookies.txt"), [this, dialog, render, failed] {
        const QString chosen = file_picker(LoginDialog::tr("选择浏览器扩展导出的 cookies.txt"));
        // An empty name means the picker was cancelled; the current login and the status text stay
        // as they are.
        if (chosen.isEmpty()) return;
        const std::filesystem::path file = text::to_path(chosen.toStdString());
        _async([services = services, file] { return services->parser.youtube_login.import_file(file); },
               [this, dialog, render](const YouTubeLoginStatus& answer) {
                   if (dialog) render(answer);
                   _show_youtube_login_state();
                   _set_notice("ok", LoginDialog::tr("YouTube 登录已导入").toStdString(),
                               saved_detail().toStdString());
               },
               failed);
    });
    import->setObjectName("youtube_login_import");
    QPushButton* logout = _button(body, LoginDialog::tr("退出登录"), [this, dialog, render, failed] {
        // The status returned by clear() goes through render like any other, so the box shows the
        // state reported after the removal rather than an assumed one.
        _async([services = services] { return services->parser.youtube_login.clear(); },
               [this, dialog, render](const YouTubeLoginStatus& answer) {
                   if (dialog) render(answer);
                   _show_youtube_login_state();
                   _set_notice(
                       "ok", LoginDialog::tr("已退出 YouTube 登录").toStdString(),
                       LoginDialog::tr("保存的 cookie、cookie 文件和登录窗口的资料都已删除。").toStdString());
               },
               failed);
    });
    logout->setObjectName("youtube_login_clear");
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 18, 0, 18);
    row->setSpacing(8);
    row->addStretch(1);
    for (QPushButton* button : {open, save, import, logout}) row->addWidget(button);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    widen_for_row(window, row);  // four buttons in one row

    // The first status is fetched in the background too, so the dialog need not wait for it. It is
    // requested last, when the box and the buttons are already in place.
    _async([services = services] { return services->parser.youtube_login.status(); },
           [dialog, render](const YouTubeLoginStatus& record) {
               if (dialog) render(record);
           },
           failed);
}

}  // namespace orvanta::ui
