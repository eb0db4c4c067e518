// The progress column of the job list drawn as a bar: a dark track, the filled part in the job's
// colour and the percentage on top.
#pragma once

#include <QStyledItemDelegate>

namespace orvanta::ui {

// Reads the fill (0 to 100) from the cell's PROGRESS_VALUE_ROLE data, else from a number in its text
// ("12 %"), and the fill colour from its PROGRESS_COLOR_ROLE data (a colour name; the accent colour
// when unset). The text is drawn as it is ("视频 60 %").
class ProgressDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

inline constexpr int PROGRESS_COLOR_ROLE = Qt::UserRole + 1;
inline constexpr int PROGRESS_VALUE_ROLE = Qt::UserRole + 2;

}  // namespace orvanta::ui
