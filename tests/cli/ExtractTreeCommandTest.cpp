// `extract` rebuilds the tree an archive holds as the peers do: file and folder times from
// the fields that hold them, in any time zone; empty folders; symbolic links, the safe
// ones only; and failures that say what they are.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Runs the built program through a shell on archives made by zip, 7zz and Python, then checks the
// exit status, the two outputs and what lies on disk. Each test works in a TempDir of its own: a
// helper builds a tree or an archive there, the program extracts it into a fresh folder, and lstat
// or readlink shows the result. For times and link targets the expected values come from unzip or
// 7zz run on the same archive, so those tools and python3 must be installed.
const std::string kProgram = PROGRAM_PATH;

// The arguments go to the shell as they are, so callers quote each path with Q. A zone becomes a
// TZ= prefix, which holds for this one command and leaves the test process in its own zone; an
// empty zone adds no prefix.
TCapturedRun RunProgram(const std::string& arguments, const std::string& zone = "") {
    return RunCapturing((zone.empty() ? "" : "TZ=" + zone + " ") + ShellQuoted(kProgram) + " " +
                        arguments);
}

std::string Q(const fs::path& path) {
    return ShellQuoted(path.string());
}

// Modification time (s) and kind of every name below root, links not followed.
std::map<std::string, std::pair<int64_t, mode_t>> TimesUnder(const fs::path& root) {
    std::map<std::string, std::pair<int64_t, mode_t>> times;
    for (const std::string& name : NamesUnder(root)) {
        struct stat st {};
        // A fatal assertion cannot be used in a function that returns a value, so a failed lstat
        // is recorded here and the zeroed st still goes into the map.
        EXPECT_EQ(::lstat((root / name).c_str(), &st), 0) << name;
        // The mask keeps the file type and drops the permission bits, so a comparison of two trees
        // tells a file from a folder or link but does not depend on modes. Fractions of a second
        // are dropped too.
        times[name] = {st.st_mtim.tv_sec, st.st_mode & S_IFMT};
    }
    return times;
}

mode_t ProcessUmask() {
    // umask can only be read by setting it, so the old mask is put back at once. The value is
    // shared by the whole process: a file made by another thread between the two calls would get
    // 022.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// A tree with times of its own: files and folders, an empty folder, a folder of mode 0750.
void MakeTree(const fs::path& root) {
    fs::create_directories(root / "maps" / "empty");
    fs::create_directories(root / "private");
    WriteFileBytes(root / "maps" / "forest.txt", BytesOf("forest"));
    WriteFileBytes(root / "private" / "notes.txt", BytesOf("notes"));
    WriteFileBytes(root / "top.dat", BytesOf("top"));
    fs::permissions(root / "private", fs::perms(0750));
    const std::string at = "cd " + Q(root) + " && ";
    // The touch comes after every file is written, because making a name in a folder changes that
    // folder's own time. 23:30 UTC on 8 July is already 05:00 on 9 July in Kolkata but 19:30 on 8
    // July in New York, so a zone mistake can shift the date as well as the hour.
    ASSERT_EQ(RunCommand(at + "touch -d '2021-03-04 05:06:07.25 UTC' maps/forest.txt && "
                              "touch -d '2019-07-08 23:30:00 UTC' private/notes.txt top.dat && "
                              "touch -d '2018-01-02 03:04:05 UTC' maps/empty maps private"),
              0);
}

} // namespace

