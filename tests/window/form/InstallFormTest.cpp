/*
 * Drives TInstallForm against a recording window and real files in temporary folders, then checks
 * the log, the gauge, the cursor and what is left on disk. Start-up tests write a system.reg into
 * a Wine prefix and call StartupLookup, which fills the path field or refuses the folder. Install
 * tests mostly set that field and the chosen pack themselves and call InstallMaps, then compare
 * its result with the files under the game's Data folder. The fixture changes the working folder
 * of the whole process, so its tests must not share a process at the same time.
 */
#include "window/InstallForm.h"
#include "components/UnZipper.h"

#include "FakeFormView.h"
#include "install/GameLookup.h"
#include "install/InstallTexts.h"
#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace InstallTexts;
using namespace LookupTexts;
using FormTexts::kNotInstalled;
using testing_support::FixturePath;
using testing_support::ReadFileBytes;
using testing_support::Sha256Hex;
using testing_support::TempDir;

namespace {

// Logs are compared whole, so the order counts: both folders, the texts, the maps, the closing
// line. The line with the count names the folder and so is added by FullRunInto.
const std::vector<std::string> kFullRun = {kDataCreated, kWorldsCreated, kTextsExtracted,
                                           kMapsExtracted, kInstalled};

// The window's log of a whole install of the fixture pack into game/Data.
std::vector<std::string> FullRunInto(const fs::path& game) {
    std::vector<std::string> log = kFullRun;
    // 4 is the number of maps the pack places, .txt and .dat together;
    // InstallsTheMapPackByteIdentical counts the same 4 on disk.
    log.push_back(MapsInstalledLine(4, (game / "Data").string()));
    return log;
}

// Replaces a file that is already there. The parent folder must exist, since the stream makes
// none.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Each test runs in its own working folder and Wine prefix.
class InstallFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The form opens a default pack from the working folder when it is made, so each test
        // starts in an empty one. The old folder is kept for TearDown.
        oldCwd_ = fs::current_path();
        fs::current_path(work_.path());
        // Tests put their drive links in here, and making a link doesn't make its parent folder.
        fs::create_directories(prefix_.path() / "dosdevices");
        game_ = work_.path() / "game";
        // The game's folder exists: a folder given for it that does not is refused.
        fs::create_directories(game_);
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the process has left work_
        // by the time its TempDir goes.
        fs::current_path(oldCwd_);
    }
    // Writes over the file of an earlier call, so a loop can use it for each case. The arch line
    // marks a 64-bit prefix, where the keys of 32-bit programs sit under Wow6432Node.
    void WriteSystemReg(const std::string& body) {
        WriteText(
            prefix_.path() / "system.reg",
            "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n" +
                body);
    }
    // Escapes a Windows path as Wine writes it in system.reg.
    static std::string RegText(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out;
    }
    // Gives the path in the form the lookup shows it, with a final "/". Data itself is not made
    // here, so a test can tell whether the install made it.
    void UseGameFolder(TFakeView& view) { view.pathText = (game_ / "Data").string() + "/"; }

    TempDir work_;
    TempDir prefix_;
    // Lies inside work_, so a scan of work_ also finds what was written beside the game folder.
    fs::path game_;
    fs::path oldCwd_;
};

