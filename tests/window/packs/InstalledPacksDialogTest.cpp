// The installed packs' view, offscreen: packs installed through the window's flow, then
// listed and one uninstalled with the button.
#include "window/InstalledPacksDialog.h"
#include "window/MainWindow.h"
#include "window/PathEdit.h"

#include "TestSupport.h"
#include "platform/FileSystem.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

namespace fs = std::filesystem;
using testing_support::TempDir;

// Qt Test runs init before and cleanup after each test slot, so every test starts with no packs
// installed. The helpers stand outside the slots section, or they would be taken for tests.
class InstalledPacksDialogTest : public QObject {
    Q_OBJECT

  private:
    // One object serves all the tests, so the folder is held by a pointer that init can fill anew.
    std::unique_ptr<TempDir> work_;

    // A pack of one map, made with Info-ZIP zip.
    QString MakePack(const std::string& name, const std::string& map, const std::string& text) {
        // Each pack has its own source folder, so packs that hold a map of the same name don't
        // mix.
        fs::path src = work_->path() / ("src-" + name);
        fs::create_directories(src);
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // zip reads it.
        std::ofstream(src / map) << text;
        fs::path pack = work_->path() / name;
        testing_support::RunCommand("cd '" + src.string() + "' && zip -q '" + pack.string() +
                                    "' '" + map + "'");
        return QString::fromStdString(pack.string());
    }
    void InstallThroughTheWindow(TfmMain& window, const QString& pack) {
        // Answers in place of the file dialog, which would wait for a user. The pack is captured
        // by value because the window keeps the function.
        window.SetFileChooser([pack](QFileDialog&, QString& chosen) {
            chosen = pack;
            return true;
        });
        // A pack that replaces a file asks first: yes.
        window.SetConfirmer([](const QString&) { return true; });
        // The installation runs on a worker thread: wait for its end.
        QSignalSpy finished(&window, &TfmMain::installationFinished);
        QTest::mouseClick(window.buInstall, Qt::LeftButton);
        // Keeps the event loop running while it waits, so that a signal sent from the worker can
        // be delivered, and gives up after 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    }

  private slots:
    void init() {
        work_ = std::make_unique<TempDir>();
        // Set before a test makes its window, so code that reads WINEPREFIX sees the test's folder
        // and not the prefix of whoever runs the test.
        setenv("WINEPREFIX", work_->str().c_str(), 1);
    }
    void cleanup() {
        unsetenv("WINEPREFIX");
        work_.reset();
    }

    void listsNewestFirstAndUninstalls() {
        const fs::path data = work_->path() / "game" / "Data";
        fs::create_directories(data / "data");
        // Gives a.zip a file to replace, which its uninstall must put back; b.zip brings a map
        // that replaces nothing.
        std::ofstream(data / "data" / "forest.txt") << "original";
        TfmMain window;
        window.stPath->setText(QString::fromStdString(data.string() + "/"));
        InstallThroughTheWindow(window, MakePack("a.zip", "forest.txt", "from a"));
        InstallThroughTheWindow(window, MakePack("b.zip", "lake.txt", "from b"));

        TInstalledPacksDialog dialog(data.string() + "/");
        QCOMPARE(dialog.lbPacks->count(), 2);
        // Only the start is compared, since the time of the install follows it.
        QVERIFY(dialog.lbPacks->item(0)->text().startsWith("b.zip  (1 map file, "));
        QVERIFY(dialog.lbPacks->item(1)->text().startsWith("a.zip  (1 map file, "));
        // With no row chosen there is nothing to uninstall.
        QVERIFY(!dialog.buUninstall->isEnabled());

        dialog.lbPacks->setCurrentRow(1);
        QVERIFY(dialog.buUninstall->isEnabled());
        // Uninstall asks first, naming the pack and its maps; declined, nothing changes.
        QStringList questions;
        bool answer = false;
        // Captures by reference, so changing answer below turns the same function from no to yes.
        dialog.SetConfirmer([&](const QString& question) {
            questions << question;
            return answer;
        });
        QTest::mouseClick(dialog.buUninstall, Qt::LeftButton);
        QCOMPARE(questions, QStringList{"Uninstall a.zip and its 1 map file? The files it "
                                        "replaced are put back."});
        QCOMPARE(dialog.lbPacks->count(), 2);
        // Declining leaves the result field empty as well as the list unchanged.
        QCOMPARE(dialog.meResult->toPlainText(), QString());
        answer = true;
        QTest::mouseClick(dialog.buUninstall, Qt::LeftButton);
        QCOMPARE(dialog.lbPacks->count(), 1);
        QVERIFY(dialog.lbPacks->item(0)->text().startsWith("b.zip"));
        QVERIFY(dialog.meResult->toPlainText().contains("Restored data/forest.txt"));
        std::ifstream in(data / "data" / "forest.txt");
        std::string content((std::istreambuf_iterator<char>(in)), {});
        QCOMPARE(QString::fromStdString(content), QString("original"));
        // This map belongs to b.zip, so uninstalling a.zip must not touch it.
        QVERIFY(fs::exists(data / "data" / "lake.txt"));
    }

    // The chosen pack's maps and the files it replaced, with their owner; Verify reads
    // its maps and names the changed and the missing ones.
    void showsMapsAndConflictsAndVerifies() {
        const fs::path data = work_->path() / "game" / "Data";
        fs::create_directories(data / "data");
        std::ofstream(data / "data" / "forest.txt") << "original";
        TfmMain window;
        window.stPath->setText(QString::fromStdString(data.string() + "/"));
        // a.zip and c.zip both write lake.txt, so one replaces the other, while b.zip replaces the
        // game's own forest.txt. With the newest first, c is row 0, b row 1 and a row 2.
        InstallThroughTheWindow(window, MakePack("a.zip", "lake.txt", "from a"));
        InstallThroughTheWindow(window, MakePack("b.zip", "forest.txt", "from b"));
        InstallThroughTheWindow(window, MakePack("c.zip", "lake.txt", "from c"));

        TInstalledPacksDialog dialog(data.string() + "/");
        QCOMPARE(dialog.lbPacks->count(), 3);
        QVERIFY(dialog.lbPacks->item(1)->text().endsWith(" UTC, complete)"));
        dialog.lbPacks->setCurrentRow(1); // b.zip
        QVERIFY(dialog.meDetails->toPlainText().contains(
            "data/forest.txt replaces the game's own file (kept; uninstall puts it back)"));
        QVERIFY(dialog.meDetails->toPlainText().contains("  data/forest.txt"));
        dialog.lbPacks->setCurrentRow(0); // c.zip
        QVERIFY2(dialog.meDetails->toPlainText().contains("data/lake.txt replaces the one of a.zip"),
                 qPrintable(dialog.meDetails->toPlainText()));
        // The same conflict is told from the other side: the older pack names the one that wrote
        // over its map.
        dialog.lbPacks->setCurrentRow(2); // a.zip
        QVERIFY(dialog.meDetails->toPlainText().contains("data/lake.txt is written over by c.zip"));

        dialog.lbPacks->setCurrentRow(1);
        QVERIFY(dialog.buVerify->isEnabled());
        QTest::mouseClick(dialog.buVerify, Qt::LeftButton);
        QCOMPARE(dialog.meResult->toPlainText(), QString("b.zip: its map is intact"));
        // Verify has to read the disk at each click: the dialog stays open while the file is first
        // edited and then removed.
        std::ofstream(data / "data" / "forest.txt") << "edited by the player";
        QTest::mouseClick(dialog.buVerify, Qt::LeftButton);
        QCOMPARE(dialog.meResult->toPlainText(),
                 QString("data/forest.txt changed\nb.zip: 1 changed, 0 missing of 1 map"));
        fs::remove(data / "data" / "forest.txt");
        QTest::mouseClick(dialog.buVerify, Qt::LeftButton);
        QCOMPARE(dialog.meResult->toPlainText(),
                 QString("data/forest.txt missing\nb.zip: 0 changed, 1 missing of 1 map"));

        // Uninstalling the older pack says which pack the file is left to.
        dialog.SetConfirmer([](const QString&) { return true; });
        // Verifying leaves the list as it was, so row 2 is still a.zip. Its map now holds the
        // content of c.zip and must stay.
        dialog.lbPacks->setCurrentRow(2);
        QTest::mouseClick(dialog.buUninstall, Qt::LeftButton);
        QVERIFY2(dialog.meResult->toPlainText().contains("Left data/lake.txt to c.zip"),
                 qPrintable(dialog.meResult->toPlainText()));
    }

    void withoutAGameFolderNothingIsListed() {
        TInstalledPacksDialog dialog("");
        QCOMPARE(dialog.lbPacks->count(), 0);
        QVERIFY(!dialog.buUninstall->isEnabled());
    }

    void windowOpensItFromItsAction() {
        TfmMain window;
        // QVERIFY leaves the test when the action is null, before the next line uses it.
        QVERIFY(window.acPacks);
        QCOMPARE(window.acPacks->shortcut(), QKeySequence("Ctrl+P"));
        // A shortcut works only for an action that has been added to a widget, so having the right
        // keys is not enough.
        QVERIFY(window.actions().contains(window.acPacks));
    }
};

// Makes the application object that widgets need and runs the slots. The moc file is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(InstalledPacksDialogTest)
#include "InstalledPacksDialogTest.moc"
