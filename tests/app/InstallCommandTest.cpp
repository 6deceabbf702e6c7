// The install command end to end: the built program on fixture map packs.
#include "app/InstallFlow.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace InstallTexts;
using testing_support::FixturePath;
using testing_support::ReadFileBytes;
using testing_support::Sha256Hex;
using testing_support::TempDir;

namespace {

// Standard output is kept as lines, so a test can compare the sequence or just the last one;
// standard error stays whole, as its exact text counts.
struct TRun {
    int status;
    std::vector<std::string> out;
    std::string err;
};

std::string Quote(const std::string& text) {
    return testing_support::ShellQuoted(text);
}

// getline drops each newline, and one at the very end adds no empty line: "a\nb\n" gives a and b.
// Empty text gives an empty vector, which is how a silent run is recognised.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class InstallCommandTest : public ::testing::Test {
  protected:
    // Runs the program in the work folder, with no terminal and an empty Wine prefix
    // unless the arguments name one.
    TRun Install(const std::string& arguments) {
        // The cd lets relative arguments such as game or missing.zip resolve inside the work
        // folder, and the && keeps the program from running elsewhere when the cd fails.
        // WINEPREFIX is set for this command alone, overriding the caller's own.
        testing_support::TCapturedRun captured = testing_support::RunCapturing(
            "cd " + Quote(work_.str()) + " && WINEPREFIX=" + Quote(prefix_.str()) + " " +
            Quote(PROGRAM_PATH) + " install " + arguments);
        TRun run;
        run.status = captured.status;
        run.out = Lines(captured.out);
        run.err = captured.err;
        return run;
    }
    fs::path Game() const { return work_.path() / "game"; }

    TempDir work_;
    TempDir prefix_;
};

TEST_F(InstallCommandTest, InstallsEveryMapOfTheFixturePack) {
    TRun run = Install(Quote(FixturePath("mappack/All_In_One.zip").string()) + " --game-dir game");
    ASSERT_EQ(run.status, 0) << run.err;
    // Comparing the whole vector fixes the order of the lines and rules out extra ones, such as
    // the kKeyFound and kReady lines expected when the registry supplies the folder.
    EXPECT_EQ(run.out, (std::vector<std::string>{kDataCreated, kWorldsCreated, kTextsExtracted,
                                                 kMapsExtracted, kInstalled}));
    EXPECT_EQ(run.err, ""); // no progress bar without a terminal

    // Every *.txt entry in data, every *.dat entry in worlds, byte-identical; nothing else.
    std::set<fs::path> expected;
    for (const auto& entry : testing_support::ManifestFor("mappack/All_In_One.zip").entries) {
        std::string file = fs::path(entry.name).filename().string();
        std::string ext = fs::path(file).extension().string();
        // The lowered extension only chooses the folder; the file keeps its spelling, so Big.DAT
        // goes to worlds as Big.DAT. The cast is needed because tolower is undefined for a
        // negative char.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::path folder = ext == ".txt"   ? Game() / "Data" / "data"
                          : ext == ".dat" ? Game() / "Data" / "worlds"
                                          : fs::path();
        // An entry not marked ok stays out of the expected set, so a file left behind for it makes
        // the comparison below fail.
        if (entry.expect != "ok" || folder.empty()) continue;
        expected.insert(folder / file);
        EXPECT_EQ(Sha256Hex(ReadFileBytes(folder / file)), entry.sha256) << file;
    }
    std::set<fs::path> found;
    for (const auto& item : fs::recursive_directory_iterator(Game()))
        if (!item.is_directory()) found.insert(item.path());
    EXPECT_EQ(found, expected);
}

TEST_F(InstallCommandTest, ExitStatuses) {
    // The first case names no archive, so the program has to pick this file up from its current
    // folder. The last case needs it too: with the archive present, the missing game folder is
    // what ends the run.
    fs::copy_file(FixturePath("mappack/All_In_One.zip"), work_.path() / "All_In_One.zip");
    // Status 1 goes with a run that reached its end although an entry failed, so its last line is
    // still kInstalled; status 2 goes with a run that broke off with kException.
    struct Case {
        const char* what;
        std::string arguments;
        int status;
        std::string lastLine;
        bool reasonOnStderr;
    } cases[] = {
        {"default archive in the current folder", "--game-dir game", 0, kInstalled, false},
        {"an entry fails",
         Quote(FixturePath("broken/wrong_crc_field.zip").string()) + " --game-dir game", 1,
         kInstalled, false},
        {"archive missing", "missing.zip --game-dir game", 2, kException, true},
        {"not a zip archive",
         Quote(FixturePath("broken/not_a_zip_text.zip").string()) + " --game-dir game", 2,
         kException, true},
        // No --game-dir and nothing in the registry: the path is empty and the run fails.
        {"no game folder", "", 2, kException, true},
    };
    for (const auto& c : cases) {
        TRun run = Install(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        ASSERT_FALSE(run.out.empty()) << c.what;
        EXPECT_EQ(run.out.back(), c.lastLine) << c.what;
        if (c.reasonOnStderr) {
            // rfind from position 0 can match only at the start, so this is a starts-with test: 0
            // when the prefix is there, npos otherwise.
            EXPECT_EQ(run.err.rfind("skarnveil-maps: " + std::string(kException) + ": ", 0), 0u)
                << c.what << ": " << run.err;
            EXPECT_GT(Lines(run.err).front().size(), 52u) << "the reason is missing: " << run.err;
        }
    }
}

TEST_F(InstallCommandTest, GameFolderFromTheWinePrefix) {
    fs::create_directories(work_.path() / "wine" / "drive_c");
    fs::create_directories(work_.path() / "wine" / "dosdevices");
    fs::create_directory_symlink("../drive_c", work_.path() / "wine" / "dosdevices" / "c:");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the program starts. Four backslashes in the literal are two in the file.
    std::ofstream(work_.path() / "wine" / "system.reg")
        << "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
           "[Software\\\\Wow6432Node\\\\Quillmere\\\\Skarnveil\\\\1.0] 1702633000\n"
           "#time=1da2e7c3a5b1f20\n\"AppPath\"=\"C:\\\\Games\\\\Skarnveil\\\\\"\n";
    TRun run = Install(Quote(FixturePath("mappack/All_In_One.zip").string()) + " --wine-prefix " +
                       Quote((work_.path() / "wine").string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, (std::vector<std::string>{kKeyFound, kReady, kDataCreated, kWorldsCreated,
                                                 kTextsExtracted, kMapsExtracted, kInstalled}));
    fs::path data = work_.path() / "wine" / "drive_c" / "Games" / "Skarnveil" / "Data";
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
        TRun run = Install(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        // Status 2 is also what a failed run gives; the empty output tells a refused command line
        // from a run that had begun.
        EXPECT_TRUE(run.out.empty()) << c.arguments;
        EXPECT_EQ(run.err,
                  "skarnveil-maps: " + c.message + " (see 'skarnveil-maps install --help')\n")
            << c.arguments;
    }
}

} // namespace
