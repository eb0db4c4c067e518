// The online update dialog: presents a newer version, downloads and verifies its package, asks before
// installing and hands over to the installer, after which the application closes.
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "config/identity.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/dialog_texts.hpp"
#include "ui/formatters.hpp"
#include "ui/native_application.hpp"
#include "ui/qt_text.hpp"
#include "ui/widgets.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta::ui {

namespace {

// What the next press of the main button does. The button's label is set separately, so the two
// have to be changed together.
enum class MainAction { Download, Install };

// One update dialog; a child of its window, so that everything here ends with it.
class UpdateDialog : public QObject {
    // Supplies tr() with the context "UpdateDialog" without Q_OBJECT. It is static, so
    // _update_dialog can use it for the window title before an object exists.
    Q_DECLARE_TR_FUNCTIONS(UpdateDialog)

  public:
    // The window becomes the QObject parent and deletes this object with itself. The application
    // is held by reference and has to outlive the dialog.
    UpdateDialog(NativeApplication& app, UpdateManifest manifest, QDialog* window, QFrame* body)
        : QObject(window), app_(app), manifest_(std::move(manifest)), window_(window) {
        build(body);
    }

  private:
    void build(QFrame* body);
    void set_status(const QString& message, std::string_view color);
    void press_main();
    void start_download();
    void finished(const std::string& path);
    void failed(const std::string& message);
    void install();