// A missing key or value is a normal outcome and must not throw. Without the game's own key the
// log stays empty; with that key but no usable AppPath it gets kKeyNotFound, and the path field
// stays empty in both.
TEST_F(InstallFlowTest, StartupLookupRegistryStates) {
    struct Case {
        const char* what;
        std::string systemReg; // empty: no system.reg at all
        std::string pathText;
        std::vector<std::string> log;
    };
    // No z: link is made in dosdevices, yet these cases must resolve: Z: stands for the root of
    // the host's file system.
    std::string gameZ = "Z:" + TFileSystem::FromHostPath(game_.string()) + "\\";
    // Four backslashes in the source are two in the file, which is how Wine writes one in a key's
    // name. This key is the parent alone, without the 1.0 key that holds AppPath.
    std::string key = "[Software\\\\Quillmere\\\\Skarnveil] 1700000000\n#time=1d9\n\n";
    std::string version = "[Software\\\\Quillmere\\\\Skarnveil\\\\1.0] 1700000000\n#time=1d9\n";
    std::string dataFolder = (game_ / "Data").string() + "/";
    Case cases[] = {
        {"no registry", "", "", {}},
        {"game key absent", "[Software\\\\Other] 1\n\"AppPath\"=\"C:\\\\x\\\\\"\n", "", {}},
        {"version key absent", key, "", {kKeyNotFound}},
        {"value absent", version + "\"Other\"=\"x\"\n", "", {kKeyNotFound}},
        {"value empty", version + "\"AppPath\"=\"\"\n", "", {kKeyNotFound}},
        {"value of another type", version + "\"AppPath\"=hex:43,3a\n", "", {kKeyNotFound}},
        {"value found",
         version + "\"AppPath\"=\"" + RegText(gameZ) + "\"\n",
         dataFolder,
         {kKeyFound, kReady}},
        {"value without final backslash",
         version + "\"AppPath\"=\"" + RegText(gameZ.substr(0, gameZ.size() - 1)) + "\"\n",
         dataFolder,
         {kKeyFound, kReady}},
        {"32-bit view",
         "[Software\\\\Wow6432Node\\\\Quillmere\\\\Skarnveil\\\\1.0] 1\n\"AppPath\"=\"" +
             RegText(gameZ) + "\"\n",
         dataFolder,
         {kKeyFound, kReady}},
    };
    for (const auto& c : cases) {
        // Keeps a case without a registry from reading the file of the case before it. A file that
        // isn't there is no error for remove.
        fs::remove(prefix_.path() / "system.reg");
        if (!c.systemReg.empty()) WriteSystemReg(c.systemReg);
        TFakeView view;
        TInstallForm flow(view);
        flow.StartupLookup(prefix_.str());
        EXPECT_EQ(view.pathText, c.pathText) << c.what;
        EXPECT_EQ(view.log, c.log) << c.what;
        // A gauge that was never set would give -1 here, so 0 means it was really set.
        EXPECT_EQ(view.LastGauge(), 0) << c.what;
    }
}

TEST_F(InstallFlowTest, DriveLettersResolveThroughDosdevices) {
    // D:\Game\ shows <drive d>/Game/Data/ and the maps land below it.
    // As Wine lays it out: dosdevices/d: -> ../drive_d
    fs::path driveD = prefix_.path() / "drive_d";
    fs::create_directories(driveD / "Game");
    // A relative link is resolved from the folder it lies in, so ../drive_d leads from dosdevices
    // to drive_d in the prefix.
    fs::create_directory_symlink("../drive_d", prefix_.path() / "dosdevices" / "d:");
    WriteSystemReg(
        "[Software\\\\Quillmere\\\\Skarnveil\\\\1.0] 1\n\"AppPath\"=\"D:\\\\Game\\\\\"\n");
    TFakeView view;
    TInstallForm flow(view);
    flow.StartupLookup(prefix_.str());
    // The field must show the folder the link leads to, not the way through dosdevices/d:.
    EXPECT_EQ(view.pathText, (driveD / "Game" / "Data").string() + "/");
    EXPECT_EQ(view.pathText.back(), '/');

    // Only the pack is chosen here: the install takes its folder from the path field as the lookup
    // left it.
    view.chosen = FixturePath("mappack/All_In_One.zip").string();
    EXPECT_EQ(flow.InstallMaps(), irInstalled);
    EXPECT_TRUE(fs::exists(driveD / "Game" / "Data" / "data" / "forest.txt"));
    EXPECT_TRUE(fs::exists(driveD / "Game" / "Data" / "worlds" / "forest.dat"));
}

