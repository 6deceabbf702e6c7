// The install command end to end: the built program on fixture map packs.
#include "install/GameLookup.h"
#include "install/InstallTexts.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace InstallTexts;
using namespace LookupTexts;
using testing_support::FixturePath;
using testing_support::ReadFileBytes;
using testing_support::Sha256Hex;
using testing_support::TempDir;

namespace {

// Standard output is kept as lines and standard error as raw text, so a test can compare errors
// down to the final newline.
struct TRun {
    int status;
    std::vector<std::string> out;
    std::string err;
};

std::string Quote(const std::string& text) {
    return testing_support::ShellQuoted(text);
}

// getline drops the line ends: "a\nb\n" gives two lines, and empty text gives an empty vector
// rather than one empty line. A last line without a newline still counts.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// GoogleTest builds a new fixture for each test, so no test sees the folders or installs of
// another.
class InstallCommandTest : public ::testing::Test {
  protected:
    // Runs the program in the work folder, with no terminal and an empty Wine prefix
    // unless the arguments name one.
    TRun Install(const std::string& arguments) {
        // The arguments reach the shell unquoted, so a caller can pass several at once and must
        // quote each path itself. The cd makes relative names such as "game" resolve inside the
        // work folder.
        testing_support::TCapturedRun captured = testing_support::RunCapturing(
            "cd " + Quote(work_.str()) + " && WINEPREFIX=" + Quote(prefix_.str()) + " " +
            Quote(PROGRAM_PATH) + " install " + arguments);
        TRun run;
        run.status = captured.status;
        run.out = Lines(captured.out);
        run.err = captured.err;
        return run;
    }
    // Only names the folder that "--game-dir game" refers to; a test that needs it must create it.
    fs::path Game() const { return work_.path() / "game"; }

