/*
 * Turns a clamped value into a whole percentage, from which both the bar's width and the text are
 * painted. The setters only store state and schedule a repaint; the drawing itself happens in
 * paintEvent.
 */
#include "window/Gauge.h"

#include <QPainter>

#include <algorithm>

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the background, so paintEvent has to cover the whole widget itself:
    // the border, the bar and the rest.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::SetProgress(int value) {
    value = std::clamp(value, MinValue(), MaxValue());
    if (value == progress_) return;
    int shownBefore = PercentDone();
    progress_ = value;
    if (PercentDone() != shownBefore) update();
}

int TGauge::PercentDone() const {
    int range = MaxValue() - MinValue();
    return range <= 0 ? 0 : (progress_ - MinValue()) * 100 / range;
}

void TGauge::SetForeColor(const QColor& color) {
    foreColor_ = color;
    update();
}

void TGauge::SetBackColor(const QColor& color) {
    backColor_ = color;
    update();
}

void TGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect frame = rect();
    painter.setPen(Qt::black);
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    QRect inner = frame.adjusted(1, 1, -1, -1);
    int barWidth = inner.width() * PercentDone() / 100;
    QRect bar(inner.left(), inner.top(), barWidth, inner.height());
    QRect rest(inner.left() + barWidth, inner.top(), inner.width() - barWidth, inner.height());
    painter.fillRect(bar, foreColor_);
    painter.fillRect(rest, backColor_);

    const QString text = QString::number(PercentDone()) + "%";
    painter.setFont(font());
    // The same text is drawn twice at the same place, each pass clipped to one part, so a digit
    // crossing the bar's edge changes colour within itself.
    painter.setClipRect(rest);
    painter.setPen(foreColor_);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(bar);
    painter.setPen(backColor_);
    painter.drawText(inner, Qt::AlignCenter, text);
}
