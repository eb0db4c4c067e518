// Two small widgets of the main window: a label of a fixed number of lines that cuts what does not
// fit with "…" (its text stays whole for the tooltip and for readers of text()), and a frame that
// answers a click.
#pragma once

#include <QFrame>
#include <QLabel>

#include <functional>

namespace orvanta::ui {

class ElidedLabel : public QLabel {
  public:
    ElidedLabel(const QString& text, int lines, QWidget* parent = nullptr);

    // Always `lines` lines high, whatever the text: a changing text never moves what lies below.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Whether the text needs more room than the label has (and is shown cut).
    bool elided() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The text as it is drawn: at most `lines_` lines, the last one cut with "…" when more follows.
    QStringList _visible_lines(int width, bool* cut) const;
    void _fix_height();

    int lines_;
};

class ClickableFrame : public QFrame {
  public:
    explicit ClickableFrame(QWidget* parent = nullptr) : QFrame(parent) {}
    std::function<void()> on_click;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace orvanta::ui
