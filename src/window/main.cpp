// The window program: the installer window, started by skarnveil-maps without arguments
// or with one map pack to install (as a file manager's "Open with" passes it).
#include "window/MainWindow.h"
#include "window/MessageBoxPrompt.h"
#include "platform/Program.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: skarnveil-maps-window [PACK]\n";

void ShowHelp() {
    std::cout << kUsage
              << "The installer window of skarnveil-maps: installs a Skarnveil map pack (a zip\n"
                 "archive) into the game's folder. With PACK, the window installs it once it is\n"
                 "up, after a confirmation.\n\n"
                 "  -h, --help     show this help\n"
                 "  --version      show the version\n"
                 "  --             what follows is the pack, even when it starts with '-'\n\n"
                 "Without a display, 'skarnveil-maps install PACK' does the same.\n";
}

} // namespace

// Returns 0 after help or version, 2 for a usage error or a missing display, and otherwise the
// event loop's status.
int main(int argc, char** argv) {
    std::vector<std::string> packs;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-" and an empty argument count as packs, and so does everything after the first
        // "--": "-- -a.zip" gives the pack "-a.zip".
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            packs.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            // Answered during parsing, before the display check, so help works in a plain terminal
            // too.
            ShowHelp();
            return 0;
        } else if (argument == "--version") {
            std::cout << "skarnveil-maps-window " << SKARNVEIL_VERSION << "\n";
            return 0;
        } else {
            std::cerr << "skarnveil-maps-window: unknown option '" << argument << "'\n" << kUsage;
            return 2;
        }
    }
    if (packs.size() > 1) {
        std::cerr << kUsage;
        return 2;
    }
    // An empty argument ends up the same as no pack at all.
    const std::string pack = packs.empty() ? "" : packs.front();
    // Must come before QApplication, which ends the process itself when it cannot reach a display.
    if (!HasDisplay()) {
        // The suggested command repeats the pack, with "--" in front when its name starts with a
        // dash: "-a.zip" becomes "install -- -a.zip".
        std::cerr << "skarnveil-maps: no display to open the window on; use 'skarnveil-maps install "
                  << (pack.empty()       ? "[ARCHIVE] [--game-dir DIR]"
                      : pack[0] == '-' ? "-- " + pack
                                       : pack)
                  << "' instead\n";
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Skarnveil maps");
    QApplication::setDesktopFileName("org.skarnveilmaps.Installer");
    // Set before the window exists, so the prompt is in place for whatever the window starts.
    SetUserPrompt(std::make_shared<TMessageBoxPrompt>());
    int status = 0;
    {
        // $WINEPREFIX decides alone; without it the window searches every prefix.
        TfmMain window(EnvironmentValue("WINEPREFIX"), nullptr);
        QApplication::setWindowIcon(window.windowIcon());
        if (QScreen* screen = window.screen()) {
            QRect area = screen->availableGeometry();
            // On a free area of 1920 by 1080 at the origin, a window of 800 by 600 moves to 959 -
            // 399 = 560 and 539 - 299 = 240.
            window.move(area.center() - window.rect().center());
        }
        window.show();
        // Once the window is up: the confirmation, then the installation.
        if (!pack.empty())
            QTimer::singleShot(0, &window, [&window, &pack] {
                // Runs from the event loop; window and pack are captured by reference and both
                // outlive exec().
                window.OpenPack(QString::fromLocal8Bit(pack.c_str()));
            });
        status = app.exec();
    }
    // The window is destroyed at the end of the block above, so the prompt stays set until its
    // destructor has finished.
    SetUserPrompt(nullptr);
    return status;
}