// Info-ZIP's extended timestamp (and the DOS time alone, with zip -X) as unzip restores
// them, 7-Zip's NTFS times as 7-Zip does, in two zones that are not UTC; folders too.
TEST(ExtractTree, TimesAreThePeersTimesInEveryZone) {
    TempDir temp;
    MakeTree(temp.path() / "tree");
    const std::string at = "cd " + Q(temp.path() / "tree") + " && ";
    // The archives are written beside the tree, not in it, so that none of them picks up another
    // one while packing the current folder.
    ASSERT_EQ(RunCommand(at + "zip -qr ../infozip.zip . && zip -qrX ../dos.zip . && "
                              "7zz a -tzip ../sevenzip.zip . >/dev/null"),
              0);
    struct Peer {
        const char* archive;
        const char* command; // extracts $A into the current folder
    };
    const Peer peers[] = {{"infozip.zip", "unzip -q $A"},
                          {"dos.zip", "unzip -q $A"},
                          {"sevenzip.zip", "7zz x -y $A >/dev/null"}};
    for (const char* zone : {"America/New_York", "Asia/Kolkata"}) {
        for (const Peer& peer : peers) {
            SCOPED_TRACE(std::string(zone) + " " + peer.archive);
            const fs::path archive = temp.path() / peer.archive;
            const fs::path ours = temp.path() / "ours", theirs = temp.path() / "theirs";
            // Both folders start empty in each of the six rounds, two zones by three archives;
            // leftovers of an earlier round could otherwise hide a missing file or keep an old
            // time.
            fs::remove_all(ours);
            fs::remove_all(theirs);
            fs::create_directories(ours);
            fs::create_directories(theirs);
            ASSERT_EQ(RunProgram("extract -q " + Q(archive) + " -d " + Q(ours), zone).status, 0);
            std::string command = peer.command;
            // The $A is replaced here, before the shell sees the command, so each command in the
            // table must hold it; std::string::replace throws when find gives npos.
            command.replace(command.find("$A"), 2, Q(archive));
            ASSERT_EQ(RunCommand("cd " + Q(theirs) + " && TZ=" + zone + " " + command), 0);
            const auto mine = TimesUnder(ours), expected = TimesUnder(theirs);
            // Equal sizes, together with every expected name being found below, mean that the two
            // trees hold the same names, with nothing extra on either side.
            ASSERT_EQ(mine.size(), expected.size());
            for (const auto& [name, time] : expected) {
                ASSERT_TRUE(mine.count(name)) << name;
                EXPECT_EQ(mine.at(name).second, time.second) << name;
                // DOS times count in steps of two seconds, so an odd second such as 05:06:07
                // cannot be stored exactly; one second of difference is allowed for all three
                // archives.
                EXPECT_LE(std::abs(mine.at(name).first - time.first), 1) << name;
            }
            // And list shows, in local time, what extract restores.
            if (std::string(peer.archive) != "dos.zip") {
                const TCapturedRun list = RunProgram("list " + Q(archive), zone);
                std::tm local{};
                const std::time_t forest = mine.at("maps/forest.txt").first;
                // localtime_r need not read TZ by itself, so tzset must follow the change and come
                // before the conversion. With forest.txt at 05:06 UTC on 4 March 2021, the text
                // looked for is 2021-03-04 00:06 in New York and 2021-03-04 10:36 in Kolkata.
                setenv("TZ", zone, 1);
                tzset();
                localtime_r(&forest, &local);
                unsetenv("TZ");
                tzset();
                char shown[32];
                std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M", &local);
                EXPECT_NE(list.out.find(std::string(shown) + "  "), std::string::npos)
                    << shown << "\n" << list.out;
            }
        }
    }
}

TEST(ExtractTree, EmptyFoldersAreMadeWithTheirModeUnlessPathsAreDropped) {
    TempDir temp;
    MakeTree(temp.path() / "tree");
    ASSERT_EQ(RunCommand("cd " + Q(temp.path() / "tree") + " && zip -qr ../tree.zip ."), 0);
    const fs::path out = temp.path() / "out";
    fs::create_directories(out);
    ASSERT_EQ(RunProgram("extract " + Q(temp.path() / "tree.zip") + " -d " + Q(out)).status, 0);
    EXPECT_TRUE(fs::is_directory(out / "maps" / "empty"));
    struct stat st {};
    ASSERT_EQ(::stat((out / "private").c_str(), &st), 0);
    // The expected mode depends on who runs the test: a umask of 022 leaves 0750, while 077 gives
    // 0700.
    EXPECT_EQ(st.st_mode & 07777, 0750 & ~ProcessUmask());

    const fs::path flat = temp.path() / "flat";
    fs::create_directories(flat);
    ASSERT_EQ(RunProgram("extract -j " + Q(temp.path() / "tree.zip") + " -d " + Q(flat)).status, 0);
    // The whole set is compared, so a folder made by mistake, even the empty one, fails the test.
    EXPECT_EQ(NamesUnder(flat), (std::set<std::string>{"forest.txt", "notes.txt", "top.dat"}));
}

namespace {

// Links made with ln -s, stored by zip -y: inside ones, and ones that leave the folder,
// are absolute or go through another link.
fs::path MakeLinkArchive(const fs::path& folder) {
    const fs::path root = folder / "links";
    fs::create_directories(root / "sub");
    WriteFileBytes(root / "a.txt", BytesOf("hello"));
    WriteFileBytes(root / "sub" / "b.txt", BytesOf("b"));
    fs::create_symlink("a.txt", root / "link");
    // A target is read from the folder of the link, so this one climbs from sub to the root and
    // stays inside. The same two dots in a link at the root would leave the tree.
    fs::create_symlink("../a.txt", root / "sub" / "up");
    fs::create_symlink("sub", root / "ldir");
    fs::create_symlink("/etc/passwd", root / "abs");
    fs::create_symlink("../../outside", root / "out");
    // This target ends at sub/b.txt, inside the tree, yet it must be refused because the way there
    // goes through ldir, itself a link.
    fs::create_symlink("ldir/b.txt", root / "through");
    const fs::path archive = folder / "links.zip";
    EXPECT_EQ(RunCommand("cd " + Q(root) + " && zip -qry " + Q(archive) + " ."), 0);
    return archive;
}

} // namespace

