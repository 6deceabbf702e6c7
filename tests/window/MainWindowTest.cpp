#include "app/window/MainWindow.h"
#include "app/window/Gauge.h"
#include "app/window/GuideText.h"
#include "app/window/GuiThread.h"
#include "app/window/PathEdit.h"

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
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

namespace fs = std::filesystem;
using namespace InstallTexts;
using testing_support::TempDir;

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TempDir> work_;
    std::unique_ptr<TempDir> prefix_;
    fs::path oldCwd_;

    QStringList LogLines(TfmMain& window) {
        QString text = window.meLog->toPlainText();
        return text.isEmpty() ? QStringList() : text.split('\n');
    }
    // A stored map pack made with Info-ZIP zip: two maps in folders and a stray file.
    QString MakePack() {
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
        QSignalSpy finished(&window, &TfmMain::installationFinished);
        QTest::mouseClick(window.buInstall, Qt::LeftButton);
        if (finished.isEmpty() && !finished.wait(20000)) return -1;
        return finished.first().first().toInt();
    }
    QString GameData() {
        return QString::fromStdString((work_->path() / "game" / "Data").string() + "/");
    }

    // A fake home with bottles of the game: HOME and XDG_CONFIG_HOME point into it and
    // no prefix is set, so the window searches every prefix.
    std::map<std::string, std::optional<std::string>> savedEnvironment_;
    void SetEnvironment(const std::string& name, const char* value) {
        if (!savedEnvironment_.count(name)) {
            const char* old = std::getenv(name.c_str());
            savedEnvironment_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    fs::path Home() { return fs::canonical(work_->path()) / "home"; }
    // A bottle whose 32-bit game key names C:\Games\Skarnveil\ (drive C: its drive_c).
    fs::path MakeBottle(const std::string& name) {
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
        fs::create_directories(Home());
        FileSystem().SetWinePrefix("");
        SetEnvironment("HOME", Home().c_str());
        SetEnvironment("XDG_CONFIG_HOME", (Home() / "settings").c_str());
        SetEnvironment("XDG_DATA_HOME", nullptr);
        SetEnvironment("WINEPREFIX", nullptr);
    }

  private slots:
    void init() {
        work_ = std::make_unique<TempDir>();
        prefix_ = std::make_unique<TempDir>();
        oldCwd_ = fs::current_path();
        fs::current_path(work_->path());
        FileSystem().SetWinePrefix(prefix_->str());
        // The window keeps settings under the configuration folder: never the real one.
        fs::create_directories(Home());
        SetEnvironment("HOME", Home().c_str());
        SetEnvironment("XDG_CONFIG_HOME", (Home() / "settings").c_str());
    }
    void cleanup() {
        for (const auto& [name, value] : savedEnvironment_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        savedEnvironment_.clear();
        FileSystem().SetWinePrefix("");
        fs::current_path(oldCwd_);
        work_.reset();
        prefix_.reset();
    }

    // The window can be resized: the path field, the log, the guide and the gauge grow
    // with it, the buttons keep their size.
    void resizeGrowsTheRightControls_data() {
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
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* control = window.findChild<QWidget*>(name);
        QVERIFY(control);
        const QSize before = control->size();
        window.resize(1000, 760);
        QTRY_COMPARE(window.size(), QSize(1000, 760));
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
        QCOMPARE(window.odZips->nameFilters(),
                 (QStringList{"Zip files (*.zip *.zip.001)", "All files (*)"}));
        QCOMPARE(window.odZips->defaultSuffix(), QString("zip"));
        QCOMPARE(window.gaZips->Progress(), 0);
        // Tab order: path, button, log, guide.
        QCOMPARE(window.stPath->nextInFocusChain(), static_cast<QWidget*>(window.buInstall));
    }

    void registryFillsThePath() {
        std::string game = TFileSystem::FromHostPath((work_->path() / "game").string());
        std::string escaped;
        for (char c : "Z:" + game + "\\")
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        std::ofstream(prefix_->path() / "system.reg")
            << "WINE REGISTRY Version 2\n\n[Software\\\\Quillmere\\\\Skarnveil\\\\1.0] 1\n"
               "\"AppPath\"=\""
            << escaped << "\"\n";
        TfmMain window;
        QCOMPARE(window.stPath->text(), GameData());
        QCOMPARE(LogLines(window), (QStringList{kKeyFound, kReady}));
    }

    void severalGamesAreOfferedAndTheChoiceRemembered() {
        UseFakeHome();
        fs::path first = MakeBottle("First");
        fs::path second = MakeBottle("Second");
        QString secondData =
            QString::fromStdString((second / "drive_c/Games/Skarnveil/Data").string() + "/");
        {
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
            window.cbGames->setCurrentIndex(1);
            QCOMPARE(window.stPath->text(), secondData);
            QCOMPARE(FileSystem().WinePrefix(), second.string());
        }
        std::ifstream kept(Home() / "settings/skarnveil-maps/wine-prefix");
        std::string line;
        std::getline(kept, line);
        QCOMPARE(line, second.string());

        // The next start takes the choice again.
        FileSystem().SetWinePrefix("");
        TfmMain again;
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
        QTest::keyClicks(window.stPath, GameData());
        QString shownFolder;
        window.SetFileChooser([&](QFileDialog& dialog, QString& chosen) {
            shownFolder = dialog.directory().absolutePath();
            chosen = pack;
            return true;
        });
        QList<int> cursorShapes;
        window.Flow().Unzip().OnConfirmProcessItem = [&](void*, TAbArchiveItem*, TAbProcessType,
                                                         bool&) {
            RunOnGuiThread([&] {
                cursorShapes << (QApplication::overrideCursor()
                                     ? int(QApplication::overrideCursor()->shape())
                                     : -1);
            });
        };
        QCOMPARE(ClickInstall(window), int(irInstalled));
        QCOMPARE(LogLines(window), (QStringList{kDataCreated, kWorldsCreated, kTextsExtracted,
                                                kMapsExtracted, kInstalled}));
        // Packs are downloaded elsewhere: the dialog does not open in the game's folder.
        QVERIFY(shownFolder + "/" != GameData());
        QCOMPARE(window.gaZips->Progress(), 100);
        QCOMPARE(cursorShapes, (QList<int>{int(Qt::BusyCursor), int(Qt::BusyCursor)}));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(fs::exists(work_->path() / "game" / "Data" / "data" / "a.TXT"));
        QVERIFY(fs::exists(work_->path() / "game" / "Data" / "worlds" / "b.dat"));
    }

    void cancelledChooser() {
        TfmMain window;
        window.stPath->setText(GameData());
        window.gaZips->SetProgress(40);
        window.SetFileChooser([](QFileDialog&, QString&) { return false; });
        QCOMPARE(ClickInstall(window), int(irNotInstalled));
        QCOMPARE(LogLines(window), QStringList{kNotInstalled});
        QCOMPARE(window.gaZips->Progress(), 0);
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void failureRestoresTheCursorAndShowsTheReason() {
        TfmMain window; // no registry value: the path stays empty
        window.SetFileChooser([&](QFileDialog&, QString& chosen) {
            chosen = "/nonexistent/pack.zip";
            return true;
        });
        QStringList warnings;
        window.SetWarningShower([&](const QString& text) { warnings << text; });
        QCOMPARE(ClickInstall(window), int(irFailed));
        const QString reason = QString::fromStdString(window.Flow().FailureReason());
        QVERIFY(!reason.isEmpty());
        QCOMPARE(LogLines(window), (QStringList{kException, "Reason: " + reason}));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].contains(reason), qPrintable(warnings[0]));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Entry failures quote names from the archive: the log shows them escaped, one line each.
    void logShowsHostileNamesEscaped() {
        fs::path game = work_->path() / "game" / "Data";
        std::string name = "a\x1b]0;x\x07\nb.txt";
        fs::create_directories(game / "data" / name); // a folder in the way: the entry fails
        fs::path pack = work_->path() / "hostile.zip";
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
        QCOMPARE(ClickInstall(window), int(irInstalledWithFailures));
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
        TGauge gauge;
        gauge.SetProgress(value);
        QCOMPARE(gauge.Progress(), shown);
        QCOMPARE(gauge.PercentDone(), shown);
    }

    void gaugePaintsBarAndReadablePercent() {
        TfmMain window;
        window.gaZips->SetProgress(50);
        QImage image = window.gaZips->grab().toImage();
        int y = 5; // above the text
        QCOMPARE(QColor(image.pixel(10, y)), QColor(Qt::blue));
        QCOMPARE(QColor(image.pixel(image.width() - 10, y)), QColor(Qt::yellow));
        // The text at 50% straddles the edge: yellow ink over the bar, blue over the rest.
        int mid = image.width() / 2, cy = image.height() / 2;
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
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
