// The command line as a user of other zip tools tries it: one table of invocations with
// their exit status, the first line they print and what must hold on disk afterwards.
// Each runs in a fresh folder holding pack.zip (the fixture map pack), commented.zip (an
// archive with a two-line comment) and out/maps/forest.txt, a file of the user's.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

enum class TStream { Out, Err };

struct TInvocation {
    std::string command; // shell text; "SM" stands for the program
    int status;
    TStream stream;         // where the first line is looked for
    std::string firstLine;  // exactly, without its newline
    std::string afterwards; // shell test that must pass in the folder afterwards; may be empty
};

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

void PrepareFolder(const fs::path& folder) {
    fs::copy_file(FixturePath("mappack/All_In_One.zip"), folder / "pack.zip");
    fs::copy_file(FixturePath("broken/bitflip_stored_bad_crc.zip"), folder / "bad.zip");
    fs::create_directories(folder / "out" / "maps");
    WriteFileBytes(folder / "out" / "maps" / "forest.txt", BytesOf("mine\n"));
    ASSERT_EQ(RunCommand("cd " + ShellQuoted(folder.string()) +
                         " && python3 -c \"import zipfile\n"
                         "with zipfile.ZipFile('commented.zip', 'w') as z:\n"
                         "    z.writestr('a.txt', 'a')\n"
                         "    z.comment = b'Map pack \\x1b[31m\\r\\nsecond line'\""),
              0);
}

