/*
 * Drives the installer's main window through real installations of small packs built on the spot.
 * init gives each test a fresh work folder, home and Wine prefix through the environment, and
 * cleanup puts the old values back. The environment and registry files have to be ready before a
 * window is constructed, because the constructor fills the path and the log from them. A typical
 * test replaces the window's dialogs with lambdas, starts the installation through ClickInstall
 * and then compares the log, the gauge and the files on disk. The engine works on another thread,
 * so entry watchers reach widgets only through RunOnGuiThread.
 */
#include "window/MainWindow.h"
#include "install/GameLookup.h"
#include "install/InstallTexts.h"
#include "window/Gauge.h"
#include "window/GuideText.h"
#include "window/GuiThread.h"
#include "window/MessageBoxPrompt.h"
#include "window/PathEdit.h"

#include "TestSupport.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <fstream>
#include <atomic>
#include <map>
#include <sys/stat.h>
#include <optional>
#include <set>

namespace fs = std::filesystem;
using namespace InstallTexts;
using namespace LocateTexts;
using namespace LookupTexts;
using FormTexts::kNotInstalled;
using testing_support::TempDir;

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    // The current folder during a test; the game, the home and the packs are made below it.
    std::unique_ptr<TempDir> work_;
    // The Wine prefix that init selects. It has no registry file unless a test writes one, and
    // then the path field starts empty.
    std::unique_ptr<TempDir> prefix_;
    fs::path oldCwd_;

    QStringList LogLines(TfmMain& window) {
        // Splitting an empty string gives a list with one empty string, so an empty log is turned
        // into an empty list first.
        QString text = window.meLog->toPlainText();
        return text.isEmpty() ? QStringList() : text.split('\n');
    }
    // A stored map pack made with Info-ZIP zip: two maps in folders and a stray file.
    QString MakePack() {
        // The pack holds maps/a.TXT, maps/b.dat and readme.doc. The folder names are dropped on
        // installation, the extension's case does not matter, and readme.doc is not counted, so
        // the log reports 2 maps.
        fs::path src = work_->path() / "src";
        fs::create_directories(src / "maps");
        std::ofstream(src / "maps" / "a.TXT") << "map text\n";
        std::ofstream(src / "maps" / "b.dat") << "map data\n";
        std::ofstream(src / "readme.doc") << "read me\n";
        QString pack = QString::fromStdString((work_->path() / "pack.zip").string());
        testing_support::RunCommand("cd '" + src.string() + "' && zip -q -0 -r '" +
                                    pack.toStdString() + "' maps readme.doc");
        return pack;
    }
    // Clicks the button and waits for the installation's end on the worker thread.
    int ClickInstall(TfmMain& window) {
        // The spy has to exist before the click. An installation that ends during the click, as
        // with a cancelled chooser, has already sent its signal, and wait() would only notice a
        // later one; hence the test for an empty spy first. -1 stands for no end within 20
        // seconds.
        QSignalSpy finished(&window, &TfmMain::installationFinished);
        QTest::mouseClick(window.buInstall, Qt::LeftButton);
        if (finished.isEmpty() && !finished.wait(20000)) return -1;
        return finished.first().first().toInt();
    }
    QString GameData() {
        // The slash at the end is part of the text the path field shows, so comparisons with the
        // field need it.
        return QString::fromStdString((work_->path() / "game" / "Data").string() + "/");
    }

    // A fake home with bottles of the game: HOME and XDG_CONFIG_HOME point into it and
    // no prefix is set, so the window searches every prefix.
    std::map<std::string, std::optional<std::string>> savedEnvironment_;
    void SetEnvironment(const std::string& name, const char* value) {
        // Only the first change saves the old value. UseFakeHome sets HOME again after init did;
        // saving at that point would store the fake home as the one to restore.
        if (!savedEnvironment_.count(name)) {
            const char* old = std::getenv(name.c_str());
            savedEnvironment_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    // The canonical path keeps comparisons of path texts valid when the temporary folder is
    // reached through a symbolic link. The work folder must exist, or canonical throws.
    fs::path Home() { return fs::canonical(work_->path()) / "home"; }
    // A bottle whose 32-bit game key names C:\Games\Skarnveil\ (drive C: its drive_c).
    fs::path MakeBottle(const std::string& name) {
        // The link is relative to dosdevices, so c: leads to the bottle's own drive_c. Registry
        // files double each backslash and the C++ literal doubles it again: four in the source are
        // two in the file and one in the value. The game's folder is made without a Data folder,
        // yet the tests expect the path with Data/ at its end.
        fs::path bottle = Home() / ".local/share/bottles/bottles" / name;
        fs::create_directories(bottle / "dosdevices");
        fs::create_directories(bottle / "drive_c" / "Games" / "Skarnveil");
        fs::create_directory_symlink("../drive_c", bottle / "dosdevices" / "c:");
        std::ofstream(bottle / "system.reg")
            << "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
               "[Software\\\\Wow6432Node\\\\Quillmere\\\\Skarnveil\\\\1.0] 1702633000\n"
               "#time=1da2e7c3a5b1f20\n\"AppPath\"=\"C:\\\\Games\\\\Skarnveil\\\\\"\n";
        return bottle;
    }
    void UseFakeHome() {
        // Call this before constructing a window. Without XDG_DATA_HOME the data folder defaults
        // to .local/share under HOME, which is where MakeBottle puts its bottles. Unsetting
        // WINEPREFIX undoes init's choice of a single prefix.
        fs::create_directories(Home());
        SetEnvironment("HOME", Home().c_str());
        SetEnvironment("XDG_CONFIG_HOME", (Home() / "settings").c_str());
        SetEnvironment("XDG_DATA_HOME", nullptr);
        SetEnvironment("WINEPREFIX", nullptr);
    }

  private slots:
    void init() {
        work_ = std::make_unique<TempDir>();
        prefix_ = std::make_unique<TempDir>();
        // The old folder is remembered before the change, because cleanup has to leave the work
        // folder before it can be deleted.
        oldCwd_ = fs::current_path();
        fs::current_path(work_->path());
        // The game's folder exists: a folder given for it that does not is refused.
        fs::create_directories(work_->path() / "game");
        SetEnvironment("WINEPREFIX", prefix_->str().c_str());
        // The window keeps settings under the configuration folder: never the real one.
        fs::create_directories(Home());
        SetEnvironment("HOME", Home().c_str());
        SetEnvironment("XDG_CONFIG_HOME", (Home() / "settings").c_str());
    }
    void cleanup() {
        // Qt Test calls cleanup after a failed test as well, so the real environment comes back in
        // every case.
        for (const auto& [name, value] : savedEnvironment_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        savedEnvironment_.clear();
        // This goes before work_.reset(): otherwise the process would be left in a deleted folder,
        // and the next current_path() call in init would throw.
        fs::current_path(oldCwd_);
        work_.reset();
        prefix_.reset();
    }

    // The window can be resized: the path field, the log, the guide and the gauge grow
    // with it, the buttons keep their size.
    void resizeGrowsTheRightControls_data() {
        // The names are object names, looked up with findChild. The two flags say whether the
        // width and the height must grow when the window does.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("wider");
        QTest::addColumn<bool>("taller");
        QTest::newRow("path") << "stPath" << true << false;
        QTest::newRow("log") << "meLog" << true << true;
        QTest::newRow("guide") << "meGuide" << true << true;
        QTest::newRow("gauge") << "gaZips" << true << false;
        QTest::newRow("install") << "buInstall" << false << false;
        QTest::newRow("cancel") << "buCancel" << false << false;
        QTest::newRow("label") << "Label1" << false << false;
    }
    void resizeGrowsTheRightControls() {
        QFETCH(QString, name);
        QFETCH(bool, wider);
        QFETCH(bool, taller);
        TfmMain window;
        window.show();
        // Sizes are only compared after the window is on screen, so that before holds the sizes of
        // a finished layout.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* control = window.findChild<QWidget*>(name);
        QVERIFY(control);
        const QSize before = control->size();
        window.resize(1000, 760);
        QTRY_COMPARE(window.size(), QSize(1000, 760));
        // The layout may follow the resize a little later. A control that should widen is waited
        // for; for one that should not, the condition holds at once. The comparisons below then
        // demand exactly the expected change, so a button that grew would fail.
        QTRY_VERIFY(control->width() != before.width() || !wider);
        QCOMPARE(control->width() > before.width(), wider);
        QCOMPARE(control->height() > before.height(), taller);
        // Everything stays inside the window, the gauge at the bottom.
        QVERIFY(window.rect().contains(control->geometry()));
        QVERIFY(window.gaZips->geometry().bottom() > window.meGuide->geometry().bottom());
    }

    void formSettings() {
        TfmMain window;
        QCOMPARE(window.windowTitle(), QString("Skarnveil maps"));
        QCOMPARE(window.size(), QSize(548, 453));
        QVERIFY(window.minimumSize() != window.maximumSize()); // resizable
        QVERIFY(window.acceptDrops());
        QVERIFY(!window.windowIcon().isNull());
        QCOMPARE(window.Label1->text(), QString("Path to Skarnveil folder"));
        QCOMPARE(window.buInstall->text(), QString("&Install maps"));
        QVERIFY(!window.stPath->isReadOnly()); // the path can be typed in
        QVERIFY(window.meLog->isReadOnly());
        QVERIFY(window.meGuide->isReadOnly());
        QCOMPARE(window.meLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(window.meGuide->font().pixelSize(), 13);
        QVERIFY(window.meGuide->font().fixedPitch());
        QVERIFY(window.gaZips->font().bold());
        QCOMPARE(window.gaZips->font().pixelSize(), 16);
        QStringList guide = window.meGuide->toPlainText().split('\n');
        QCOMPARE(guide[0], QString("How to install new maps for Skarnveil"));
        QVERIFY(guide.contains(QString("   \"Program...\\Skarnveil...\\data\\\". ")));
        QCOMPARE(window.meGuide->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(window.odZips->windowTitle(), QString("Skarnveil map zipfile"));
        // The first piece of a split pack, .zip.001, can be picked like a whole one.
        QCOMPARE(window.odZips->nameFilters(),
                 (QStringList{"Zip files (*.zip *.zip.001)", "All files (*)"}));
        QCOMPARE(window.odZips->defaultSuffix(), QString("zip"));
        QCOMPARE(window.gaZips->Progress(), 0);
        // Tab order: path, button, log, guide.
        QCOMPARE(window.stPath->nextInFocusChain(), static_cast<QWidget*>(window.buInstall));
    }

    void registryFillsThePath() {
        fs::create_directories(work_->path() / "game"); // the registry names an existing folder
        std::string game = TFileSystem::FromHostPath((work_->path() / "game").string());
        std::string escaped;
        for (char c : "Z:" + game + "\\")
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        std::ofstream(prefix_->path() / "system.reg")
            << "WINE REGISTRY Version 2\n\n[Software\\\\Quillmere\\\\Skarnveil\\\\1.0] 1\n"
               "\"AppPath\"=\""
            << escaped << "\"\n";
        TfmMain window;
        // The registry names the game folder itself. The field shows it with Data/ added, although
        // only the game folder exists on disk.
        QCOMPARE(window.stPath->text(), GameData());
        QCOMPARE(LogLines(window), (QStringList{kKeyFound, kReady}));
        // The registry's folder is not typed over by accident: Change... makes it editable.
        QVERIFY(window.stPath->isReadOnly());
        // isHidden() tells whether the control itself was hidden. isVisible() would be false for
        // every control here, since the window is never shown.
        QVERIFY(!window.buChange->isHidden());
        QTest::mouseClick(window.buChange, Qt::LeftButton);
        QVERIFY(!window.stPath->isReadOnly());
        QVERIFY(window.buChange->isHidden());
    }

    // Browse... picks the game's folder and the field shows the Data folder it means; a
    // folder that does not exist is named in the log and the field keeps its text.
    void browseShowsTheDataFolderMeant() {
        // The folder is called DATA on purpose: the field has to take the spelling found on disk,
        // not add Data beside it on a file system that tells case apart.
        fs::create_directories(work_->path() / "game" / "DATA");
        TfmMain window;
        QVERIFY(!window.stPath->isReadOnly());
        QVERIFY(window.buChange->isHidden());
        QString picked = QString::fromStdString((work_->path() / "game").string());
        // The lambda holds picked by reference, so the assignment further down changes what the
        // second click on Browse returns.
        window.SetFolderChooser([&](QString& folder) {
            folder = picked;
            return true;
        });
        QTest::mouseClick(window.buBrowse, Qt::LeftButton);
        const QString data = QString::fromStdString((work_->path() / "game" / "DATA").string() + "/");
        QCOMPARE(window.stPath->text(), data);
        picked = QString::fromStdString((work_->path() / "Skarnvel").string());
        QTest::mouseClick(window.buBrowse, Qt::LeftButton);
        QCOMPARE(window.stPath->text(), data);
        QCOMPARE(LogLines(window), QStringList{"the game folder " + picked + " does not exist"});
        QVERIFY(!fs::exists(work_->path() / "Skarnvel"));
    }

    // The field typed with the game's folder or with its Data folder installs into one
    // place, GAME/Data/data; a folder typed wrong is refused and never created.
    void typedFolderHasOneMeaning() {
        const fs::path game = work_->path() / "Skarnveil";
        fs::create_directories(game / "Data");
        QString pack = MakeTextPack(1);
        // Three ways to type one place: the game folder, its Data folder, and Data with a slash at
        // the end, which is what dividing by an empty string adds.
        for (const fs::path& typed : {game, game / "Data", game / "Data" / ""}) {
            // What an earlier round installed is removed, so the file found afterwards was written
            // by this round.
            fs::remove_all(game / "Data" / "data");
            TfmMain window;
            window.stPath->setText(QString::fromStdString(typed.string()));
            window.SetFileChooser([&](QFileDialog&, QString& chosen) {
                chosen = pack;
                return true;
            });
            QCOMPARE(ClickInstall(window), int(irInstalled));
            QVERIFY2(fs::exists(game / "Data" / "data" / "t01.txt"), typed.c_str());
            QVERIFY(!fs::exists(game / "data"));
            QVERIFY(!fs::exists(game / "worlds"));
            QCOMPARE(LogLines(window).last(),
                     QString::fromStdString("1 map file installed into " + (game / "Data").string()));
            // Without this the next round would meet what the previous one left here and would no
            // longer be a first installation.
            fs::remove_all(game / "Data" / ".skarnveil-maps");
        }
        TfmMain window;
        const fs::path typo = work_->path() / "Skarnvel";
        window.stPath->setText(QString::fromStdString(typo.string()));
        window.SetFileChooser([&](QFileDialog&, QString& chosen) {
            chosen = pack;
            return true;
        });
        QStringList warnings;
        // Takes the text of the failure box. Without a replacement a real box would open and wait
        // for a click.
        window.SetWarningShower([&](const QString& text) { warnings << text; });
        QCOMPARE(ClickInstall(window), int(irFailed));
        QVERIFY(!fs::exists(typo));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].startsWith("Nothing installed: "), qPrintable(warnings[0]));
    }

    void severalGamesAreOfferedAndTheChoiceRemembered() {
        UseFakeHome();
        fs::path first = MakeBottle("First");
        fs::path second = MakeBottle("Second");
        QString secondData =
            QString::fromStdString((second / "drive_c/Games/Skarnveil/Data").string() + "/");
        {
            // The block ends the first window before another is made, so the second one can know
            // the choice only from the settings file.
            TfmMain window;
            QVERIFY(!window.cbGames->isHidden());
            QCOMPARE(window.cbGames->count(), 2);
            QCOMPARE(window.cbGames->itemText(0),
                     QString::fromStdString("bottles First " + first.string()));
            QCOMPARE(window.cbGames->itemText(1),
                     QString::fromStdString("bottles Second " + second.string()));
            // Nothing chosen yet: no path, and the log says why.
            QCOMPARE(window.cbGames->currentIndex(), -1);
            QCOMPARE(window.stPath->text(), QString());
            QCOMPARE(LogLines(window),
                     QStringList{QString(kFoundSeveral) + ": choose one in the list"});
            // Choosing in the list does three things, all checked here: it fills the path, it sets
            // the window's prefix, and it writes that prefix into the settings file read below.
            window.cbGames->setCurrentIndex(1);
            QCOMPARE(window.stPath->text(), secondData);
            QCOMPARE(window.WinePrefix(), second.string());
        }
        std::ifstream kept(Home() / "settings/skarnveil-maps/wine-prefix");
        std::string line;
        std::getline(kept, line);
        QCOMPARE(line, second.string());

        // The next start takes the choice again.
        TfmMain again;
        // The remembered prefix is matched to its place in the list, index 1, and the log reads as
        // if a single game had been found.
        QCOMPARE(again.cbGames->currentIndex(), 1);
        QCOMPARE(again.stPath->text(), secondData);
        QCOMPARE(LogLines(again), (QStringList{kKeyFound, kReady}));
    }

    void oneGameFoundFillsThePathWithoutAList() {
        UseFakeHome();
        fs::path only = MakeBottle("Only");
        TfmMain window;
        QVERIFY(window.cbGames->isHidden());
        QCOMPARE(window.stPath->text(),
                 QString::fromStdString((only / "drive_c/Games/Skarnveil/Data").string() + "/"));
    }

    void noGameFoundSaysSo() {
        UseFakeHome();
        TfmMain window;
        QVERIFY(window.cbGames->isHidden());
        QCOMPARE(window.stPath->text(), QString());
        QCOMPARE(LogLines(window).value(0), QString(kNotFoundAnywhere));
        QVERIFY(LogLines(window).value(1).contains("WINEPREFIX=DIR")); // how to point at it
    }

    void buttonInstallsThroughTheChooser() {
        QString pack = MakePack();
        TfmMain window;
        QVERIFY(LogLines(window).isEmpty());
        // The dialog can only open in a folder that exists.
        fs::create_directories(work_->path() / "game" / "Data");
        // The path is typed key by key, as a user would enter it, while other tests set the text
        // directly.
        QTest::keyClicks(window.stPath, GameData());
        QString shownFolder;
        window.SetFileChooser([&](QFileDialog& dialog, QString& chosen) {
            shownFolder = dialog.directory().absolutePath();
            chosen = pack;
            return true;
        });
        QList<int> cursorShapes;
        // The watcher runs on the worker thread, so the cursor is looked at on the GUI thread. -1
        // records that no override cursor was set at that moment.
        window.SetEntryWatcher([&](const std::string&) {
            RunOnGuiThread([&] {
                cursorShapes << (QApplication::overrideCursor()
                                     ? int(QApplication::overrideCursor()->shape())
                                     : -1);
            });
        });
        QCOMPARE(ClickInstall(window), int(irInstalled));
        QCOMPARE(LogLines(window),
                 (QStringList{kDataCreated, kWorldsCreated, kTextsExtracted, kMapsExtracted,
                              kInstalled,
                              QString::fromStdString(MapsInstalledLine(
                                  2, (work_->path() / "game" / "Data").string()))}));
        // Packs are downloaded elsewhere: the dialog does not open in the game's folder.
        QVERIFY(shownFolder + "/" != GameData());
        QCOMPARE(window.gaZips->Progress(), 100);
        // One shape for each of the two maps; readme.doc causes no event.
        QCOMPARE(cursorShapes, (QList<int>{int(Qt::BusyCursor), int(Qt::BusyCursor)}));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(fs::exists(work_->path() / "game" / "Data" / "data" / "a.TXT"));
        QVERIFY(fs::exists(work_->path() / "game" / "Data" / "worlds" / "b.dat"));
    }

    void cancelledChooser() {
        TfmMain window;
        window.stPath->setText(GameData());
        // The gauge starts at 40 so that the 0 expected below shows a reset and not merely the
        // initial value.
        window.gaZips->SetProgress(40);
        window.SetFileChooser([](QFileDialog&, QString&) { return false; });
        QCOMPARE(ClickInstall(window), int(irNotInstalled));
        QCOMPARE(LogLines(window), QStringList{kNotInstalled});
        QCOMPARE(window.gaZips->Progress(), 0);
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void failureRestoresTheCursorAndShowsTheReason() {
        TfmMain window; // no registry value: the path stays empty
        // The pack does not exist and the path is empty. The log is compared with the reason the
        // flow reports, so the wording can change without breaking the test.
        window.SetFileChooser([&](QFileDialog&, QString& chosen) {
            chosen = "/nonexistent/pack.zip";
            return true;
        });
        QStringList warnings;
        window.SetWarningShower([&](const QString& text) { warnings << text; });
        QCOMPARE(ClickInstall(window), int(irFailed));
        const QString reason = QString::fromStdString(window.Flow().FailureReason());
        QVERIFY(!reason.isEmpty());
        QCOMPARE(LogLines(window), (QStringList{kException, reason}));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].contains(reason), qPrintable(warnings[0]));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Entry failures quote names from the archive: the log shows them escaped, one line each.
    void logShowsHostileNamesEscaped() {
        fs::path game = work_->path() / "game" / "Data";
        std::string name = "a\x1b]0;x\x07\nb.txt";
        // A folder with the entry's exact name, control characters included, cannot be replaced by
        // a file, so writing this entry fails and its name gets into the log.
        fs::create_directories(game / "data" / name); // a folder in the way: the entry fails
        fs::path pack = work_->path() / "hostile.zip";
        // The backslashes are doubled for C++. The shell leaves them alone inside double quotes,
        // and Python turns them into the real escape, bell and newline characters.
        testing_support::RunCommand(
            "python3 -c \"import zipfile,sys; zipfile.ZipFile(sys.argv[1],'w').writestr("
            "'a\\x1b]0;x\\x07\\nb.txt','x')\" '" +
            pack.string() + "'");
        TfmMain window;
        window.stPath->setText(GameData());
        window.SetFileChooser([&](QFileDialog&, QString& chosen) {
            chosen = QString::fromStdString(pack.string());
            return true;
        });
        window.SetWarningShower([](const QString&) {});
        // A map that cannot be written undoes the install.
        QCOMPARE(ClickInstall(window), int(irFailed));
        QStringList lines = LogLines(window);
        bool escapedLine = false;
        for (const QString& line : lines)
            escapedLine = escapedLine || line.startsWith("a\\x1b]0;x\\x07\\nb.txt not extracted: ");
        QVERIFY2(escapedLine, qPrintable(lines.join(" | ")));
        QVERIFY(!window.meLog->toPlainText().contains(QChar(0x1b)));
    }

    void gaugeClamps_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("shown");
        QTest::newRow("below") << -5 << 0;
        QTest::newRow("inside") << 42 << 42;
        QTest::newRow("full") << 100 << 100;
        QTest::newRow("above") << 150 << 100;
    }
    void gaugeClamps() {
        QFETCH(int, value);
        QFETCH(int, shown);
        // The limits apply to the stored value, not just to the painting: 150 reads back as 100
        // and -5 as 0.
        TGauge gauge;
        gauge.SetProgress(value);
        QCOMPARE(gauge.Progress(), shown);
        QCOMPARE(gauge.PercentDone(), shown);
    }

    void gaugePaintsBarAndReadablePercent() {
        TfmMain window;
        window.gaZips->SetProgress(50);
        // grab() paints the gauge into an image without the window being shown.
        QImage image = window.gaZips->grab().toImage();
        int y = 5; // above the text
        QCOMPARE(QColor(image.pixel(10, y)), QColor(Qt::blue));
        QCOMPARE(QColor(image.pixel(image.width() - 10, y)), QColor(Qt::yellow));
        // The text at 50% straddles the edge: yellow ink over the bar, blue over the rest.
        int mid = image.width() / 2, cy = image.height() / 2;
        // Any pixel near the centre that differs from the background on its side counts as ink.
        // The second loop starts at mid + 1 so that the column at the bar's edge cannot count as
        // text.
        bool yellowOnBar = false, blueOnRest = false;
        for (int x = mid - 30; x < mid; ++x)
            for (int yy = cy - 8; yy < cy + 8; ++yy)
                if (QColor(image.pixel(x, yy)) != QColor(Qt::blue)) yellowOnBar = true;
        for (int x = mid + 1; x < mid + 30; ++x)
            for (int yy = cy - 8; yy < cy + 8; ++yy)
                if (QColor(image.pixel(x, yy)) != QColor(Qt::yellow)) blueOnRest = true;
        QVERIFY(yellowOnBar);
        QVERIFY(blueOnRest);
    }

    // ---- A pack from outside: the command line's argument and a drop ----

    // A pack of count stored text maps t01.txt, t02.txt, ... made with Info-ZIP zip.
    QString MakeTextPack(int count, const std::string& zipOptions = "-0") {
        // The number is padded to two digits, so 1 gives t01.txt, and the file holds "map 1" with
        // a newline. The names go to zip one by one in rising order, which fixes the order of the
        // entries in the pack.
        fs::path src = work_->path() / "many";
        fs::create_directories(src);
        std::string names;
        for (int i = 1; i <= count; ++i) {
            std::string name = QString("t%1.txt").arg(i, 2, 10, QChar('0')).toStdString();
            std::ofstream(src / name) << "map " << i << "\n";
            names += " " + name;
        }
        QString pack = QString::fromStdString((work_->path() / "many.zip").string());
        // The wrong answers the tests give must fail the password check.
        testing_support::MakeWithDistinctPasswordChecks(
            "cd '" + src.string() + "' && zip -q " + zipOptions + " '" + pack.toStdString() +
                "'" + names,
            pack.toStdString(), {"sesame-9", "wrong-guess", "wrong"});
        return pack;
    }
    // This helper and the others that return a value stand among the slots but are not run as
    // tests: Qt Test calls only private slots that return void and take no arguments.
    fs::path MapsFolder() { return work_->path() / "game" / "Data" / "data"; }
    static std::string ReadAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void packArgumentInstallsAfterTheConfirmation_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed") << true;
        QTest::newRow("declined") << false;
    }
    void packArgumentInstallsAfterTheConfirmation() {
        QFETCH(bool, confirmed);
        QString pack = MakePack();
        TfmMain window;
        window.stPath->setText(GameData());
        bool chooserShown = false;
        // The assignment is also the return value: the lambda notes that it was called and returns
        // true.
        window.SetFileChooser([&](QFileDialog&, QString&) { return chooserShown = true; });
        QString question;
        window.SetConfirmer([&](const QString& text) {
            question = text;
            return confirmed;
        });
        // OpenPack starts the work without the button, so ClickInstall cannot be used and the test
        // needs a spy of its own, made before the call.
        QSignalSpy finished(&window, &TfmMain::installationFinished);
        // Relative, as a shell passes it: the window makes it absolute.
        fs::current_path(work_->path());
        window.OpenPack("pack.zip");
        // The question is asked before OpenPack returns, so it can be read without waiting. It has
        // to contain the absolute path although only pack.zip was passed.
        QVERIFY2(question.contains(pack), qPrintable(question));
        if (!confirmed) {
            QVERIFY(!window.IsInstalling());
            QCOMPARE(LogLines(window), QStringList{kNotInstalled});
            QVERIFY(!fs::exists(work_->path() / "game" / "Data" / "data"));
            return;
        }
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().toInt(), int(irInstalled));
        QVERIFY(!chooserShown); // the pack answers the dialog
        QVERIFY(fs::exists(MapsFolder() / "a.TXT"));
        QVERIFY(fs::exists(work_->path() / "game" / "Data" / "worlds" / "b.dat"));
        // The button afterwards asks for a pack again.
        window.SetFileChooser([&](QFileDialog&, QString&) { chooserShown = true; return false; });
        QCOMPARE(ClickInstall(window), int(irNotInstalled));
        QVERIFY(chooserShown);
    }

    QMimeData* UrlData(const QString& file) {
        // The caller owns the returned object. A drag or drop event only points to it, so it has
        // to outlive the event.
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(file)});
        return data;
    }

    void dropAcceptsOnlyPacks_data() {
        // The name alone decides: none of these files exists. A split pack is opened by its first
        // piece, so .002 is refused.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("zip") << "pack.zip" << true;
        QTest::newRow("upper case") << "PACK.ZIP" << true;
        QTest::newRow("first volume piece") << "pack.zip.001" << true;
        QTest::newRow("second volume piece") << "pack.zip.002" << false;
        QTest::newRow("text") << "notes.txt" << false;
    }
    void dropAcceptsOnlyPacks() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        TfmMain window;
        std::unique_ptr<QMimeData> data(UrlData(QString::fromStdString(work_->str()) + "/" + name));
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
    }

    void droppedPackIsInstalled() {
        QString pack = MakePack();
        TfmMain window;
        window.stPath->setText(GameData());
        // The chooser answers with a cancel. If the drop opened it, the result would be
        // irNotInstalled instead of irInstalled.
        window.SetFileChooser([](QFileDialog&, QString&) { return false; });
        int confirmations = 0;
        // Counts the question and agrees to it in one expression, since the incremented count is
        // above zero.
        window.SetConfirmer([&](const QString&) { return ++confirmations > 0; });
        QSignalSpy finished(&window, &TfmMain::installationFinished);
        std::unique_ptr<QMimeData> data(UrlData(pack));
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, data.get(), Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        QCOMPARE(confirmations, 1);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().toInt(), int(irInstalled));
        QVERIFY(fs::exists(MapsFolder() / "a.TXT"));
    }

    // ---- A live window ----

    // While the pack is extracted the GUI thread serves events: the gauge has moved, the
    // install button is off and Cancel is on; the engine's events come from another thread.
    void windowStaysLiveDuringTheInstallation() {
        QString pack = MakeTextPack(8);
        TfmMain window;
        window.stPath->setText(GameData());
        window.SetFileChooser([&](QFileDialog&, QString& chosen) {
            chosen = pack;
            return true;
        });
        struct TSeen {
            bool otherThread, installOff, cancelOn, packsOff;
            int gauge;
        };
        QList<TSeen> seen;
        QThread* gui = QThread::currentThread();
        window.SetEntryWatcher([&](const std::string&) {
            // The thread is compared before the switch to the GUI thread; inside the inner lambda
            // the answer would always be the GUI thread. The list is filled only in there, so it
            // needs no lock.
            bool other = QThread::currentThread() != gui;
            RunOnGuiThread([&] {
                seen << TSeen{other, !window.buInstall->isEnabled(), window.buCancel->isEnabled(),
                              !window.buPacks->isEnabled() && !window.acPacks->isEnabled(),
                              window.gaZips->Progress()};
                window.gaZips->grab(); // it can paint now
            });
        });
        QCOMPARE(ClickInstall(window), int(irInstalled));
        QCOMPARE(seen.size(), 8);
        for (const TSeen& s : seen) {
            QVERIFY(s.otherThread);
            QVERIFY(s.installOff);
            QVERIFY(s.cancelOn);
            QVERIFY(s.packsOff); // no uninstall while the store is written
        }
        // From the second entry on, the gauge shows the entries done so far.
        for (int i = 2; i < seen.size(); ++i) {
            QVERIFY(seen[i].gauge > seen[i - 1].gauge);
            QVERIFY(seen[i].gauge < 100);
        }
        QVERIFY(window.buInstall->isEnabled());
        QVERIFY(!window.buCancel->isEnabled());
    }

    // Cancel stops the engine at its next event and undoes what the pack wrote: its new
    // files are removed, the game's file it replaced is put back.
    void cancelLeavesTheGameAsItWas() {
        QString pack = MakeTextPack(10);
        fs::create_directories(MapsFolder());
        // The pack has a t02.txt too, so the installation has to replace this file and, once
        // cancelled, bring its text back.
        std::ofstream(MapsFolder() / "t02.txt") << "the game's own";
        TfmMain window;
        window.stPath->setText(GameData());
        window.SetFileChooser([&](QFileDialog&, QString& chosen) {
            chosen = pack;
            return true;
        });
        QStringList warnings;
        window.SetWarningShower([&](const QString& text) { warnings << text; });
        window.SetConfirmer([](const QString&) { return true; });
        int confirmed = 0;
        window.SetEntryWatcher([&](const std::string&) {
            // At the fourth entry t01 to t03 have been handled, the replaced t02 among them, so
            // there is something to undo. Clicking from the watcher fixes the moment; a timer
            // could come too early or too late.
            if (++confirmed == 4) RunOnGuiThread([&] { window.buCancel->click(); });
        });
        QCOMPARE(ClickInstall(window), int(irFailed));
        // The maps folder existed before the installation, so it stays with its single file.
        QCOMPARE(testing_support::NamesUnder(MapsFolder()), (std::set<std::string>{"t02.txt"}));
        QCOMPARE(ReadAll(MapsFolder() / "t02.txt"), std::string("the game's own"));
        QStringList lines = LogLines(window);
        // The conflict was said before writing; the last line says the game is as it was.
        QVERIFY2(lines.contains(
                     "data/t02.txt replaces the game's own file (kept; uninstall puts it back)"),
                 qPrintable(lines.join(" | ")));
        QCOMPARE(lines.last(), QString("Cancelled: nothing installed; the game is as it was"));
        QCOMPARE(window.gaZips->Progress(), 0);
        QVERIFY(warnings.isEmpty()); // the user asked for it: no error box
        QVERIFY(window.buInstall->isEnabled());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Closing the window while it installs cancels first (undoing what was written) and
    // closes once the worker is done.
    void closeWhileInstallingCancelsFirst() {
        QString pack = MakeTextPack(6);
        TfmMain window;
        window.show();
        window.stPath->setText(GameData());
        window.SetFileChooser([&](QFileDialog&, QString& chosen) {
            chosen = pack;
            return true;
        });
        int confirmed = 0;
        QStringList asked;
        window.SetConfirmer([&](const QString& question) {
            asked << question;
            return true;
        });
        window.SetEntryWatcher([&](const std::string&) {
            // close() has to return false: the window refuses to go while the worker runs. A
            // failed QVERIFY in here leaves only the lambda, but Qt Test still records the
            // failure.
            if (++confirmed == 2) RunOnGuiThread([&] { QVERIFY(!window.close()); });
        });
        QCOMPARE(ClickInstall(window), int(irFailed));
        // The window closes after the signal that ClickInstall waits for, so this is given time.
        QTRY_VERIFY(!window.isVisible());
        // Just the question about closing; the pack replaces nothing and so asks nothing of its
        // own.
        QCOMPARE(asked.size(), 1);
        // The data folder was the install's: it went with it.
        QVERIFY(!fs::exists(MapsFolder()));
    }

    // A pack with a slow map (20 MB compressed with bzip2) between quick ones.
    QString MakeSlowPack() {
        // The fixed seed gives the same data in every run. Three million six-letter words with a
        // space between them make 20,999,999 bytes. The order matters: Frost.txt is written before
        // the slow map, so a cancel has a finished file to undo, and New.dat follows it.
        const fs::path pack = work_->path() / "slow.zip";
        testing_support::RunCommand(
            "python3 -c \"import random, sys, zipfile\n"
            "random.seed(3)\n"
            "words = [bytes(random.choice(b'abcdefghij') for _ in range(6)) for _ in range(3000)]\n"
            "data = b' '.join(random.choice(words) for _ in range(3000000))\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
            "z.writestr('Frost.txt', 'frost from the pack', zipfile.ZIP_DEFLATED)\n"
            "z.writestr('Huge_World.dat', data, zipfile.ZIP_BZIP2)\n"
            "z.writestr('New.dat', 'new world', zipfile.ZIP_DEFLATED)\n"
            "z.close()\" '" + pack.string() + "'");
        return QString::fromStdString(pack.string());
    }
    // Every file and folder below the game with its content, mode and time.
    std::map<std::string, std::string> GameSnapshot() {
        // A game folder that does not exist gives an empty map. lstat describes a link itself
        // instead of its target. Folders contribute their mode only, because adding and removing a
        // file changes a folder's time even when the result is the same.
        std::map<std::string, std::string> seen;
        const fs::path game = work_->path() / "game";
        if (!fs::exists(game)) return seen;
        for (const auto& entry : fs::recursive_directory_iterator(game)) {
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            std::string facts = std::to_string(st.st_mode);
            if (S_ISREG(st.st_mode))
                facts += " " + std::to_string(st.st_mtim.tv_sec) + "." +
                         std::to_string(st.st_mtim.tv_nsec) + " " + ReadAll(entry.path());
            seen[fs::relative(entry.path(), game).string()] = facts;
        }
        return seen;
    }

    // Cancel, or a window close, in the middle of the slow map: the install undoes itself
    // and the game is as it was, modes and times included.
    void cancelInTheMiddleOfAnEntry_data() {
        QTest::addColumn<bool>("byClose");
        QTest::newRow("cancel") << false;
        QTest::newRow("close") << true;
    }
    void cancelInTheMiddleOfAnEntry() {
        QFETCH(bool, byClose);
        const QString pack = MakeSlowPack();
        fs::create_directories(MapsFolder());
        std::ofstream(MapsFolder() / "Frost.txt") << "the game's frost";
        // An unusual mode and an old date make a loss visible: a file put back with default
        // permissions or the current time would differ from the snapshot taken next.
        fs::permissions(MapsFolder() / "Frost.txt", fs::perms(0640));
        testing_support::RunCommand("touch -d 2020-02-02 '" + (MapsFolder() / "Frost.txt").string() + "'");
        const auto before = GameSnapshot();
        TfmMain window;
        window.show();
        window.stPath->setText(GameData());
        window.SetFileChooser([&](QFileDialog&, QString& chosen) {
            chosen = pack;
            return true;
        });
        window.SetConfirmer([](const QString&) { return true; });
        std::atomic<bool> inTheEntry = false;
        window.SetEntryWatcher([&](const std::string& entry) {
            if (entry != "Huge_World.dat") return;
            // Well into the entry's decoding, not at its start.
            RunOnGuiThread([&] {
                // The timer lets the watcher return, so the worker goes on and is 250 ms into
                // decoding when the cancel arrives. A click made directly here would come before
                // the entry had started.
                QTimer::singleShot(250, &window, [&] {
                    inTheEntry = true;
                    if (byClose) window.close();
                    else window.buCancel->click();
                });
            });
        });
        QCOMPARE(ClickInstall(window), int(irFailed));
        // Shows that the cancel really came during the slow map. If the timer had never fired, the
        // checks after it would prove nothing.
        QVERIFY(inTheEntry);
        const QStringList lines = LogLines(window);
        QVERIFY2(lines.contains("Cancelled: nothing installed; the game is as it was"),
                 qPrintable(lines.join(" | ")));
        // A cancelled entry must not be reported as one that failed.
        for (const QString& line : lines) QVERIFY2(!line.contains("not extracted"), qPrintable(line));
        QVERIFY2(GameSnapshot() == before, "the game folder changed");
        if (byClose) QTRY_VERIFY(!window.isVisible());
    }

    // An encrypted pack asks its password on the GUI thread, again after a wrong one; the
    // password never reaches the log.
    void encryptedPackAsksThePassword() {
        QString pack = MakeTextPack(2, "-0 -P 'sesame-9'");
        TfmMain window;
        window.stPath->setText(GameData());
        window.SetFileChooser([&](QFileDialog&, QString& chosen) {
            chosen = pack;
            return true;
        });
        QStringList answers{"wrong-guess", "sesame-9"};
        QStringList prompts;
        int asked = 0;
        bool onGui = true;
        window.SetPasswordAsker([&](const QString& prompt, QString& password) {
            // The flag stays true only if every question came on the GUI thread; one from the
            // worker turns it false for good.
            onGui = onGui && QThread::currentThread() == qApp->thread();
            prompts << prompt;
            // value() falls back to the right password when the answers run out, so one question
            // too many shows up in the count below and not as an access beyond the list.
            password = answers.value(asked++, "sesame-9");
            return true;
        });
        QCOMPARE(ClickInstall(window), int(irInstalled));
        QVERIFY(onGui);
        QCOMPARE(asked, 2); // the wrong one, then the right one; the second entry reuses it
        // The prompt names the pack; the second one says the first answer was wrong.
        const QString name = QFileInfo(pack).fileName();
        QCOMPARE(prompts.value(0), name + " is encrypted. Password:");
        // The engine allows three tries, so two are left after the first wrong answer.
        QCOMPARE(prompts.value(1),
                 "Wrong password for " + name + " (2 tries left)\n" + name + " is encrypted. Password:");
        QCOMPARE(testing_support::NamesUnder(MapsFolder()),
                 (std::set<std::string>{"t01.txt", "t02.txt"}));
        QVERIFY(!window.meLog->toPlainText().contains("sesame"));
        QVERIFY(!window.meLog->toPlainText().contains("wrong-guess"));
    }

    // A pack that replaces the game's file asks first, naming it; declined, nothing is
    // written. A pack of the same name with another content is an update: asked with the
    // maps it adds, replaces and removes.
    void updateAndConflictAreAskedBeforeWriting() {
        fs::create_directories(MapsFolder());
        std::ofstream(MapsFolder() / "t01.txt") << "the game's own";
        QString pack = MakeTextPack(2);
        TfmMain window;
        window.stPath->setText(GameData());
        window.SetFileChooser([&](QFileDialog&, QString& chosen) {
            chosen = pack;
            return true;
        });
        QStringList questions;
        // Captured by reference, like the list of questions: setting it between the clicks changes
        // the answer while window and chooser stay the same.
        bool answer = false;
        window.SetConfirmer([&](const QString& question) {
            questions << question;
            return answer;
        });
        // Declining the question ends as irFailed, with the same last log line as a cancel during
        // the writing.
        QCOMPARE(ClickInstall(window), int(irFailed));
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].startsWith(
                     "data/t01.txt replaces the game's own file (kept; uninstall puts it back)\n"),
                 qPrintable(questions[0]));
        QVERIFY(questions[0].endsWith("Install many.zip?"));
        QCOMPARE(ReadAll(MapsFolder() / "t01.txt"), std::string("the game's own"));
        QVERIFY(!fs::exists(MapsFolder() / "t02.txt"));
        QCOMPARE(LogLines(window).last(), QString("Cancelled: nothing installed; the game is as it was"));

        answer = true;
        QCOMPARE(ClickInstall(window), int(irInstalled));
        QCOMPARE(ReadAll(MapsFolder() / "t01.txt"), std::string("map 1\n"));

        // many.zip again, made of t02 and t03: an update.
        fs::remove_all(work_->path() / "many");
        fs::remove(work_->path() / "many.zip");
        fs::create_directories(work_->path() / "many");
        std::ofstream(work_->path() / "many" / "t03.txt") << "map 3\n";
        std::ofstream(work_->path() / "many" / "t02.txt") << "map 2, new\n";
        testing_support::RunCommand("cd '" + (work_->path() / "many").string() +
                                    "' && zip -q '" + pack.toStdString() + "' t02.txt t03.txt");
        questions.clear();
        answer = false;
        QCOMPARE(ClickInstall(window), int(irFailed));
        QCOMPARE(questions.size(), 1);
        // The installation date follows the opening words and changes from run to run, so the text
        // before it and the text after it are checked separately.
        QVERIFY2(questions[0].startsWith("Updating many.zip (installed "), qPrintable(questions[0]));
        QVERIFY2(questions[0].contains("): adds t03.txt; replaces t02.txt; removes t01.txt\n"),
                 qPrintable(questions[0]));
        QVERIFY(fs::exists(MapsFolder() / "t01.txt")); // the old version stays
        answer = true;
        QCOMPARE(ClickInstall(window), int(irInstalled));
        // The new pack has no t01.txt, so the update removes that map, and the game's own file,
        // kept since the first installation, comes back.
        QCOMPARE(ReadAll(MapsFolder() / "t01.txt"), std::string("the game's own"));
        QCOMPARE(ReadAll(MapsFolder() / "t02.txt"), std::string("map 2, new\n"));
        QVERIFY(fs::exists(MapsFolder() / "t03.txt"));
    }

    // The gauge counts bytes: a one-byte map written first moves it by almost nothing
    // when the next map is large; it never passes what is written.
    void gaugeCountsBytesWritten() {
        fs::path src = work_->path() / "sizes";
        fs::create_directories(src);
        std::ofstream(src / "a.txt") << "x";
        {
            // The block closes the file, which writes out the buffered data before zip reads it. 8
            // << 20 is 8,388,608 bytes.
            std::ofstream big(src / "b.txt", std::ios::binary);
            big << std::string(8 << 20, 'm');
        }
        QString pack = QString::fromStdString((work_->path() / "sizes.zip").string());
        testing_support::RunCommand("cd '" + src.string() + "' && zip -q -0 '" + pack.toStdString() +
                                    "' a.txt b.txt");
        TfmMain window;
        window.stPath->setText(GameData());
        window.SetFileChooser([&](QFileDialog&, QString& chosen) {
            chosen = pack;
            return true;
        });
        QList<int> atStart;
        window.SetEntryWatcher([&](const std::string&) {
            RunOnGuiThread([&] { atStart << window.gaZips->Progress(); });
        });
        QCOMPARE(ClickInstall(window), int(irInstalled));
        QCOMPARE(atStart.size(), 2);
        QCOMPARE(atStart[0], 0);
        // A gauge that counted files would already stand at 50 here, with one of two written.
        QVERIFY2(atStart[1] <= 1, qPrintable(QString::number(atStart[1]))); // 1 byte of 8 MiB
        QCOMPARE(window.gaZips->Progress(), 100);
    }

    // Cancel in the password dialog, at the first question or after a wrong answer,
    // cancels the install: no more questions, nothing written, no error box.
    void encryptedPackGivenUpCancels() {
        QString pack = MakeTextPack(2, "-0 -P 'sesame-9'");
        // The first round gives up at the first question, the second after one wrong answer. With
        // wrongFirst 1, the first call compares 1 <= 1 and answers, the second compares 2 <= 1 and
        // returns false, so asked ends at 2.
        for (int wrongFirst = 0; wrongFirst < 2; ++wrongFirst) {
            TfmMain window;
            window.stPath->setText(GameData());
            window.SetFileChooser([&](QFileDialog&, QString& chosen) {
                chosen = pack;
                return true;
            });
            int asked = 0;
            window.SetPasswordAsker([&](const QString&, QString& password) {
                password = "wrong";
                return ++asked <= wrongFirst;
            });
            QStringList warnings;
            window.SetWarningShower([&](const QString& text) { warnings << text; });
            QCOMPARE(ClickInstall(window), int(irFailed));
            QCOMPARE(asked, wrongFirst + 1);
            QVERIFY(!fs::exists(MapsFolder() / "t01.txt"));
            QVERIFY(warnings.isEmpty());
            QCOMPARE(LogLines(window).last(),
                     QString("Cancelled: nothing installed; the game is as it was"));
            QVERIFY(!LogLines(window).contains("New maps are installed, enjoy"));
        }
    }

    // Three wrong answers end the install, the engine's count of tries: the box and the
    // last line say so, the gauge is back at 0.
    void encryptedPackThreeWrongPasswordsFail() {
        QString pack = MakeTextPack(2, "-0 -P 'sesame-9'");
        TfmMain window;
        window.stPath->setText(GameData());
        window.SetFileChooser([&](QFileDialog&, QString& chosen) {
            chosen = pack;
            return true;
        });
        QStringList prompts;
        window.SetPasswordAsker([&](const QString& prompt, QString& password) {
            prompts << prompt;
            password = "wrong";
            return true;
        });
        QStringList warnings;
        window.SetWarningShower([&](const QString& text) { warnings << text; });
        QCOMPARE(ClickInstall(window), int(irFailed));
        // The third wrong answer uses up the last try, so no fourth question follows.
        QCOMPARE(prompts.size(), 3);
        QVERIFY(prompts[2].startsWith("Wrong password for " + QFileInfo(pack).fileName() +
                                      " (1 try left)"));
        const QString last = "Nothing installed: wrong password for " + QFileInfo(pack).fileName();
        QCOMPARE(LogLines(window).last(), last);
        // The box opens once and shows exactly the text of the last log line.
        QCOMPARE(warnings, QStringList{last});
        QCOMPARE(window.gaZips->Progress(), 0);
        QVERIFY(!fs::exists(MapsFolder() / "t01.txt"));
    }

    // The real failure box: warning icon, the reason in its text.
    void failureBoxHasTheWarningIconAndTheReason() {
        TfmMain window;
        window.SetFileChooser([&](QFileDialog&, QString& chosen) {
            chosen = "/nonexistent/pack.zip";
            return true;
        });
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        QTimer poll;
        // The box is modal, so the click does not get past it until it is closed. The timer still
        // fires in the box's own event loop, copies the icon and the text, and accepts the box. It
        // has to be running before the click.
        connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (!box || !box->isVisible()) continue;
                icon = box->icon();
                text = box->text();
                box->accept();
            }
        });
        poll.start(10);
        QCOMPARE(ClickInstall(window), int(irFailed));
        QCOMPARE(icon, QMessageBox::Warning);
        QVERIFY2(text.contains(QString::fromStdString(window.Flow().FailureReason())),
                 qPrintable(text));
    }

    // ---- A readable window ----

    void guideReflowsIntoParagraphs() {
        QString guide = ReflowedGuide(GuideLines());
        QStringList lines = guide.split('\n');
        // Lines of one paragraph are joined, while the title, the rule of 54 dashes, the blank
        // lines, the indented path and the two closing lines stay on their own. The guide's
        // wording is kept as it is.
        QCOMPARE(lines, (QStringList{
                            "How to install new maps for Skarnveil",
                            QString(54, '-'),
                            "Write your Skarnveil path in the above field, if this program did "
                            "not found it. Something like this :",
                            "",
                            "   \"Program...\\Skarnveil...\\data\\\". ",
                            "",
                            "Then push the button \"Install\" and browse for the downloaded file "
                            "\"All_In_One.zip\". When it is found the program will install and "
                            "extract all maps in correct folders.",
                            "",
                            "Have fun",
                            "Brannock",
                        }));
    }

    // At any width the guide wraps only between words and never wider than its memo.
    void guideWrapsAtTheMemosWidth_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("narrowest") << 420;
        QTest::newRow("first size") << 548;
        QTest::newRow("wide") << 1100;
    }
    void guideWrapsAtTheMemosWidth() {
        QFETCH(int, width);
        TfmMain window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(width, 453);
        QTRY_COMPARE(window.width(), width);
        QPlainTextEdit* memo = window.meGuide;
        QTextDocument* document = memo->document();
        // The viewport is the area inside the frame and beside the scroll bar, the width that text
        // can really use.
        const int viewport = memo->viewport()->width();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            QTextLayout* layout = block.layout();
            const QString text = block.text();
            for (int i = 0; i < layout->lineCount(); ++i) {
                QTextLine line = layout->lineAt(i);
                QVERIFY(line.naturalTextWidth() <= viewport);
                // The end is one past the line's last character: start 0 and length 12 give 12, so
                // the character at 11 has to be a space. The last line of a paragraph is exempt,
                // and so is the rule of dashes, which has no space to wrap at.
                int end = line.textStart() + line.textLength();
                if (i + 1 < layout->lineCount() && !text.startsWith('-'))
                    QVERIFY2(text.at(end - 1) == ' ', qPrintable(text.mid(line.textStart(), line.textLength())));
            }
        }
        // "did" and "not" share a line whenever the window is wide enough for the sentence.
        QTextBlock sentence = document->findBlockByNumber(2);
        QVERIFY(sentence.text().contains("did not found"));
        if (width >= 1100) QCOMPARE(sentence.layout()->lineCount(), 1);
    }

    void longPathIsElidedInTheMiddle() {
        TfmMain window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString path = "/home/player/.local/share/Steam/steamapps/compatdata/1234567/pfx/"
                             "drive_c/Program Files (x86)/Quillmere/Skarnveil/Data/";
        window.stPath->setText(path);
        // The path is shortened only while the field does not have the focus, so the focus goes to
        // the button first.
        window.buInstall->setFocus();
        QString shown = window.stPath->ShownText();
        // U+2026 is the ellipsis character that stands for the part left out in the middle.
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        QVERIFY(shown.startsWith("/home/"));
        QVERIFY(shown.endsWith("Skarnveil/Data/"));
        QCOMPARE(window.stPath->text(), path); // the field keeps the whole path
        QCOMPARE(window.stPath->toolTip(), path);
        // Makes the field paint itself once in its shortened state.
        window.stPath->grab();
        // Editing shows it all, and a wide window has room for it.
        window.stPath->setFocus();
        QTRY_VERIFY(window.stPath->hasFocus());
        QCOMPARE(window.stPath->ShownText(), path);
        window.buInstall->setFocus();
        // At 1400 pixels the whole path fits, so it is shown in full even without the focus.
        window.resize(1400, 453);
        QTRY_COMPARE(window.stPath->ShownText(), path);
    }

    void fileDialogStartsWhereThePacksAre_data() {
        QTest::addColumn<bool>("lastFolder");
        QTest::addColumn<bool>("downloads");
        // The expected folder is relative to the fake home, and an empty text means the home
        // itself. The rows go down in priority: the remembered folder wins over the download
        // folder, and the home is used when neither is configured.
        QTest::addColumn<QString>("expected");
        QTest::newRow("last folder") << true << true << "last";
        QTest::newRow("download folder") << false << true << "Fetched";
        QTest::newRow("home") << false << false << "";
    }
    void fileDialogStartsWhereThePacksAre() {
        QFETCH(bool, lastFolder);
        QFETCH(bool, downloads);
        QFETCH(QString, expected);
        // Both folders exist in every row, so only the settings files written below decide which
        // one is used.
        fs::create_directories(Home() / "last");
        fs::create_directories(Home() / "Fetched");
        fs::create_directories(Home() / "settings" / "skarnveil-maps");
        if (lastFolder)
            std::ofstream(Home() / "settings/skarnveil-maps/last-folder") << (Home() / "last").string() << "\n";
        // user-dirs.dirs is the desktop's own list of folders. $HOME stands in it literally and
        // has to be replaced by the window.
        if (downloads)
            std::ofstream(Home() / "settings/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
        QString pack = MakePack();
        TfmMain window;
        window.stPath->setText(GameData());
        QString shownFolder;
        window.SetFileChooser([&](QFileDialog& dialog, QString& chosen) {
            shownFolder = dialog.directory().absolutePath();
            chosen = pack;
            return true;
        });
        QCOMPARE(ClickInstall(window), int(irInstalled));
        QString home = QString::fromStdString(Home().string());
        QCOMPARE(shownFolder, expected.isEmpty() ? home : home + "/" + expected);
        // The folder of the chosen pack is the next start's.
        std::ifstream kept(Home() / "settings/skarnveil-maps/last-folder");
        std::string line;
        std::getline(kept, line);
        // In the first row this also proves an overwrite: the file named the folder last before,
        // and now names the one the pack came from.
        QCOMPARE(QString::fromStdString(line), QString::fromStdString(work_->path().string()));
    }

    // At twice the pixels the gauge is painted at full resolution: the edge of its bar is
    // one sharp step between the two colours.
    void gaugeIsCrispAtTwiceThePixels() {
        TGauge gauge;
        gauge.resize(200, 40);
        gauge.SetForeColor(Qt::blue);
        gauge.SetBackColor(Qt::yellow);
        gauge.SetProgress(50);
        // 200 by 40 units at ratio 2 are 400 by 80 pixels, so y and x below count device pixels
        // and the bar's edge is expected near x = 200.
        QImage image(400, 80, QImage::Format_ARGB32);
        image.setDevicePixelRatio(2);
        gauge.render(&image);
        int y = 8; // above the text
        int blue = 0, yellow = 0, other = 0;
        for (int x = 2; x < 398; ++x) {
            QColor c(image.pixel(x, y));
            if (c == QColor(Qt::blue)) ++blue;
            else if (c == QColor(Qt::yellow)) ++yellow;
            else ++other;
        }
        // A gauge painted at single size and enlarged could leave blended pixels at the edge, and
        // those would count as other. Of the 396 pixels looked at, each colour has about 198; a
        // difference of up to 4 allows for the border and rounding.
        QCOMPARE(other, 0);
        QVERIFY(qAbs(blue - yellow) <= 4);
        QVERIFY(!window_icon_sizes().isEmpty());
    }
    // Returns the icon's sizes only if both 256 and 48 pixels are among them, otherwise an empty
    // list, so the caller needs only to test for emptiness. It takes no arguments but returns a
    // value, so it is not run as a test.
    QList<QSize> window_icon_sizes() {
        TfmMain window;
        QList<QSize> sizes = window.windowIcon().availableSizes();
        return sizes.contains(QSize(256, 256)) && sizes.contains(QSize(48, 48)) ? sizes
                                                                               : QList<QSize>();
    }

    // The engine's prompts (a disk to insert, a question) come from the installation's
    // worker: the box shows on the GUI thread, the worker gets its answer.
    void promptFromTheWorkerShowsOnTheGuiThread_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("icon");
        QTest::newRow("message") << int(TUserPrompt::bsOk) << int(QMessageBox::Warning);
        QTest::newRow("question") << int(TUserPrompt::bsOkCancel) << int(QMessageBox::Question);
    }
    void promptFromTheWorkerShowsOnTheGuiThread() {
        QFETCH(int, buttons);
        QFETCH(int, icon);
        TMessageBoxPrompt prompt;
        QString text;
        int shownIcon = -1;
        bool onGui = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (!box || !box->isVisible()) continue;
                onGui = QThread::currentThread() == box->thread() &&
                        box->thread() == qApp->thread();
                text = box->text();
                shownIcon = box->icon();
                // OK has to count as agreement for both kinds of box, with one button or with two.
                box->button(QMessageBox::Ok)->click();
            }
        });
        poll.start(10);
        bool answer = false;
        // Ask holds the worker until the box has been answered on the GUI thread. The answer
        // starts as false, so it turns true only if the click got back to the worker.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            answer = prompt.Ask("Skarnveil maps", "Insert disk 2",
                                static_cast<TUserPrompt::TButtons>(buttons));
        }));
        worker->start();
        // The waiting macro keeps handling events, which the box and the timer need. A plain
        // worker->wait() would block the GUI thread while the worker waits for it. The results are
        // read only after the thread has finished.
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
        QVERIFY(answer);
        QVERIFY(onGui);
        QCOMPARE(text, QString("Insert disk 2"));
        QCOMPARE(shownIcon, icon);
    }
};

// Creates the application object and runs the private slots. The moc output is included after the
// class because the class is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
