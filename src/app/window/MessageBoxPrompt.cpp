/*
 * Puts a prompt to the user as an application-modal message box and reports whether it was
 * confirmed.
 */
#include "app/window/MessageBoxPrompt.h"

#include <QApplication>
#include <QMessageBox>

bool TMessageBoxPrompt::Ask(const std::string& caption, const std::string& text, TButtons buttons) {
    QMessageBox box(QMessageBox::Information, QString::fromStdString(caption),
                    QString::fromStdString(text),
                    buttons == bsOkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    // Cancel, or Escape when Cancel is offered, gives false.
    return box.exec() == QMessageBox::Ok;
}