// A registry value that is no absolute drive path of an existing folder is refused like
// an unmapped drive: the registry alone never decides where files land.
TEST_F(InstallFlowTest, RegisteredFolderMustBeAnExistingDrivePath) {
    fs::create_directories(prefix_.path() / "drive_c");
    fs::create_directory_symlink("../drive_c", prefix_.path() / "dosdevices" / "c:");
    // This drive is mapped but its target doesn't exist. The path still resolves to nowhere/Game,
    // and that is the folder the refusal has to name.
    fs::create_directory_symlink("../nowhere", prefix_.path() / "dosdevices" / "e:");
    const std::string version = "[Software\\\\Quillmere\\\\Skarnveil\\\\1.0] 1\n\"AppPath\"=";
    // The value is the raw text after the equals sign, so a case can set its type too:
    // dword:00000010 is hexadecimal and is named as 16. A value that is no drive path is named as
    // registered, while one on a mapped drive is named by its host path with a final "/".
    struct Case {
        const char* what;
        std::string value;
        std::string named; // the folder the refusal names
    } cases[] = {
        {"relative", "\"Games\\\\Skarnveil\"", "Games\\Skarnveil"},
        {"UNC", "\"\\\\\\\\server\\\\share\"", "\\\\server\\share"},
        {"a number", "dword:00000010", "16"},
        {"a missing folder", "\"C:\\\\Games\\\\Skarnveil\\\\\"",
         (prefix_.path() / "drive_c" / "Games" / "Skarnveil").string() + "/"},
        {"a dangling drive", "\"E:\\\\Game\"", (prefix_.path() / "nowhere" / "Game").string() + "/"},
    };
    for (const auto& c : cases) {
        WriteSystemReg(version + c.value + "\n");
        TFakeView view;
        TInstallForm flow(view);
        // Caught by hand because the message is compared as well. ADD_FAILURE doesn't throw, so
        // the loop goes on to the other checks and cases.
        try {
            flow.StartupLookup(prefix_.str());
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const EPathError& e) {
            EXPECT_EQ(std::string(e.what()), "Skarnveil is registered in " + prefix_.str() +
                                                 " but its folder " + c.named + " does not exist")
                << c.what;
        }
        EXPECT_TRUE(view.pathText.empty()) << c.what;
        // A refusal must not make the folder it missed.
        EXPECT_FALSE(fs::exists(prefix_.path() / "drive_c" / "Games")) << c.what;
        EXPECT_FALSE(fs::exists(prefix_.path() / "nowhere")) << c.what;
    }
}

TEST_F(InstallFlowTest, UnmappedDriveFailsTheLookupAndResetsTheGauge) {
    WriteSystemReg(
        "[Software\\\\Quillmere\\\\Skarnveil\\\\1.0] 1\n\"AppPath\"=\"Q:\\\\Game\\\\\"\n");
    TFakeView view;
    TInstallForm flow(view);
    // No q: link exists in dosdevices. The exception leaves the lookup with nothing logged, and
    // the gauge must read 0 all the same.
    EXPECT_THROW(flow.StartupLookup(prefix_.str()), EPathError);
    EXPECT_EQ(view.LastGauge(), 0);
    EXPECT_TRUE(view.log.empty());
}

TEST_F(InstallFlowTest, CancelledDialogLogsOneLineAndLeavesTheCursor) {
    TFakeView view;
    UseGameFolder(view);
    view.cancelDialog = true;
    TInstallForm flow(view);
    // Cancelling has a result of its own, apart from irFailed, and so no exception line is logged.
    EXPECT_EQ(flow.InstallMaps(), irNotInstalled);
    EXPECT_EQ(view.log, std::vector<std::string>{kNotInstalled});
    EXPECT_EQ(view.LastGauge(), 0);
    // The dialog starts in the folder of the path field, even though that folder doesn't exist
    // yet.
    EXPECT_EQ(view.initialFolder, view.pathText);
    // A lone restore counts as an error too: the flow may only put back a cursor it has changed.
    for (const auto& e : view.events) EXPECT_TRUE(e != "busy" && e != "restore");
    EXPECT_FALSE(fs::exists(game_ / "Data")); // nothing made in the game folder
}