    NativeApplication& app_;
    const UpdateManifest manifest_;
    QDialog* window_;
    // Empty until finished() stores the path of the downloaded package; install() reads it, so it
    // may run only after that.
    std::string archive_;
    MainAction action_ = MainAction::Download;
    QLabel* status_ = nullptr;
    QPushButton* main_ = nullptr;
    QPushButton* later_ = nullptr;
};

// Expects body to carry a QVBoxLayout already; the cast gives null for any other layout, and the
// rows below are added through it.
void UpdateDialog::build(QFrame* body) {
    auto* layout = qobject_cast<QVBoxLayout*>(body->layout());
    add_dialog_head(layout, body, tr("在线更新"), tr("发现Orvanta v%1").arg(qtext(manifest_.version)), {}, 0,
                    0, 18);
    add_with_margins(
        layout,
        make_dialog_label(
            body,
            tr("当前版本 v%1\u3000·\u3000更新包 %2")
                .arg(qtext(APP_VERSION), qtext(bytes_text(static_cast<double>(manifest_.download.size)))),
            {.face = Face::Y, .points = 8, .color = COLORS.muted}),
        0, 0, 0, 14);

    auto* notes = new QPlainTextEdit(body);
    notes->setObjectName("update_notes");
    notes->setFont(ui_font(Face::Y, 9));
    notes->setFrameShape(QFrame::NoFrame);
    notes->setWordWrapMode(QTextOption::WordWrap);
    notes->setPlainText(qtext(update_notes_text(manifest_)));
    notes->setReadOnly(true);
    const QFontMetrics metrics(notes->font());
    // Room for ten lines of text plus 24 pixels: a line spacing of 18 gives 204. The stretch of 1
    // below hands the notes the spare height when the window grows.
    notes->setMinimumHeight(metrics.lineSpacing() * 10 + 24);
    layout->addWidget(notes, 1);

    status_ = make_dialog_label(body, tr("更新包将从Tessmar官网下载，并自动校验完整性。"),
                                {.face = Face::Y, .points = 8, .color = COLORS.muted});
    status_->setObjectName("update_status");
    status_->setWordWrap(true);
    add_with_margins(layout, status_, 0, 12, 0, 8);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(0);
    controls->addStretch(1);
    main_ = make_button(
        body, tr("下载并更新"), [this] { press_main(); }, true);
    main_->setObjectName("update_main");
    later_ = make_button(body, tr("稍后更新"), [this] { window_->close(); });
    later_->setObjectName("update_later");
    controls->addWidget(main_);
    controls->addSpacing(8);
    controls->addWidget(later_);
    layout->addLayout(controls);
}

void UpdateDialog::set_status(const QString& message, std::string_view color) {
    status_->setText(message);
    set_label_color(status_, color);
}

void UpdateDialog::press_main() {
    if (action_ == MainAction::Install)
        install();
    else
        start_download();
}

// Both buttons stay disabled until finished() or failed() runs, so a second press cannot start a
// parallel download. The window itself can still be closed meanwhile, which is why the callbacks
// hold a guarded pointer and not a bare this.
void UpdateDialog::start_download() {
    main_->setEnabled(false);
    main_->setText(tr("正在下载…"));
    later_->setEnabled(false);
    set_status(tr("正在连接Tessmar更新服务器…"), COLORS.purple);

    const QPointer<UpdateDialog> guard(this);
    // Runs on the download's thread: one post per call, applied only while this dialog exists.
    ProgressCallback progress = [post = app_.poster(), guard](std::int64_t done, std::int64_t total) {
        // Negative counts become 0 before the cast; as an unsigned number, -1 would turn into an
        // enormous size.
        const auto bytes_done = static_cast<std::uint64_t>(std::max<std::int64_t>(0, done));
        const auto bytes_total = static_cast<std::uint64_t>(std::max<std::int64_t>(0, total));
        const QString line = qtext(update_progress_text(bytes_done, bytes_total));
        post([guard, line] {
            if (guard) guard->set_status(line, COLORS.purple);
        });
    };
    // The work captures the services and a copy of the manifest, nothing of the dialog, so it can
    // run on after the window is gone. The package path travels as a JSON string, which the
    // success callback unpacks for finished().
    app_._async([services = app_.services, manifest = manifest_,
                 progress] { return Json(text::from_path(services->updater.download(manifest, progress))); },
                [guard](const Json& path) {
                    if (guard) guard->finished(path.get<std::string>());
                },
                [guard](std::exception_ptr error) {
                    if (guard) guard->failed(error_message(error));
                });
}

// Goes straight on to the install question. action_ is switched first, so that after a refusal or
// a failed launch the main button leads back to install() and not to a new download.
void UpdateDialog::finished(const std::string& path) {
    archive_ = path;
    set_status(tr("下载完成，SHA-256 校验通过。"), COLORS.green);
    main_->setEnabled(true);
    later_->setEnabled(true);
    action_ = MainAction::Install;
    install();
}

// With action_ at Download, the next press goes through start_download() again, from the
// beginning.
void UpdateDialog::failed(const std::string& message) {
    set_status(tr("下载失败：%1").arg(qtext(message)), COLORS.red);
    main_->setText(tr("重新下载"));
    main_->setEnabled(true);
    later_->setEnabled(true);
    action_ = MainAction::Download;
}

// Reached from finished() right after the download and from press_main() on later tries; each time
// the question is asked anew.
void UpdateDialog::install() {
    // The dialog can be destroyed while the question is open, so no member may be touched after
    // confirm() until the guard has been checked.
    const QPointer<UpdateDialog> guard(this);
    const bool yes = app_.confirm(window_, tr("安装更新"),
                                  tr("更新包已经校验完成。现在关闭Orvanta、安装更新并自动重新启动吗？"));
    if (!guard) return;  // closed while the question was open
    main_->setEnabled(true);
    later_->setEnabled(true);
    // A refusal keeps archive_ and action_, so the package is not downloaded again.
    if (!yes) {
        set_status(tr("更新已下载，可点击“立即安装”继续。"), COLORS.green);
        main_->setText(tr("立即安装"));
        return;
    }
    try {
        // The manifest's SHA-256 goes along with the path. An exception ends in the status line,
        // and the button then offers another try with the same archive.
        app_.updater.launch_installer(text::to_path(archive_), manifest_.download.sha256);
    } catch (const std::exception& error) {
        set_status(tr("无法启动更新安装：%1").arg(qtext(error.what())), COLORS.red);
        main_->setText(tr("重试安装"));
        return;
    }
    set_status(tr("正在关闭Orvanta并安装更新…"), COLORS.green);
    // Disabled again for the short wait before closing, so that the installer is not launched
    // twice.
    main_->setEnabled(false);
    later_->setEnabled(false);
    // A plain pointer to the application is captured instead of this, because the dialog may be
    // gone when the timer fires. The 250 ms let the event loop paint the last status line first.
    NativeApplication* app = &app_;
    app_._after(250, [app] { app->_close_from_event(); });
}

}  // namespace

// Keeps to one update window: while one is open, a further call only brings it forward, and the
// manifest passed in is ignored.
void NativeApplication::_update_dialog(const UpdateManifest& manifest) {
    if (update_window) {
        update_window->raise();
        update_window->activateWindow();
        update_window->setFocus(Qt::ActiveWindowFocusReason);
        return;
    }
    auto [window, body] = _modal(UpdateDialog::tr("Orvanta在线更新"), "570x500");
    update_window = window;  // cleared by itself when the window is destroyed
    // Not stored anywhere: the window owns the object as its QObject parent.
    new UpdateDialog(*this, manifest, window, body);
}

}  // namespace orvanta::ui
