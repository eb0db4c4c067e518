// Buttons, modal windows and the folder picker.
#include "ui/widgets.hpp"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>
#include <string>

#include "platform/folders.hpp"
#include "ui/qt_text.hpp"
#include "ui/theme.hpp"
#include "util/text.hpp"

namespace orvanta::ui {

namespace {

// Takes one to six decimal digits, so the running value stays at or below 999999 and cannot
// overflow an int. A sign, a blank or an empty half throws; "0" passes.
int whole_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 6) throw std::invalid_argument("invalid window size");
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') throw std::invalid_argument("invalid window size");
        value = value * 10 + (c - '0');
    }
    return value;
}

// A folder dialog that also accepts a name that does not exist yet: the program creates the
// download folder when it first uses it.
class FolderPicker : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

    // In directory mode QFileDialog::accept() reports a missing folder and keeps the dialog open.
    // Calling QDialog::accept() directly skips that check, so a typed new name closes the dialog
    // as accepted.
    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && !QFileInfo::exists(files.front())) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

}  // namespace

QPushButton* make_button(QWidget* parent, const QString& text, std::function<void()> command, bool primary,
                         int width) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("kind", primary ? "primary" : "normal");
    button->setFont(ui_font(Face::Y, 9, true));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter could then
    // press one that the user never chose.
    button->setAutoDefault(false);
    if (width > 0) {
        // Width in characters of the button's font plus its 15-pixel side padding.
        const QFontMetrics metrics(button->font());
        // With a '0' 7 pixels wide, a width of 10 gives 10 * 7 + 30 = 100 pixels. It is a minimum,
        // so longer text can still widen the button.
        button->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * width + 30);
    }
    // The button is also the connection's context, so the stored command lives no longer than the
    // button. An empty command is allowed and makes the click do nothing.
    QObject::connect(button, &QPushButton::clicked, button, [command = std::move(command)] {
        if (command) command();
    });
    return button;
}

// "640X480" is lowered, split at index 3 and read as 640 and 480. Only the first 'x' splits, so
// "1x2x3" throws on its second half, "2x3".
std::pair<int, int> parse_window_size(std::string_view size) {
    const std::string lower = text::ascii_lower(size);
    const std::size_t x = lower.find('x');
    if (x == std::string::npos) throw std::invalid_argument("invalid window size");
    return {whole_number(std::string_view(lower).substr(0, x)),
            whole_number(std::string_view(lower).substr(x + 1))};
}

// For an owner at x 100 and 800 wide, a 400-wide window starts at 100 + 200 = 300; a 1000-wide one
// would start at 0, but the clamp keeps it at 100.
QPoint modal_origin(const QRect& owner, int width, int height) {
    return {owner.x() + std::max(0, (owner.width() - width) / 2),
            owner.y() + std::max(0, (owner.height() - height) / 2)};
}

std::pair<QDialog*, QFrame*> make_modal(QWidget* owner, const QString& title, std::string_view size) {
    const auto [width, height] = parse_window_size(size);  // fails before any window exists

    auto* window = new QDialog(owner);
    window->hide();
    window->setAttribute(Qt::WA_DeleteOnClose);  // Escape and the close box destroy it
    window->setWindowTitle(title);
    window->setWindowModality(Qt::ApplicationModal);
    window->setFixedSize(width, height);

    // Pending layout work is delivered first, so the geometry read next is current. Without an
    // owner the empty rectangle puts the window at 0,0.
    QApplication::sendPostedEvents(owner, QEvent::LayoutRequest);
    const QRect area = owner ? owner->geometry() : QRect();
    window->setGeometry(QRect(modal_origin(area, width, height), QSize(width, height)));

    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(18, 18, 18, 18);
    auto* body = new QFrame(window);
    body->setProperty("card", true);
    outer->addWidget(body);
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(26, 24, 26, 24);
    inner->setSpacing(0);
    inner->setAlignment(Qt::AlignTop);  // content stacks from the top, as callers add it

    // show() does not block as exec() would: the caller gets the body back at once and fills it
    // while the window is already visible.
    window->show();
    window->raise();
    window->activateWindow();
    window->setFocus(Qt::ActiveWindowFocusReason);
    return {window, body};
}

QString pick_folder(QWidget* owner, const QString& title, const QString& start) {
    FolderPicker picker(owner, title, start);
    picker.setFileMode(QFileDialog::Directory);
    picker.setOption(QFileDialog::ShowDirsOnly, true);
    // The system dialogs refuse folders that do not exist yet.
    picker.setOption(QFileDialog::DontUseNativeDialog, true);
    if (picker.exec() != QDialog::Accepted) return {};
    const QStringList files = picker.selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

// Escape counts as No, the box's only rejecting button.
bool ask_yes_no(QWidget* owner, const QString& title, const QString& text) {
    return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString pick_file(QWidget* owner, const QString& caption) {
    // The second filter admits every file, so callers cannot count on a .txt name.
    return QFileDialog::getOpenFileName(owner, caption, qtext(text::from_path(platform::home_folder())),
                                        QCoreApplication::translate("MainWindow", "Cookie 文件 (*.txt);;所有文件 (*)"));
}

}  // namespace orvanta::ui
