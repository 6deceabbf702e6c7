// The window program: the installer window, started by skarnveil-maps without arguments
// or with one map pack to install (as a file manager's "Open with" passes it).
#include "window/MainWindow.h"
#include "window/MessageBoxPrompt.h"
#include "platform/Program.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <iostream>

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: skarnveil-maps-window [PACK]\n";
        return 2;
    }
    const std::string pack = argc == 2 ? argv[1] : "";
    if (!HasDisplay()) {
        std::cerr << "skarnveil-maps: no display to open the window on; use 'skarnveil-maps install "
                  << (pack.empty() ? "[ARCHIVE] [--game-dir DIR]" : pack) << "' instead\n";
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Skarnveil maps");
    QApplication::setDesktopFileName("org.skarnveilmaps.Installer");
    SetUserPrompt(std::make_shared<TMessageBoxPrompt>());
    int status = 0;
    {
        // $WINEPREFIX decides alone; without it the window searches every prefix.
        TfmMain window(EnvironmentValue("WINEPREFIX"), nullptr);
        QApplication::setWindowIcon(window.windowIcon());
        if (QScreen* screen = window.screen()) {
            QRect area = screen->availableGeometry();
            window.move(area.center() - window.rect().center());
        }
        window.show();
        // Once the window is up: the confirmation, then the installation.
        if (!pack.empty())
            QTimer::singleShot(0, &window, [&window, &pack] {
                window.OpenPack(QString::fromLocal8Bit(pack.c_str()));
            });
        status = app.exec();
    }
    SetUserPrompt(nullptr);
    return status;
}
