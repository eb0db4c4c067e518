// The progress column of the job list drawn as a bar: a dark track, the filled part in the job's
// colour and the percentage on top.
#pragma once

#include <QStyledItemDelegate>

namespace orvanta::ui {

// Reads the percentage from the cell's text ("12%") and the fill colour from its Qt::UserRole + 1
// data (a colour name; the accent colour when unset).
class ProgressDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

inline constexpr int PROGRESS_COLOR_ROLE = Qt::UserRole + 1;

}  // namespace orvanta::ui
