// The game folder's field: editable like any line edit, but while it does not have the
// focus a path too long for it is shown elided in the middle, so both its start and the
// game's own folders stay visible; the whole path is the tooltip.
#pragma once

#include <QLineEdit>

class TPathEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TPathEdit(QWidget* parent = nullptr);

    // The text as painted now: the whole text, or the elided one.
    QString ShownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect TextArea() const;
};
