// Painting of the progress column.
#include "ui/progress_delegate.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "ui/theme.hpp"

namespace orvanta::ui {

// Draws in layers: the row background from the base class, the track, the filled part, then the
// text on top.
void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // Row background (selection) as the other cells have it, without the text.
    QStyleOptionViewItem background = option;
    // Fills in the cell's text and state, which the option passed in does not carry yet; the text
    // is kept for the last step.
    initStyleOption(&background, index);
    const QString text = background.text;
    background.text.clear();
    QStyledItemDelegate::paint(painter, background, index);

    // Stays false when no number can be read. Without the value role "12 %" gives 12, but "视频 60
    // %" fails to parse and leaves an empty track under its text.
    bool ok = false;
    double percent = 0;
    if (const QVariant value = index.data(PROGRESS_VALUE_ROLE); value.isValid()) {
        percent = value.toDouble(&ok);
    } else {
        QString digits = text;
        digits.remove(QLatin1Char('%'));
        percent = digits.trimmed().toDouble(&ok);
    }
    percent = std::clamp(percent, 0.0, 100.0);
    const QString wanted = index.data(PROGRESS_COLOR_ROLE).toString();
    const QColor fill(wanted.isEmpty() ? qcolor(COLORS.purple) : wanted);

    const QRect cell = option.rect.adjusted(8, 0, -8, 0);
    // At most 16 pixels, with 12 left free in the row: a 34 pixel row gives 16, a 24 pixel row
    // gives 12.
    const int height = std::min(16, cell.height() - 12);
    const QRectF track(cell.x(), cell.center().y() - height / 2.0 + 0.5, cell.width(), height);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(qcolor(PROGRESS_TRACK)));
    painter->drawRoundedRect(track, 3, 3);
    if (ok && percent > 0) {
        // The fill is a plain rectangle cut to the rounded track, so its left corners stay round
        // at a low percentage and its right edge stays straight until the end.
        QPainterPath clip;
        clip.addRoundedRect(track, 3, 3);
        painter->setClipPath(clip);
        painter->setBrush(fill);
        painter->drawRect(QRectF(track.x(), track.y(), track.width() * percent / 100.0, track.height()));
        // Lifted before the text, which may be wider or taller than the track.
        painter->setClipping(false);
    }
    QFont font = option.font;
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(QColor(qcolor(COLORS.text)));
    painter->drawText(track, Qt::AlignCenter, text);
    painter->restore();
}

}  // namespace orvanta::ui
