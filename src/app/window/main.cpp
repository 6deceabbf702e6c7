// The window program: the installer window, started by skarnveil-maps without arguments.
#include "app/window/MainWindow.h"
#include "app/window/MessageBoxPrompt.h"
#include "platform/FileSystem.h"
#include "platform/Program.h"

#include <QApplication>
#include <QScreen>

#include <iostream>

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        std::cerr << "skarnveil-maps: no display to open the window on; use "
                     "'skarnveil-maps install [ARCHIVE] [--game-dir DIR]' instead\n";
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Skarnveil maps");
    QApplication::setWindowIcon(QIcon(":/skarnveil.png"));
    // $WINEPREFIX decides alone; without it the window searches every prefix.
    FileSystem().SetWinePrefix(EnvironmentValue("WINEPREFIX"));
    SetUserPrompt(std::make_shared<TMessageBoxPrompt>());
    TfmMain window;
    if (QScreen* screen = window.screen()) {
        QRect area = screen->availableGeometry();
        window.move(area.center() - window.rect().center());
    }
    window.show();
    int status = app.exec();
    SetUserPrompt(nullptr);
    return status;
}