TEST_F(InstallFlowTest, InstallsTheMapPackByteIdentical) {
    TFakeView view;
    UseGameFolder(view);
    view.chosen = FixturePath("mappack/All_In_One.zip").string();
    TInstallForm flow(view);
    ASSERT_EQ(flow.InstallMaps(), irInstalled);
    EXPECT_EQ(view.log, FullRunInto(game_));

    fs::path data = game_ / "Data" / "data", worlds = game_ / "Data" / "worlds";
    const auto& manifest = testing_support::ManifestFor("mappack/All_In_One.zip");
    int placed = 0;
    for (const auto& entry : manifest.entries) {
        if (entry.expect != "ok") continue;
        std::string file = fs::path(entry.name).filename().string();
        std::string ext = fs::path(file).extension().string();
        // tolower is undefined for a negative char, hence the cast. Only the extension is lowered,
        // so FOREST.TXT would count as a text but keep its name.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The extension alone picks the folder, and the stored folder is dropped: maps/forest.dat
        // goes to Data/worlds/forest.dat. An entry of another type gets an empty path and must
        // turn up in neither folder.
        fs::path target = ext == ".txt" ? data / file : ext == ".dat" ? worlds / file : fs::path();
        if (target.empty()) {
            EXPECT_FALSE(fs::exists(data / file)) << file;
            EXPECT_FALSE(fs::exists(worlds / file)) << file;
            continue;
        }
        ASSERT_TRUE(fs::exists(target)) << target;
        EXPECT_EQ(Sha256Hex(ReadFileBytes(target)), entry.sha256) << target;
        ++placed;
    }
    // Without this count the loop would also pass on a manifest that lists no maps.
    EXPECT_EQ(placed, 4);
    // Stored folders are dropped.
    for (const char* folder : {"maps", "docs", "worlds"}) EXPECT_FALSE(fs::exists(data / folder));
    EXPECT_FALSE(fs::exists(worlds / "maps"));
    EXPECT_FALSE(fs::exists(worlds / "worlds"));

    // The gauge ran to 100 and the busy cursor was shown once and restored last.
    EXPECT_EQ(view.gauge.front(), 0);
    EXPECT_EQ(view.LastGauge(), 100);
    EXPECT_EQ(std::count(view.events.begin(), view.events.end(), "busy"), 1);
    // Log lines and gauge steps are events as well, so nothing may reach the window after the
    // cursor is restored.
    EXPECT_EQ(view.events.back(), "restore");
    EXPECT_FALSE(view.busy);
}

TEST_F(InstallFlowTest, SecondRunOverwritesAndNamesThePlayersChange) {
    TFakeView view;
    UseGameFolder(view);
    view.chosen = FixturePath("mappack/All_In_One.zip").string();
    TInstallForm flow(view);
    ASSERT_EQ(flow.InstallMaps(), irInstalled);
    fs::path forest = game_ / "Data" / "data" / "forest.txt";
    // Read before the player's change, as this is the content the repair has to bring back.
    auto original = ReadFileBytes(forest);
    WriteText(forest, "changed by the player");
    // Drops the lines of the first run, so the comparison below sees the second run alone.
    view.log.clear();
    ASSERT_EQ(flow.InstallMaps(), irInstalled);
    // The same pack again says so before it writes, and writes only the map changed.
    const std::vector<std::string> expected{
        "All_In_One.zip is already installed: repairing data/forest.txt (changed)",
        "data/forest.txt changed since All_In_One.zip was installed: kept as the content it "
        "replaces",
        kTextsExtracted, kInstalled, "1 map file installed into " + (game_ / "Data").string()};
    // There is no line for folders or for the .dat maps, because the repair touches neither, and
    // the count is 1 instead of 4.
    EXPECT_EQ(view.log, expected);
    EXPECT_EQ(ReadFileBytes(forest), original);
}

TEST_F(InstallFlowTest, TypedPathWithoutFinalSeparator) {
    // The path field is editable: a folder typed without its final "/" still works.
    TFakeView view;
    view.pathText = (game_ / "Data").string();
    view.chosen = FixturePath("mappack/All_In_One.zip").string();
    TInstallForm flow(view);
    ASSERT_EQ(flow.InstallMaps(), irInstalled);
    EXPECT_TRUE(fs::exists(game_ / "Data" / "data" / "forest.txt"));
    // Joining the typed text and "data" without a separator would give game/Datadata.
    EXPECT_FALSE(fs::exists(game_ / "Datadata"));
}

