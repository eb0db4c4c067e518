// Building blocks shared by the main window and its dialogs: the two button kinds, modal windows
// centred on their owner, and the folder picker.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <string_view>
#include <utility>

class QDialog;
class QFrame;
class QPushButton;
class QWidget;

namespace orvanta::ui {

// A flat button (primary: light, normal: dark) with a hand cursor; `width` in characters of its
// font, 0 to fit the text. Not yet placed in a layout.
QPushButton* make_button(QWidget* parent, const QString& text, std::function<void()> command,
                         bool primary = false, int width = 0);

// "WIDTHxHEIGHT" (any case) as two whole numbers; throws std::invalid_argument otherwise.
std::pair<int, int> parse_window_size(std::string_view size);

// Top-left corner of a window of the given size centred on `owner` (client area on screen), never
// left of or above the owner.
QPoint modal_origin(const QRect& owner, int width, int height);

// A modal, fixed-size window owned by `owner`, centred on it; Escape closes and destroys it. Returns
// the window and the body frame that takes the content.
std::pair<QDialog*, QFrame*> make_modal(QWidget* owner, const QString& title, std::string_view size);

// Asks for a folder, starting in `start`; the folder may not exist yet. Empty when cancelled.
QString pick_folder(QWidget* owner, const QString& title, const QString& start);
// The system's dialog for one text file to open, starting in the home folder; empty when cancelled.
QString pick_file(QWidget* owner, const QString& caption);

// A yes/no question box owned by `owner`; true for yes.
bool ask_yes_no(QWidget* owner, const QString& title, const QString& text);

}  // namespace orvanta::ui
