// Dialog building blocks.
#include "ui/dialog_parts.hpp"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QVariant>

#include <algorithm>

#include "util/translate.hpp"

namespace orvanta::ui {

namespace {

// Rebuilds the label's whole style sheet from the properties stored on it. setStyleSheet replaces
// the previous sheet, so colour, background and padding must all be written again even when one of
// them changed; keeping them as properties is what lets set_label_color do that.
void apply_look(QLabel* label) {
    const QString background = label->property("dialog_bg").toString();
    const int pad_x = label->property("dialog_pad_x").toInt();
    const int pad_y = label->property("dialog_pad_y").toInt();
    QString sheet = "QLabel { color: " + label->property("dialog_fg").toString() + "; ";
    sheet += background.isEmpty() ? QStringLiteral("background: transparent; ")
                                  : "background-color: " + background + "; ";
    // A style sheet lists vertical padding before horizontal, hence pad_y first: pad_x 8 and pad_y
    // 2 give "padding: 2px 8px".
    sheet += QStringLiteral("padding: %1px %2px; }").arg(pad_y).arg(pad_x);
    label->setStyleSheet(sheet);
}

}  // namespace

// An exception_ptr cannot be read directly, so the exception is thrown again and caught by type.
// The pointer must hold an exception.
std::string error_message(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return text::translate("DialogParts", "未知错误。");
    }
}

QLabel* make_dialog_label(QWidget* parent, const QString& text, const LabelLook& look) {
    auto* label = new QLabel(text, parent);
    label->setFont(ui_font(look.face, look.points, look.bold));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setProperty("dialog_fg", qcolor(look.color));
    // An empty background is stored as an empty string, which apply_look turns into "transparent".
    label->setProperty("dialog_bg", look.background.empty() ? QString() : qcolor(look.background));
    label->setProperty("dialog_pad_x", look.pad_x);
    label->setProperty("dialog_pad_y", look.pad_y);
    apply_look(label);
    return label;
}

// Expects a label from make_dialog_label: on another one the background and padding properties are
// missing, and the new sheet would set them to transparent and 0.
void set_label_color(QLabel* label, std::string_view color) {
    label->setProperty("dialog_fg", qcolor(color));
    apply_look(label);
}

// A box layout has no margins per item, so the widget gets a small layout of its own that carries
// them; `stretch` applies to that wrapper.
void add_with_margins(QBoxLayout* layout, QWidget* widget, int left, int top, int right, int bottom,
                      int stretch) {
    auto* box = new QVBoxLayout;
    box->setContentsMargins(left, top, right, bottom);
    box->setSpacing(0);
    box->addWidget(widget);
    layout->addLayout(box, stretch);
}

QLabel* add_dialog_head(QBoxLayout* layout, QWidget* body, const QString& kicker, const QString& title,
                        const QString& note, int wrap, int note_below, double title_points) {
    layout->addWidget(make_dialog_label(
        body, kicker, {.face = Face::S, .points = 8, .bold = true, .color = COLORS.purple}));
    add_with_margins(layout,
                     make_dialog_label(body, title, {.face = Face::Y, .points = title_points, .bold = true}),
                     0, 5, 0, 3);
    if (note.isEmpty()) return nullptr;
    QLabel* label = make_dialog_label(body, note, {.face = Face::Y, .points = 8, .color = COLORS.muted});
    label->setWordWrap(true);
    // grow_for_note reads this maximum width back to find out how the note wraps.
    if (wrap > 0) label->setMaximumWidth(wrap);
    add_with_margins(layout, label, 0, 0, 0, note_below);
    return label;
}

// Example: buttons of 120 and 150 px with a spacing of 8 and no side margins need 278 px. In a
// body 250 px wide inside, 28 are missing, so the window grows by 28 and moves 14 to the left. The
// row must already belong to the body's layout, since the body is found through it.
void widen_for_row(QWidget* window, QLayout* row) {
    // Measured before the event loop shows the new buttons: the widths they ask for and the spacing
    // between them (the row's stretches take none), against the body's inner width.
    int needed = 0;
    int widgets = 0;
    for (int i = 0; i < row->count(); ++i) {
        const QWidget* widget = row->itemAt(i)->widget();
        // A child that was not shown yet also counts as hidden in Qt. The second attribute tells a
        // button hidden on purpose, which takes no room, from one that is merely waiting for the
        // dialog to appear.
        const bool hidden = widget && widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
        if (!widget || hidden) continue;
        needed += widget->sizeHint().width();
        ++widgets;
    }
    // Widgets have one gap fewer than their number; the max keeps an empty row from counting a
    // negative gap.
    needed += std::max(0, widgets - 1) * row->spacing() + row->contentsMargins().left() +
              row->contentsMargins().right();
    const QWidget* body = row->parentWidget();
    const QMargins inner = body->layout()->contentsMargins();
    const int missing = needed - (body->contentsRect().width() - inner.left() - inner.right());
    if (missing <= 0) return;
    const QRect frame = window->geometry();
    window->setFixedWidth(frame.width() + missing);
    window->move(frame.x() - missing / 2, frame.y());
}

void grow_for_note(QWidget* window, QLabel* note) {
    constexpr int ONE_LINE = 100000;  // wide enough for any note on one line
    // Both heights include line breaks written in the text, so the difference is the wrapped lines
    // alone. With lines of 15 px, a note wrapping to three gives 45 - 15 = 30 px more height and a
    // window moved up by 15.
    const int extra = note->heightForWidth(note->maximumWidth()) - note->heightForWidth(ONE_LINE);
    if (extra <= 0) return;
    const QRect frame = window->geometry();
    window->setFixedHeight(frame.height() + extra);
    window->move(frame.x(), frame.y() - extra / 2);
}

QLabel* add_status_box(QBoxLayout* layout, QWidget* body, const QString& object_name, int width) {
    QLabel* box = make_dialog_label(
        body, QCoreApplication::translate("DialogParts", "正在读取状态…"),
        {.face = Face::Y, .points = 9, .bold = true, .background = NOTICE_BG, .pad_x = 14, .pad_y = 14});
    box->setObjectName(object_name);
    box->setWordWrap(true);
    // The 28 pixels are the padding of 14 on the left and right, so that `width` is left for the
    // text.
    box->setMaximumWidth(width + 28);
    layout->addWidget(box);
    return box;
}

}  // namespace orvanta::ui