TEST_F(InstallFlowTest, FailuresEndWithTheExceptionLine) {
    fs::create_directories(work_.path() / "blocker");
    // Data is a plain file here, so no folder can be made at or below that path.
    WriteText(work_.path() / "blocker" / "Data", "a file where the folder should be");
    struct Case {
        const char* what;
        std::string pathText;
        std::string chosen;
        std::vector<std::string> log;
    };
    std::string gameData = (game_ / "Data").string() + "/";
    Case cases[] = {
        // Without the registry value the path text is empty; "data" alone has no parent.
        {"empty path text", "", FixturePath("mappack/All_In_One.zip").string(), {kException}},
        {"folder cannot be made",
         (work_.path() / "blocker" / "Data").string() + "/",
         FixturePath("mappack/All_In_One.zip").string(),
         {kException}},
        // The pack is read before any folder is made.
        {"chosen file missing", gameData, (work_.path() / "gone.zip").string(), {kException}},
        {"not a zip file",
         gameData,
         FixturePath("broken/not_a_zip_text.zip").string(),
         {kException}},
    };
    for (const auto& c : cases) {
        TFakeView view;
        view.pathText = c.pathText;
        view.chosen = c.chosen;
        TInstallForm flow(view);
        EXPECT_EQ(flow.InstallMaps(), irFailed) << c.what;
        // The window's log ends with the reason.
        std::vector<std::string> log = c.log;
        // The reason is known only after the run, so it is added to the expected lines here.
        log.push_back(flow.FailureReason());
        EXPECT_EQ(view.log, log) << c.what;
        // Guards against an empty or token reason, which the log comparison alone would accept, as
        // it takes the reason from the flow.
        EXPECT_GT(flow.FailureReason().size(), 5u) << c.what;
        // A failure has to restore the cursor too, and only after its reason was logged.
        EXPECT_EQ(view.events.back(), "restore") << c.what;
        EXPECT_FALSE(view.busy) << c.what;
    }
}

TEST_F(InstallFlowTest, VanishedBaseDirectoryFailsTheMapPass) {
    TFakeView view;
    UseGameFolder(view);
    view.chosen = FixturePath("mappack/All_In_One.zip").string();
    // The flow logs this line between the text pass and the map pass, so the folder vanishes after
    // the texts are done and before the install ends.
    view.onLog = [this](const std::string& line) {
        if (line != kTextsExtracted) return;
        // A decoding worker may be making a hidden file in it meanwhile: again until gone.
        std::error_code error;
        // With an error_code, remove_all reports failure as the largest uintmax_t instead of
        // throwing into the flow that called the hook. A folder already gone gives 0 and ends the
        // loop too.
        while (fs::remove_all(game_ / "Data" / "worlds", error) == static_cast<std::uintmax_t>(-1))
            error.clear();
    };
    TInstallForm flow(view);
    EXPECT_EQ(flow.InstallMaps(), irFailed);
    // The map that could not be written is named, whether its decoding or its rename met
    // the missing folder first.
    ASSERT_EQ(view.log.size(), 6u);
    // rfind with position 0 matches only at the start of the line. The rest of it depends on which
    // step failed, so the line is checked by its start and taken out before the exact comparison.
    EXPECT_EQ(view.log[3].rfind("maps/forest.dat not extracted: ", 0), 0u) << view.log[3];
    view.log.erase(view.log.begin() + 3);
    EXPECT_EQ(view.log, (std::vector<std::string>{kDataCreated, kWorldsCreated, kTextsExtracted,
                                                  kException, flow.FailureReason()}));
    EXPECT_EQ(flow.FailureReason().rfind(kNothingInstalled, 0), 0u) << flow.FailureReason();
    EXPECT_FALSE(view.busy);
    // What the map pass wrote before it failed is undone: the game is as it was.
    EXPECT_FALSE(fs::exists(game_ / "Data"));
}

