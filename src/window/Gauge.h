// A horizontal progress gauge painted by hand: a bar of ForeColor over BackColor and the
// percentage in the middle, drawn in ForeColor over the empty part and in BackColor over
// the bar, so that it stays readable at every value. Painted by QPainter in logical
// pixels, so a scaled screen gets it at its own resolution.
#pragma once

#include <QColor>
#include <QWidget>

class TGauge : public QWidget {
    Q_OBJECT
  public:
    explicit TGauge(QWidget* parent = nullptr);

    int Progress() const { return progress_; }
    // Clamped to MinValue..MaxValue.
    void SetProgress(int value);
    int MinValue() const { return 0; }
    int MaxValue() const { return 100; }
    int PercentDone() const;

    QColor ForeColor() const { return foreColor_; }
    void SetForeColor(const QColor& color);
    QColor BackColor() const { return backColor_; }
    void SetBackColor(const QColor& color);

    QSize sizeHint() const override { return {100, 20}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int progress_ = 0;
    QColor foreColor_ = Qt::black;
    QColor backColor_ = Qt::white;
};