const std::vector<TInvocation>& Invocations() {
    static const std::vector<TInvocation> cases = {
        // Help of every command, on standard output with status 0.
        {"SM list --help", 0, TStream::Out, "Usage: skarnveil-maps list [--tsv] [--human] [--verbose] [--name-charset CHARSET] ARCHIVE",
         ""},
        {"SM extract -h", 0, TStream::Out,
         "Usage: skarnveil-maps extract ARCHIVE [MASK ...] [-d DIR] [--to-stdout] [-x MASK] "
         "[--ignore-case] [--name-charset CHARSET] [--junk-paths] [--restore-paths] "
         "[--overwrite] [--never-overwrite] [--quiet] [--verbose] [--password-file FILE]",
         ""},
        {"SM test --help", 0, TStream::Out,
         "Usage: skarnveil-maps test ARCHIVE [--quiet] [--password-file FILE] "
         "[--name-charset CHARSET]", ""},
        {"SM split --help", 0, TStream::Out,
         "Usage: skarnveil-maps split ARCHIVE --volume-size SIZE [--output NAME.zip] "
         "[--overwrite] [--first-volume-naming]",
         ""},
        {"SM list pack.zip other.zip", 2, TStream::Err,
         "skarnveil-maps: unexpected argument 'other.zip' (see 'skarnveil-maps list --help')", ""},
        {"SM extract -o -n pack.zip", 2, TStream::Err,
         "skarnveil-maps: -o and -n exclude each other (see 'skarnveil-maps extract --help')",
         "grep -qx mine out/maps/forest.txt"},

        // Extract keeps the stored folders, never replaces a file without a terminal to ask.
        {"SM extract pack.zip -d fresh", 0, TStream::Out, "",
         "test -f fresh/maps/forest.dat && test -f fresh/worlds/Big.DAT"},
        {"SM extract pack.zip -d out", 0, TStream::Out, "out/maps/forest.txt: already there, kept",
         "grep -qx mine out/maps/forest.txt && test -f out/maps/forest.dat"},
        {"SM extract -n pack.zip -d out", 0, TStream::Out,
         "out/maps/forest.txt: already there, kept", "grep -qx mine out/maps/forest.txt"},
        {"SM extract -q pack.zip -d out", 0, TStream::Out, "", "grep -qx mine out/maps/forest.txt"},
        {"SM extract -o -v pack.zip -d out", 0, TStream::Out, "extracted docs/x.TXT",
         "! grep -qx mine out/maps/forest.txt"},
        {"SM extract -j -x '*.dat' pack.zip -d flat", 0, TStream::Out, "",
         "test -f flat/forest.txt && test -f flat/x.TXT && ! test -e flat/forest.dat && "
         "! test -e flat/maps"},
        // Masks match case as they are, any case with -C.
        {"SM extract pack.zip '*.DAT' -d some", 0, TStream::Err, "",
         "test -f some/worlds/Big.DAT && ! test -e some/maps"},
        {"SM extract -C pack.zip nomatch '*.DAT' -d some", 1, TStream::Err,
         "skarnveil-maps: no entry matches nomatch",
         "test -f some/worlds/Big.DAT && test -f some/maps/forest.dat"},
        {"SM extract pack.zip -d out '*.txt' -x '*.txt'", 0, TStream::Err, "",
         "grep -qx mine out/maps/forest.txt && ! test -e out/docs"},

        // Test ends with a summary; -q leaves only the failures.
        {"SM test pack.zip", 0, TStream::Out, "docs/: OK", ""},
        {"SM test -q pack.zip", 0, TStream::Out, "No errors detected in 8 entries of pack.zip", ""},
        {"SM test -q bad.zip", 1, TStream::Out, "docs/text.txt: Failed CRC Check", ""},
        {"SM test bad.zip | tail -n 1", 0, TStream::Out, "1 of 2 entries failed", ""},

        // List: the comment first, escaped; human sizes; the totals line.
        {"SM list commented.zip", 0, TStream::Out, "Map pack \\x1b[31m", ""},
        {"SM list commented.zip | sed -n 2p", 0, TStream::Out, "second line", ""},
        {"SM list --human pack.zip | tail -n 1", 0, TStream::Out,
         "      176K        64K                                                 8 entries", ""},
        {"SM list pack.zip | tail -n 1", 0, TStream::Out,
         "    180466      65730                                                 8 entries", ""},

        // An archive from a pipe is given as -; a pipe under any other name is refused.
        {"cat pack.zip | SM list --tsv -", 0, TStream::Out, "docs/\t0\t0\t0\t00000000\t0", ""},
        {"cat pack.zip | SM extract - -d piped", 0, TStream::Out, "",
         "test -f piped/maps/forest.txt"},
        {"cat pack.zip | SM test -q -", 0, TStream::Out, "No errors detected in 8 entries of -",
         ""},
        {": | SM list -", 2, TStream::Err,
         "skarnveil-maps: -: standard input is empty, not a zip archive", ""},
        {"cat pack.zip | SM list /dev/stdin", 2, TStream::Err,
         "skarnveil-maps: /dev/stdin: not a regular file (to read an archive from a pipe, give "
         "- and pipe it to standard input)",
         ""},

        // Split writes a new set beside the archive and refuses to touch an existing one.
        {"SM split pack.zip --volume-size 20k", 0, TStream::Out, "pack-split.z01",
         "unzip -tq pack.zip >/dev/null && test -f pack-split.z03"},
        {"touch pack-split.z09 && SM split pack.zip --volume-size 20k", 2, TStream::Err,
         "skarnveil-maps: pack-split.z09: already exists (--overwrite replaces the set)",
         "! test -e pack-split.zip"},
        {"touch pack-split.z09 && SM split pack.zip --volume-size 20k --overwrite", 0, TStream::Out,
         "pack-split.z01", "! test -e pack-split.z09 && ! test -e pack-split.z04"},
        {"SM split pack.zip --volume-size 20k --first-volume-naming --output set.zip", 0,
         TStream::Out, "set.zip", "test -f set.z03 && ! test -e set.z04"},
        {"SM split pack.zip --volume-size 20k --output set.7z", 2, TStream::Err,
         "skarnveil-maps: the set's name must end in .zip: 'set.7z' (see 'skarnveil-maps split "
         "--help')",
         ""},
    };
    return cases;
}

class CommandLineTable : public ::testing::TestWithParam<TInvocation> {};

} // namespace

TEST_P(CommandLineTable, StatusFirstLineAndFiles) {
    const TInvocation& c = GetParam();
    TempDir work;
    PrepareFolder(work.path());
    std::string command = c.command;
    for (size_t at; (at = command.find("SM ")) != std::string::npos;)
        command.replace(at, 2, ShellQuoted(PROGRAM_PATH));
    // Braces: the helper's redirections apply to the whole pipeline, not its last command.
    TCapturedRun run = RunCapturing("cd " + ShellQuoted(work.str()) + " && { " + command + "; }");
    SCOPED_TRACE(c.command + "\nout: " + run.out + "\nerr: " + run.err);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(FirstLine(c.stream == TStream::Out ? run.out : run.err), c.firstLine);
    if (!c.afterwards.empty()) {
        EXPECT_EQ(RunCommand("cd " + ShellQuoted(work.str()) + " && " + c.afterwards), 0)
            << c.afterwards;
    }
}

INSTANTIATE_TEST_SUITE_P(Invocations, CommandLineTable, ::testing::ValuesIn(Invocations()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });
