/*
 * Elides by painting alone: when ShownText differs from text(), the field draws its own frame and
 * the short form, otherwise QLineEdit paints. The stored text stays whole for callers.
 */
#include "window/PathEdit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

TPathEdit::TPathEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { setToolTip(text); });
}

QRect TPathEdit::TextArea() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    area = area.marginsRemoved(textMargins());
    // The line edit's own inner margin on each side.
    return area.adjusted(2, 0, -2, 0);
}

QString TPathEdit::ShownText() const {
    // With the focus, the whole text is shown so that cursor and selection match it.
    if (hasFocus()) return text();
    // A contents area 200 pixels wide without text margins leaves 196 for the text.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextArea().width());
}

void TPathEdit::paintEvent(QPaintEvent* event) {
    const QString shown = ShownText();
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    // Only the panel: the base paintEvent would draw the full text as well.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   QPalette::Text));
    painter.drawText(TextArea(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}