TEST_F(InstallFlowTest, PackWithoutMapsInstallsNothing) {
    WriteText(work_.path() / "readme.doc", "no maps in here\n");
    // The cd makes zip store the bare name readme.doc. The test stops here if the pack could not
    // be made.
    ASSERT_EQ(
        testing_support::RunCommand("cd '" + work_.str() + "' && zip -q nomaps.zip readme.doc"), 0);
    TFakeView view;
    UseGameFolder(view);
    view.chosen = (work_.path() / "nomaps.zip").string();
    TInstallForm flow(view);
    // A pack without maps is not a failure: one line says so and no exception line follows.
    EXPECT_EQ(flow.InstallMaps(), irNoMaps);
    EXPECT_EQ(view.log, std::vector<std::string>{"Nothing installed: no maps in nomaps.zip"});
    EXPECT_EQ(view.LastGauge(), 0);
    EXPECT_FALSE(fs::exists(game_ / "Data")); // nothing made in the game folder
}

TEST_F(InstallFlowTest, FailedEntriesAreLoggedByName) {
    // A bad entry stops the install, which undoes itself; the log says which one failed.
    struct Case {
        const char* archive;
        // This is the name as stored in the pack, folder included, while failedFile is the name it
        // would have on disk: docs/text.txt and text.txt.
        const char* failedName;
        const char* goodFile;
        const char* failedFile;
    } cases[] = {
        {"broken/bitflip_stored_bad_crc.zip", "docs/text.txt", "readme.txt", "text.txt"},
        {"broken/wrong_crc_field.zip", "readme.txt", "text.txt", "readme.txt"},
    };
    for (const auto& c : cases) {
        // Starts each case without a Data folder, so the checks at the end speak of this case
        // alone.
        fs::remove_all(game_ / "Data");
        TFakeView view;
        UseGameFolder(view);
        view.chosen = FixturePath(c.archive).string();
        TInstallForm flow(view);
        EXPECT_EQ(flow.InstallMaps(), irFailed) << c.archive;
        // The folders are named only when a map was written into them before the failure.
        ASSERT_GE(view.log.size(), 3u) << c.archive;
        // The last three lines are the failed entry, the exception line and the reason. A log of 3
        // lines gives 0 and one of 5 gives 2, the two folder lines coming first. The size check
        // above keeps the unsigned subtraction from wrapping.
        const size_t failed = view.log.size() - 3;
        EXPECT_TRUE(failed == 0 || failed == 2) << c.archive;
        EXPECT_EQ(view.log[failed].rfind(c.failedName, 0), 0u) << view.log[failed];
        EXPECT_NE(view.log[failed].find(" not extracted: "), std::string::npos) << view.log[failed];
        std::vector<std::string> rest(view.log.begin() + failed + 1, view.log.end());
        // Nothing may stand between the failed entry and the end, so a second failed entry would
        // show up here.
        EXPECT_EQ(rest, (std::vector<std::string>{kException, flow.FailureReason()}));
        EXPECT_EQ(flow.FailureReason().rfind(kNothingInstalled, 0), 0u) << flow.FailureReason();
        // Neither the good map nor the partial file of the failed entry is left.
        EXPECT_FALSE(fs::exists(game_ / "Data" / "data" / c.goodFile)) << c.archive;
        EXPECT_FALSE(fs::exists(game_ / "Data" / "data" / c.failedFile)) << c.archive;
        EXPECT_FALSE(fs::exists(game_ / "Data")) << c.archive;
    }
}

TEST_F(InstallFlowTest, HostileNamesStayInsideTheGameFolder) {
    TFakeView view;
    UseGameFolder(view);
    view.chosen = FixturePath("broken/zipslip_names.zip").string();
    TInstallForm flow(view);
    TInstallResult result = flow.InstallMaps();
    // Any result but a failure will do, since what counts is where the files land.
    EXPECT_NE(result, irFailed) << flow.FailureReason();
    // Shows that the pack was really unpacked; a flow that wrote nothing would pass the scan
    // below.
    EXPECT_TRUE(fs::exists(game_ / "Data" / "data" / "ok.txt"));
    for (const auto& entry : fs::recursive_directory_iterator(work_.path())) {
        fs::path rel = fs::relative(entry.path(), work_.path());
        // The first part of the relative path decides: game/Data/data/ok.txt gives game, while a
        // file beside the game folder gives its own name.
        EXPECT_TRUE(*rel.begin() == "game") << "written outside the game folder: " << rel;
    }
}

