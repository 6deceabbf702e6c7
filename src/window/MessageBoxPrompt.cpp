#include "window/MessageBoxPrompt.h"

#include "window/GuiThread.h"

#include <QApplication>
#include <QMessageBox>

bool TMessageBoxPrompt::Ask(const std::string& caption, const std::string& text, TButtons buttons) {
    // The engine asks from the installation's worker thread; the box belongs to the GUI
    // thread, and the worker waits for the answer.
    bool ok = false;
    RunOnGuiThread([&] {
        // A message with OK alone reports something that went wrong or needs the user.
        QMessageBox box(buttons == bsOkCancel ? QMessageBox::Question : QMessageBox::Warning,
                        QString::fromStdString(caption), QString::fromStdString(text),
                        buttons == bsOkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                              : QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setWindowModality(Qt::ApplicationModal);
        ok = box.exec() == QMessageBox::Ok;
    });
    return ok;
}
