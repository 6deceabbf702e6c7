// How every command takes its arguments, through the real program: help on standard
// output, one line on standard error and status 2 for a command line that cannot run,
// "--" before an argument that starts with a dash.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using TRun = TCapturedRun;

// Paths and names go through here; argument strings given to RunIn do not, as they are shell text
// already.
std::string Quote(const std::string& text) {
    return ShellQuoted(text);
}

// Runs the program in folder with an empty Wine prefix and no terminal.
TRun RunIn(const fs::path& folder, const std::string& arguments) {
    // A local, so it outlives the run: RunCapturing has returned before the prefix is destroyed.
    // Each call makes its own, so no run sees what another left in its prefix.
    TempDir prefix;
    // The cd lets arguments name files relative to folder, and its && keeps the program from
    // starting elsewhere if the folder cannot be entered. arguments is pasted in unquoted so that
    // the shell splits it: '' in it becomes an empty argument, and a mask needs its own quotes to
    // escape expansion.
    return RunCapturing("cd " + Quote(folder.string()) + " && WINEPREFIX=" + Quote(prefix.str()) +
                        " " + Quote(PROGRAM_PATH) + " " + arguments);
}

// Compared as a whole with standard error, final newline included, so a second line or a missing
// hint fails the test.
std::string UsageErrorLine(const std::string& command, const std::string& message) {
    return "skarnveil-maps: " + message + " (see 'skarnveil-maps " + command + " --help')\n";
}

// One command's row in the table. The tests choose their branch by which of these strings are
// empty, so a new row needs the empty ones set with care.
struct TCommandCase {
    std::string command;
    // May hold more than a name: split's row adds the --volume-size it requires, without which a
    // second error could hide the one under test.
    std::string archive;              // a readable archive argument, so only one thing is wrong
    // Written exactly as the help prints them, value names and aliases included.
    std::vector<std::string> options; // every option the help must list
    std::string valueOption;          // an option that takes a value; empty: none takes one
    std::string valueName;            // what its help calls the value
    std::string missingArchive;       // message without ARCHIVE; empty: it has a default
                                      // (or, with archive empty, the command takes none)
};

// A static inside a function is built on the first call, so the table is ready whenever the suite
// asks for it, whatever the order of static initialisation.
const std::vector<TCommandCase>& CommandCases() {
    static const std::vector<TCommandCase> cases = {
        {"install", "pack.zip", {"--game-dir DIR", "--wine-prefix DIR"}, "--game-dir", "DIR", ""},
        {"list", "pack.zip", {"--tsv", "--human"}, "", "", "missing ARCHIVE"},
        {"extract",
         "pack.zip",
         {"-d DIR", "-x MASK", "--junk-paths, -j", "--restore-paths", "--overwrite, -o",
          "--never-overwrite, -n", "--quiet, -q", "--verbose, -v", "--password-file FILE"},
         "-d",
         "DIR",
         "missing ARCHIVE"},
        {"test",
         "pack.zip",
         {"--quiet, -q", "--password-file FILE"},
         "--password-file",
         "FILE",
         "missing ARCHIVE"},
        {"split",
         "pack.zip --volume-size 1M",
         {"--volume-size SIZE", "--output NAME.zip", "--overwrite", "--first-volume-naming"},
         "--volume-size",
         "SIZE",
         "missing ARCHIVE"},
        {"locate", "", {"--tsv"}, "", "", ""},
    };
    return cases;
}

// gtest makes a new fixture for each test and row, so work_ starts out fresh. Six rows by five
// tests give 30 tests, three of which skip: list and locate have no option with a value, and
// locate has no archive.
class CommandOptions : public ::testing::TestWithParam<TCommandCase> {
  protected:
    void SetUp() override {
        fs::copy_file(FixturePath("mappack/All_In_One.zip"), work_.path() / "pack.zip");
    }
    TRun Run(const std::string& arguments) {
        return RunIn(work_.path(), GetParam().command + " " + arguments);
    }
    // Needs a folder holding pack.zip alone, since the last check compares all names. The checks
    // do not stop the test, so one failure still shows status and both streams.
    void ExpectUsageError(const std::string& arguments, const std::string& message) {
        SCOPED_TRACE(GetParam().command + " " + arguments);
        TRun run = Run(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, UsageErrorLine(GetParam().command, message));
        // Nothing was done: the archive was not split, nothing extracted or installed.
        EXPECT_EQ(NamesUnder(work_.path()), std::set<std::string>{"pack.zip"});
    }

