// Pieces the dialogs are built from: labels in the theme's fonts and colours, the shared head of
// kicker, title and note, and the centred button row.
#pragma once

#include <QString>

#include <climits>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "ui/theme.hpp"

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QWidget;

namespace orvanta::ui {

struct LabelLook {
    Face face = Face::Y;
    double points = 8;
    bool bold = false;
    std::string_view color = COLORS.text;
    std::string_view background = {};  // transparent: the frame's own background shows
    int pad_x = 0;                     // inner margin, pixels
    int pad_y = 0;
};

QLabel* make_dialog_label(QWidget* parent, const QString& text, const LabelLook& look);
// Changes the text colour and keeps the label's background and inner margin.
void set_label_color(QLabel* label, std::string_view color);

// Kicker (S 8 bold, purple), title (Y `title_points` bold, 5 px above and 3 below) and, when `note`
// is not empty, a wrapped note (Y 8, muted) with `note_below` pixels under it. Returns the note, or
// nullptr without one.
QLabel* add_dialog_head(QBoxLayout* layout, QWidget* body, const QString& kicker, const QString& title,
                     const QString& note = {}, int wrap = 0, int note_below = 0, double title_points = 17);

// A fixed-size dialog whose `row` needs more width than the dialog gives it (a longer translation of
// its buttons) grows by what is missing, staying centred where it was; one whose row fits keeps its
// size.
void widen_for_row(QWidget* window, QLayout* row);
// Makes a fixed-size dialog, sized for a one-line note, taller by the lines `note` wraps to beyond
// the first, staying centred where it was.
void grow_for_note(QWidget* window, QLabel* note);

// The bold status box of the browser dialogs (Y 9 on the notice background, wrapped), `width`
// pixels of text wide, added to `layout`.
QLabel* add_status_box(QBoxLayout* layout, QWidget* body, const QString& object_name, int width);

// A count as the %n of a translated text, which Qt takes as an int.
inline int count_of(std::size_t count) {
    return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

// The message of a failure handed over by the task runner.
std::string error_message(std::exception_ptr error);

// Adds `widget` to `layout` with outer spacing of its own (left, top, right, bottom).
void add_with_margins(QBoxLayout* layout, QWidget* widget, int left, int top, int right, int bottom,
                      int stretch = 0);

}  // namespace orvanta::ui
