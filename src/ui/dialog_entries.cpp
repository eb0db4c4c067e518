// Entry points of the dialogs and the update checks, and the building blocks dialogs use.
#include "ui/native_application.hpp"

#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include "config/identity.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/qt_text.hpp"
#include "ui/widgets.hpp"

namespace orvanta::ui {

namespace {

// The context of the update check's texts, shared with the update dialog.
struct UpdateDialog {
    Q_DECLARE_TR_FUNCTIONS(UpdateDialog)
};

}  // namespace

QPushButton* NativeApplication::_button(QWidget* parent, const QString& text, std::function<void()> command,
                                        bool primary, int width) {
    return make_button(parent, text, std::move(command), primary, width);
}

std::pair<QDialog*, QFrame*> NativeApplication::_modal(const QString& caption, std::string_view size) {
    return make_modal(root, caption, size);
}

// The returned function holds a copy of gate_ and no pointer to the application, so a caller can
// keep it and hand calls to post_to_ui without reaching through this.
std::function<void(std::function<void()>)> NativeApplication::poster() const {
    return [gate = gate_](std::function<void()> call) { post_to_ui(gate, std::move(call)); };
}

// A manual check reports each outcome. One that was not asked for speaks up just when a new
// version is available and stays silent otherwise.
void NativeApplication::_check_updates(bool manual) {
    // While the button is disabled, a click cannot start a second check beside this one.
    if (manual) {
        update_button->setEnabled(false);
        update_button->setText(UpdateDialog::tr("正在检查…"));
    }
    // Both outcomes run this before anything else: the message boxes below block until they are
    // closed, and the button would stay disabled for that long.
    const auto reset = [this] {
        update_button->setEnabled(true);
        update_button->setText(UpdateDialog::tr("检查更新"));
    };
    // The job captures services itself and not this, so the check does not depend on the
    // application object.
    _async([services = services] { return services->updater.check(); },
           [this, manual, reset](const UpdateManifest& manifest) {
               reset();
               if (manifest.available) {
                   _update_dialog(manifest);
               } else if (manual) {
                   QMessageBox::information(
                       root, UpdateDialog::tr("检查更新"),
                       UpdateDialog::tr("当前已是最新版本：v%1").arg(qtext(APP_VERSION)));
               }
           },
           [this, manual, reset](std::exception_ptr error) {
               reset();
               // A failed check that nobody asked for, for example without a network, is not worth
               // a warning.
               if (!manual) return;
               QMessageBox::warning(
                   root, UpdateDialog::tr("检查更新"),
                   UpdateDialog::tr("暂时无法连接更新服务器：\n\n%1").arg(qtext(error_message(error))));
           });
}

}  // namespace orvanta::ui