    TempDir work_;
};

} // namespace

TEST_P(CommandOptions, HelpAndDashHPrintTheCommandsUsageAndOptions) {
    const TCommandCase& c = GetParam();
    for (const char* help : {"--help", "-h"}) {
        // Help must win over an otherwise runnable command line too: "install pack.zip --help" may
        // not install. For locate the second form is " --help", the same to the shell as the
        // first.
        for (const std::string& arguments : {std::string(help), c.archive + " " + help}) {
            SCOPED_TRACE(c.command + " " + arguments);
            TRun run = Run(arguments);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            // rfind with position 0 can only match at the start, so this is a prefix test.
            EXPECT_EQ(run.out.rfind("Usage: skarnveil-maps " + c.command + " ", 0), 0u) << run.out;
            // The newline, two spaces and trailing space tie the match to an entry of the list:
            // "--overwrite " is found for split, but would not match "--overwrite, -o".
            for (const auto& option : c.options)
                EXPECT_NE(run.out.find("\n  " + option + " "), std::string::npos) << option << "\n"
                                                                                  << run.out;
            EXPECT_NE(run.out.find("\n  -h, --help "), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("\nExit status: 0 "), std::string::npos) << run.out;
            EXPECT_EQ(NamesUnder(work_.path()), std::set<std::string>{"pack.zip"});
        }
    }
}

TEST_P(CommandOptions, UnknownOptionIsOneLineAndStatusTwo) {
    const TCommandCase& c = GetParam();
    // Tried after the archive and, in short form, before it, because the position must not change
    // the message.
    ExpectUsageError(c.archive + " --bogus", "unknown option '--bogus'");
    ExpectUsageError("-Z " + c.archive, "unknown option '-Z'");
}

TEST_P(CommandOptions, EmptyArgumentIsOneLineAndStatusTwo) {
    const TCommandCase& c = GetParam();
    // The empty argument comes first and must be reported itself: "list '' pack.zip" complains of
    // an empty ARCHIVE, not of pack.zip as one argument too many.
    ExpectUsageError("'' " + c.archive,
                     c.archive.empty() ? "unexpected empty argument" : "empty ARCHIVE argument");
    // The bare name stands here instead of c.archive, as split's row would give --volume-size
    // twice.
    if (!c.valueOption.empty())
        ExpectUsageError("pack.zip " + c.valueOption + " ''",
                         "empty " + c.valueName + " for option '" + c.valueOption + "'");
}

TEST_P(CommandOptions, MissingValueIsOneLineAndStatusTwo) {
    const TCommandCase& c = GetParam();
    if (c.valueOption.empty()) GTEST_SKIP() << "no option of " << c.command << " takes a value";
    // The option has to come last; with the archive behind it, pack.zip would be taken as its
    // value.
    ExpectUsageError("pack.zip " + c.valueOption,
                     "option '" + c.valueOption + "' needs a value (" + c.valueName + ")");
}

TEST_P(CommandOptions, MissingArchiveIsOneLineAndStatusTwo) {
    const TCommandCase& c = GetParam();
    // Must precede the next check: locate has an empty missingArchive as well and would otherwise
    // run the install branch.
    if (c.archive.empty()) GTEST_SKIP() << c.command << " takes no archive";
    if (c.missingArchive.empty()) {
        // install falls back to All_In_One.zip in the current folder.
        fs::copy_file(work_.path() / "pack.zip", work_.path() / "All_In_One.zip");
        fs::create_directories(work_.path() / "game"); // --game-dir must exist
        // Succeeds only through the default archive, as none is named. The folder now holds more
        // than pack.zip, so ExpectUsageError cannot be used after this.
        TRun run = Run("--game-dir game");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::exists(work_.path() / "game" / "Data" / "data" / "forest.txt"));
        return;
    }
    // split still gets its size, leaving the archive as the only thing missing.
    ExpectUsageError(c.command == "split" ? "--volume-size 1M" : "", c.missingArchive);
}