TEST(ExtractTree, InsideLinksAreLinksTheOthersAreRefusedByName) {
    TempDir temp;
    const fs::path archive = MakeLinkArchive(temp.path());
    const fs::path out = temp.path() / "out";
    fs::create_directories(out);
    const TCapturedRun run = RunProgram("extract " + Q(archive) + " -d " + Q(out));
    // One refused link is enough for status 1, though the files and the inside links are still
    // extracted.
    EXPECT_EQ(run.status, 1);
    for (const char* line : {"abs: symbolic link to /etc/passwd refused: its target is an absolute path\n",
                             "out: symbolic link to ../../outside refused: its target lies outside the folder\n",
                             "through: symbolic link to ldir/b.txt refused: its target passes through the link ldir\n"})
        EXPECT_NE(run.err.find(line), std::string::npos) << run.err;

    // The same targets as unzip gives them; nothing where a link was refused.
    const fs::path theirs = temp.path() / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(RunCommand("cd " + Q(theirs) + " && unzip -q " + Q(archive)), 0);
    for (const char* name : {"link", "sub/up", "ldir"}) {
        ASSERT_TRUE(fs::is_symlink(out / name)) << name;
        EXPECT_EQ(fs::read_symlink(out / name), fs::read_symlink(theirs / name)) << name;
    }
    // Reading through the link shows that it resolves in the new place, not just that its text is
    // right.
    EXPECT_EQ(ReadFileBytes(out / "sub" / "up"), BytesOf("hello"));
    // symlink_status looks at the name itself. A plain exists follows links, so a wrongly made
    // link with a missing target would pass as absent.
    for (const char* name : {"abs", "out", "through"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(out / name))) << name;
    for (const std::string& name : NamesUnder(out)) {
        struct stat st {};
        ASSERT_EQ(::lstat((out / name).c_str(), &st), 0);
        if (!S_ISLNK(st.st_mode)) {
            // Links carry mode 0777 on Linux; a file or folder that has it here may have been
            // given a link's mode.
            EXPECT_NE(st.st_mode & 0777, 0777u) << name;
        }
    }
    // A link is never written through: the links come last.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "sub" / "b.txt")));

    const TCapturedRun list = RunProgram("list " + Q(archive));
    EXPECT_NE(list.out.find("  link -> a.txt\n"), std::string::npos) << list.out;
    // list shows the target of a link that extract refuses, so a user can see it beforehand.
    EXPECT_NE(list.out.find("  abs -> /etc/passwd\n"), std::string::npos) << list.out;
}

// What is at a link's name follows the overwrite choice, and is replaced, never followed.
TEST(ExtractTree, ALinkReplacesWhatIsThereOnlyWhenAllowed) {
    TempDir temp;
    const fs::path archive = MakeLinkArchive(temp.path());
    const fs::path victim = temp.path() / "victim.txt";
    struct Case {
        const char* option;
        bool replaced;
    };
    // Without an option the result is the same as with -n: what is there is kept.
    for (Case c : {Case{"-n", false}, Case{"", false}, Case{"-o", true}}) {
        SCOPED_TRACE(c.option);
        const fs::path out = temp.path() / "out";
        // remove_all deletes a link and not its target, so clearing out never touches the victim
        // file.
        fs::remove_all(out);
        fs::create_directories(out);
        WriteFileBytes(victim, BytesOf("outside"));
        WriteFileBytes(out / "link", BytesOf("a file"));
        fs::create_directories(out / "sub");
        // The existing link points out of the folder. Writing through it would change victim.txt,
        // which is why that file is rewritten before each case and compared after it.
        fs::create_symlink(victim, out / "sub" / "up");
        const TCapturedRun run =
            RunProgram("extract " + std::string(c.option) + " " + Q(archive) + " link sub/up -d " + Q(out));
        // Keeping what is there is no failure. Only link and sub/up are asked for, as the refused
        // links of this archive would turn the status into 1.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFileBytes(victim), BytesOf("outside"));
        if (c.replaced) {
            EXPECT_EQ(fs::read_symlink(out / "link"), "a.txt");
            EXPECT_EQ(fs::read_symlink(out / "sub" / "up"), "../a.txt");
        } else {
            EXPECT_EQ(ReadFileBytes(out / "link"), BytesOf("a file"));
            EXPECT_EQ(fs::read_symlink(out / "sub" / "up"), victim);
            EXPECT_NE(run.out.find("link: already there, kept"), std::string::npos) << run.out;
        }
    }
}