TEST_F(InstallFlowTest, DefaultPackInTheWorkingFolderIsOpenedAtStartup) {
    {
        // The pack is looked for when the form is made, so this form ends with its block and a new
        // one is made once the pack has been copied.
        TFakeView view;
        TInstallForm flow(view);
        EXPECT_EQ(flow.Unzip().OpenArchive(), nullptr);
    }
    fs::copy_file(FixturePath("mappack/All_In_One.zip"), work_.path() / "All_In_One.zip");
    TFakeView view;
    TInstallForm flow(view);
    ASSERT_NE(flow.Unzip().OpenArchive(), nullptr);
    // 8 counts the entries of the pack, not just the 4 that are installed as maps.
    EXPECT_EQ(flow.Unzip().OpenArchive()->Count(), 8);
    EXPECT_EQ(view.LastGauge(), 100); // the catalogue reading moved the gauge
    flow.StartupLookup(prefix_.str());
    // The lookup takes the gauge back from 100 even though this prefix has no registry.
    EXPECT_EQ(view.LastGauge(), 0);
}

TEST_F(InstallFlowTest, UnreadableDefaultPackDoesNotStopTheStart) {
    WriteText(work_.path() / "All_In_One.zip", "not a zip archive at all");
    TFakeView view;
    // The constructor itself is under test: it tries to open the pack, and an error from that must
    // not leave it.
    EXPECT_NO_THROW({ TInstallForm flow(view); });
}

TEST(GuideTextTest, ThirteenLinesExactly) {
    const auto& lines = GuideLines();
    // Stops the test before the indexes below, which go up to 12, could run past the end.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[1], std::string(54, '-'));
    EXPECT_EQ(lines[4], "  ");
    EXPECT_EQ(lines[5], "   \"Program...\\Skarnveil...\\data\\\". ");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(lines[12], "Brannock");
}

} // namespace

namespace {

// The window's start-up undoes what a kill left of an install, and says so.
TEST_F(InstallFlowTest, StartupUndoesAnInstallAKillLeft) {
    const fs::path data = game_ / "Data";
    fs::create_directories(data / "data");
    fs::create_directories(data / ".skarnveil-maps" / "packs");
    WriteText(data / "data" / "Frost.txt", "the pack's frost");
    // The hash is taken of the same text that was written to Frost.txt, so the file and the
    // journal agree.
    const std::string written = testing_support::Sha256Hex(testing_support::BytesOf("the pack's frost"));
    // The state a kill leaves is built by hand: a journal with tab-separated fields for an install
    // of p.zip that had written one map.
    WriteText(data / ".skarnveil-maps" / "packs" / "p.zip.journal",
              "skarnveil-maps journal 2\noperation\tinstall\npack\tp.zip\nsequence\t1\nstore\n"
              "map\tdata/Frost.txt\nwrite\tdata/Frost.txt\t" + written + "\n");
    WriteSystemReg("[Software\\\\Quillmere\\\\Skarnveil\\\\1.0] 1\n\"AppPath\"=\"" +
                   RegText("Z:" + TFileSystem::FromHostPath(game_.string()) + "\\") + "\"\n");
    TFakeView view;
    TInstallForm flow(view);
    flow.StartupLookup(prefix_.str());
    EXPECT_EQ(view.pathText, data.string() + "/");
    // A found registry value logs two lines, as in the registry cases above, so the line at index
    // 2 comes from the undo.
    ASSERT_EQ(view.log.size(), 3u) << (view.log.empty() ? "" : view.log.back());
    EXPECT_NE(view.log[2].find("p.zip was interrupted"), std::string::npos) << view.log[2];
    EXPECT_FALSE(fs::exists(data / "data" / "Frost.txt"));
    // No other pack is installed, so the whole folder of records has to go, not just the journal.
    EXPECT_FALSE(fs::exists(data / ".skarnveil-maps"));
}

} // namespace