// The command becomes part of the test's name, which gtest wants unique and made of letters,
// digits and underscores. A second row for one command, or a command with a dash, needs another
// name here.
INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandOptions, ::testing::ValuesIn(CommandCases()),
                         [](const auto& info) { return info.param.command; });

TEST(CommandArguments, DoubleDashLetsAnArchiveNameStartWithADash) {
    TempDir work;
    fs::copy_file(FixturePath("mappack/All_In_One.zip"), work.path() / "-x.zip");
    TRun list = RunIn(work.path(), "list --tsv -- -x.zip");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("maps/forest.txt\t"), std::string::npos) << list.out;

    // Options come before or after the archive; masks after it.
    TRun extract = RunIn(work.path(), "extract -d out -- -x.zip '*.txt'");
    EXPECT_EQ(extract.status, 0) << extract.err;
    // The mask after the archive still selects: '*.txt' reaches into maps/ and leaves
    // worlds/Big.DAT out.
    EXPECT_TRUE(fs::exists(work.path() / "out" / "maps" / "forest.txt"));
    EXPECT_FALSE(fs::exists(work.path() / "out" / "worlds" / "Big.DAT"));

    // Without "--" the name is taken for an option.
    TRun refused = RunIn(work.path(), "test -x.zip");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, UsageErrorLine("test", "unknown option '-x.zip'"));
}

TEST(CommandArguments, ValuesRefusedByTheCommandAreUsageErrorsToo) {
    TempDir work;
    fs::copy_file(FixturePath("mappack/All_In_One.zip"), work.path() / "pack.zip");
    // Each row is a full command line with its full standard error. Files such as other.zip, a.zip
    // and b.zip do not exist, so the surplus argument must be reported before any archive is
    // opened.
    struct Case {
        std::string arguments;
        std::string error;
    } cases[] = {
        {"split pack.zip --volume-size=12x", UsageErrorLine("split", "invalid volume size '12x'")},
        {"list --tsv=1 pack.zip", UsageErrorLine("list", "option '--tsv' takes no value")},
        {"list pack.zip other.zip", UsageErrorLine("list", "unexpected argument 'other.zip'")},
        {"install a.zip b.zip", UsageErrorLine("install", "unexpected argument 'b.zip'")},
        {"extract pack.zip ''", UsageErrorLine("extract", "empty MASK argument")},
        {"locate pack.zip", UsageErrorLine("locate", "unexpected argument 'pack.zip'")},
    };
    for (const auto& c : cases) {
        TRun run = RunIn(work.path(), c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
        EXPECT_EQ(run.err, c.error) << c.arguments;
    }
    // One check after the loop is enough, as no row may create or remove a file.
    EXPECT_EQ(NamesUnder(work.path()), std::set<std::string>{"pack.zip"});
}

TEST(CommandArguments, VolumeSizeJoinedByAnEqualsSignStillSplits) {
    TempDir work;
    fs::copy_file(FixturePath("mappack/All_In_One.zip"), work.path() / "maps.zip");
    TRun run = RunIn(work.path(), "split maps.zip --volume-size=20k");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(work.path() / "maps-split.z01"));
    // Testing the .zip part needs the .z01 beside it, so status 0 shows that the volumes fit
    // together.
    EXPECT_EQ(RunIn(work.path(), "test maps-split.zip").status, 0);
}

TEST(CommandArguments, SplitOfAnArchiveThatCannotBeReadIsStatusTwo) {
    TempDir work;
    fs::copy_file(FixturePath("broken/not_a_zip_text.zip"), work.path() / "text.zip");
    const std::vector<uint8_t> before = ReadFileBytes(work.path() / "text.zip");
    // One file exists but is no archive, the other does not exist; both must give the same kind of
    // error.
    for (const char* archive : {"text.zip", "missing.zip"}) {
        SCOPED_TRACE(archive);
        TRun run = RunIn(work.path(), std::string("split ") + archive + " --volume-size 64k");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Only the start is fixed, program name then archive as typed, because the reason differs
        // between the two.
        EXPECT_EQ(run.err.rfind(std::string("skarnveil-maps: ") + archive + ": ", 0), 0u)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // A failed split may neither touch its input nor leave volumes behind.
    EXPECT_EQ(ReadFileBytes(work.path() / "text.zip"), before);
    EXPECT_EQ(NamesUnder(work.path()), std::set<std::string>{"text.zip"});
}