// Even the link to a.txt, accepted when folders are kept, is refused with -j. A target such as
// ../a.txt depends on the folder of its link, which is lost once paths are dropped.
TEST(ExtractTree, DroppedPathsRefuseLinks) {
    TempDir temp;
    const fs::path archive = MakeLinkArchive(temp.path());
    const fs::path out = temp.path() / "out";
    fs::create_directories(out);
    const TCapturedRun run = RunProgram("extract -j " + Q(archive) + " -d " + Q(out));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("link: symbolic link to a.txt refused: links are made only where the "
                           "stored folders are kept\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(NamesUnder(out), (std::set<std::string>{"a.txt", "b.txt"}));
}

namespace {

// The body finds the archive's path in the Python variable p and must write the file itself. Each
// call overwrites make.py, which does no harm since the script has finished by then.
fs::path PythonArchive(const fs::path& folder, const std::string& name, const std::string& body) {
    const fs::path path = folder / name;
    WriteFileBytes(folder / "make.py",
                   BytesOf("import os, struct, zipfile\np = " + ShellQuoted(path.string()) +
                           "\n" + body));
    EXPECT_EQ(RunCommand("python3 " + Q(folder / "make.py")), 0) << name;
    return path;
}

} // namespace

TEST(ExtractTree, FailuresSayWhatTheyAre) {
    TempDir temp;
    // Flag bits 0 and 6 with a strong encryption header field: no password reads it.
    const fs::path strong = PythonArchive(
        temp.path(), "strong.zip",
        "with zipfile.ZipFile(p, 'w') as a:\n"
        "    i = zipfile.ZipInfo('secret.txt')\n"
        "    i.extra = struct.pack('<HHHHHH', 0x0017, 8, 2, 0x6610, 256, 1)\n"
        "    a.writestr(i, os.urandom(200))\n"
        "z = bytearray(open(p, 'rb').read())\n"
        "z[6] = z[z.rfind(b'PK\\x01\\x02') + 8] = 0x41\n"
        "open(p, 'wb').write(z)\n");
    // A file where a later entry needs a folder.
    const fs::path clash = PythonArchive(temp.path(), "clash.zip",
                                         "with zipfile.ZipFile(p, 'w') as a:\n"
                                         "    for n in ('a/b', 'a/b/c', 'x', 'x/y.txt'):\n"
                                         "        a.writestr(n, n)\n");
    // A password is supplied so that the encrypted entry cannot fail merely for lack of one; the
    // message must name the kind of encryption.
    WriteFileBytes(temp.path() / "password", BytesOf("right\n"));
    struct Case {
        fs::path archive;
        std::string line;
    };
    const Case cases[] = {
        {strong, "secret.txt: Cannot extract file - unsupported encryption (PKWARE strong encryption)\n"},
        {clash, "a/b/c: a/b is a file of the archive, not a folder\n"},
        {clash, "x/y.txt: x is a file of the archive, not a folder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const fs::path out = temp.path() / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        const TCapturedRun run = RunProgram("extract " + Q(c.archive) + " -d " + Q(out) +
                                     " --password-file " + Q(temp.path() / "password"));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    }
    const TCapturedRun test = RunProgram("test " + Q(strong) + " --password-file " + Q(temp.path() / "password"));
    // test reports the failure on standard output, where extract uses standard error. The index
    // relies on the strong encryption case staying first in the table.
    EXPECT_NE(test.out.find(cases[0].line), std::string::npos) << test.out;

    // A comment cut short by truncation.
    WriteFileBytes(temp.path() / "a.txt", BytesOf("a"));
    const fs::path commented = temp.path() / "commented.zip";
    // The comment text has 24 characters, so cutting 10 bytes removes only part of it. The end
    // record before it stays whole and still states the full length, which now runs past the end
    // of the file.
    ASSERT_EQ(RunCommand("cd " + Q(temp.path()) + " && echo 'a comment of some length' | zip -qz " +
                         Q(commented) + " a.txt && truncate -s -10 " + Q(commented)),
              0);
    const TCapturedRun list = RunProgram("list " + Q(commented));
    // An archive that cannot be read as a whole gives 2, unlike the 1 for single entries that
    // fail.
    EXPECT_EQ(list.status, 2);
    EXPECT_NE(list.err.find(commented.string() +
                            ": the archive is damaged: its comment runs past the end of the file\n"),
              std::string::npos)
        << list.err;
}