    TempDir work_;
    TempDir prefix_;
};

TEST_F(InstallCommandTest, InstallsEveryMapOfTheFixturePack) {
    // Data is left out on purpose: the two "Created the ... folder" lines expected below depend on
    // its folders being absent.
    fs::create_directories(Game());
    TRun run = Install(Quote(FixturePath("mappack/All_In_One.zip").string()) + " --game-dir game");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string data = (Game() / "Data").string();
    EXPECT_EQ(run.out, (std::vector<std::string>{
                           "Created the data folder " + data + "/data",
                           "Created the worlds folder " + data + "/worlds", kTextsExtracted,
                           kMapsExtracted, kInstalled, "4 map files installed into " + data}));
    EXPECT_EQ(run.err, ""); // no progress bar without a terminal

    // Every *.txt entry in data, every *.dat entry in worlds, byte-identical; nothing else.
    std::set<fs::path> expected;
    // The manifest, not the program's output, decides what must be on disk.
    for (const auto& entry : testing_support::ManifestFor("mappack/All_In_One.zip").entries) {
        std::string file = fs::path(entry.name).filename().string();
        std::string ext = fs::path(file).extension().string();
        // Only the extension used for the choice is lowered, so Big.DAT goes to worlds under its
        // own spelling. The cast matters because tolower is undefined for negative char values.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // An empty path marks an entry that is no map; the check below skips it, along with
        // entries the manifest does not expect to read well.
        fs::path folder = ext == ".txt"   ? Game() / "Data" / "data"
                          : ext == ".dat" ? Game() / "Data" / "worlds"
                                          : fs::path();
        if (entry.expect != "ok" || folder.empty()) continue;
        expected.insert(folder / file);
        EXPECT_EQ(Sha256Hex(ReadFileBytes(folder / file)), entry.sha256) << file;
    }
    std::set<fs::path> found;
    // Leaves out files exactly two levels below the store folder, such as
    // .skarnveil-maps/packs/All_In_One.zip.record. Any other extra file under the game folder ends
    // up in found and fails the comparison.
    for (const auto& item : fs::recursive_directory_iterator(Game()))
        if (!item.is_directory() && item.path().parent_path().parent_path().filename() !=
                                        ".skarnveil-maps")
            found.insert(item.path());
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(fs::exists(Game() / "Data" / ".skarnveil-maps" / "packs" /
                           "All_In_One.zip.record"));
}

TEST_F(InstallCommandTest, ExitStatuses) {
    // The first case names no archive, so the pack has to lie in the current folder under this
    // name.
    fs::copy_file(FixturePath("mappack/All_In_One.zip"), work_.path() / "All_In_One.zip");
    fs::create_directories(Game());
    const std::string installedLine =
        "4 map files installed into " + (Game() / "Data").string();
    // The cases run in order on one game folder, so the failing ones run against a game that
    // already has the pack installed.
    struct Case {
        const char* what;
        std::string arguments;
        int status;
        std::string lastLine;     // empty: nothing on standard output
        std::string errorStart;   // empty: nothing on standard error
    } cases[] = {
        {"default archive in the current folder", "--game-dir game", 0, installedLine, ""},
        // A map that cannot be written undoes the whole install.
        {"an entry fails",
         Quote(FixturePath("broken/wrong_crc_field.zip").string()) + " --game-dir game", 2,
         kException, "skarnveil-maps: Nothing installed: wrong_crc_field.zip: "},
        {"archive missing", "missing.zip --game-dir game", 2, kException,
         "skarnveil-maps: Nothing installed: missing.zip: "},
        {"not a zip archive",
         Quote(FixturePath("broken/not_a_zip_text.zip").string()) + " --game-dir game", 2,
         kException, "skarnveil-maps: Nothing installed: not_a_zip_text.zip: "},
        // No --game-dir and nothing in the registry of the prefix: the prefix is named.
        {"no game in the prefix", "", 2, "", "skarnveil-maps: the Wine prefix " + prefix_.str()},
    };
    for (const auto& c : cases) {
        TRun run = Install(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        if (c.lastLine.empty()) {
            EXPECT_TRUE(run.out.empty()) << c.what;
        } else {
            // back() on an empty vector is undefined, so this has to be an ASSERT; it ends the
            // whole test, later cases included.
            ASSERT_FALSE(run.out.empty()) << c.what;
            EXPECT_EQ(run.out.back(), c.lastLine) << c.what;
        }
        if (c.errorStart.empty()) {
            EXPECT_EQ(run.err, "") << c.what;
        } else {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(run.err.rfind(c.errorStart, 0), 0u) << c.what << ": " << run.err;
            EXPECT_EQ(Lines(run.err).size(), 1u) << c.what << ": " << run.err;
            // The prefix alone is not enough: for missing.zip it is 48 characters, so the line
            // needs at least 54, leaving six or more for the reason.
            EXPECT_GT(Lines(run.err).front().size(), c.errorStart.size() + 5)
                << "the reason is missing: " << run.err;
        }
    }
}

TEST_F(InstallCommandTest, GameFolderFromTheWinePrefix) {
    fs::create_directories(work_.path() / "wine" / "drive_c" / "Games" / "Skarnveil");
    fs::create_directories(work_.path() / "wine" / "dosdevices");
    // A relative link target is resolved from the link's own folder, so ../drive_c leads from
    // dosdevices to wine/drive_c.
    fs::create_directory_symlink("../drive_c", work_.path() / "wine" / "dosdevices" / "c:");
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // program starts. Each four backslashes here become two in the file, the registry format's
    // escape for one.
    std::ofstream(work_.path() / "wine" / "system.reg")
        << "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
           "[Software\\\\Wow6432Node\\\\Quillmere\\\\Skarnveil\\\\1.0] 1702633000\n"
           "#time=1da2e7c3a5b1f20\n\"AppPath\"=\"C:\\\\Games\\\\Skarnveil\\\\\"\n";
    // WINEPREFIX still points to the empty prefix, so finding the game shows that the option wins
    // over the environment.
    TRun run = Install(Quote(FixturePath("mappack/All_In_One.zip").string()) + " --wine-prefix " +
                       Quote((work_.path() / "wine").string()));
    ASSERT_EQ(run.status, 0) << run.err;
    // The expected paths go through drive_c, not through the dosdevices link.
    fs::path data = work_.path() / "wine" / "drive_c" / "Games" / "Skarnveil" / "Data";
    EXPECT_EQ(run.out, (std::vector<std::string>{
                           kKeyFound, kReady, "Created the data folder " + data.string() + "/data",
                           "Created the worlds folder " + data.string() + "/worlds",
                           kTextsExtracted, kMapsExtracted, kInstalled,
                           "4 map files installed into " + data.string()}));
    EXPECT_TRUE(fs::exists(data / "data" / "forest.txt"));
    EXPECT_TRUE(fs::exists(data / "worlds" / "Big.DAT"));
}

TEST_F(InstallCommandTest, UsageErrors) {
    struct Case {
        const char* arguments;
        std::string message;
    } cases[] = {
        {"--game-dir", "option '--game-dir' needs a value (DIR)"},
        {"--bogus", "unknown option '--bogus'"},
        {"a.zip b.zip", "unexpected argument 'b.zip'"},
    };
    for (const auto& c : cases) {
        // Left unquoted so that the shell splits "a.zip b.zip" into two arguments.
        TRun run = Install(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_TRUE(run.out.empty()) << c.arguments;
        EXPECT_EQ(run.err,
                  "skarnveil-maps: " + c.message + " (see 'skarnveil-maps install --help')\n")
            << c.arguments;
    }
}

} // namespace
