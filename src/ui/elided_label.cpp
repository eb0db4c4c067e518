/*
 * Breaks plain text into at most a set number of lines and draws them itself, cutting the last one
 * with an ellipsis, and turns a left-button release on a frame into a callback. Painting and the
 * elided() query both go through _visible_lines with the current contents width, so the answer
 * matches what is drawn. No layout is cached: each call starts again from text() and font(). The
 * height depends on the font and the line count alone, so it is set at construction and again when
 * the font or style changes.
 */
#include "ui/elided_label.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace orvanta::ui {

ElidedLabel::ElidedLabel(const QString& text, int lines, QWidget* parent)
    : QLabel(text, parent), lines_(std::max(1, lines)) {
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    // The text never asks for width: the layout decides, the text is cut to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    _fix_height();
}

QSize ElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // The width of 80 is nominal, because the Ignored policy makes layouts disregard it. With a
    // line spacing of 16, two lines and no margins, the height is 32.
    return {80, fontMetrics().lineSpacing() * lines_ + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return sizeHint();
}

void ElidedLabel::_fix_height() {
    setFixedHeight(sizeHint().height());
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) _fix_height();
}

QStringList ElidedLabel::_visible_lines(int width, bool* cut) const {
    QString value = text();
    value.replace(QLatin1Char('\r'), QString());
    // QTextLayout breaks at the line separator character, not at a newline. The swap is one
    // character for one, and all positions below index this changed value, not text().
    value.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QStringList shown;
    *cut = false;
    if (value.isEmpty() || width <= 0) return shown;

    QTextLayout layout(value, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics metrics(font());
    for (int row = 0; row < lines_; ++row) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const int start = line.textStart();
        const int end = start + line.textLength();
        // With two lines and 50 characters, a second line covering 20 to 38 leaves text over, so
        // everything from 20 on is joined and elided.
        if (row == lines_ - 1 && end < value.size()) {
            // The last line takes the rest of the text on one line, cut at the label's width.
            QString rest = value.mid(start);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            shown << metrics.elidedText(rest.simplified(), Qt::ElideRight, width);
            *cut = true;
            break;
        }
        shown << value.mid(start, end - start).remove(QChar::LineSeparator).trimmed();
    }
    layout.endLayout();
    return shown;
}

bool ElidedLabel::elided() const {
    bool cut = false;
    _visible_lines(contentsRect().width(), &cut);
    return cut;
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    bool cut = false;
    const QStringList lines = _visible_lines(area.width(), &cut);
    const QFontMetrics metrics(font());
    int top = area.top();
    for (const QString& line : lines) {
        painter.drawText(QRect(area.left(), top, area.width(), metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        top += metrics.lineSpacing();
    }
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // A press dragged off the frame before release does not count as a click, and an unset
    // callback is skipped.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && on_click)
        on_click();
}

}  // namespace orvanta::ui
