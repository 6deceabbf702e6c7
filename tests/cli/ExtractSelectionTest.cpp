// extract as users of the peers expect it: masks select what bsdtar selects (wildcards
// across '/', a folder's whole tree), -C ignores case, and -p writes what unzip -p writes.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string Program() {
    return ShellQuoted(PROGRAM_PATH);
}

// A tree of ten files below top/ (folder entries included, as zip -r stores them), one
// beside it and a file whose name only differs from the folder by case.
class ExtractSelection : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path src = work_.path() / "src";
        for (const char* name :
             {"top/a.txt", "top/b.TXT", "top/c.dat", "top/sub/d.txt", "top/sub/e.dat",
              "top/sub/deep/f.txt", "top/sub/deep/g.bin", "top/x/h.txt", "top/x/i.txt",
              "top/x/[j].txt", "other/k.txt", "Top.txt"}) {
            fs::create_directories((src / name).parent_path());
            WriteFileBytes(src / name, BytesOf(std::string(name) + "\n"));
        }
        ASSERT_EQ(RunCommand("cd " + ShellQuoted(src.string()) +
                             " && zip -qr ../a.zip top other Top.txt"),
                  0);
    }
    std::string Archive() const { return ShellQuoted((work_.path() / "a.zip").string()); }
    fs::path Out(const std::string& name) const { return work_.path() / name; }

    TempDir work_;
};

struct TMaskCase {
    std::vector<std::string> masks;
    std::string excludes; // "-x MASK ..." as bsdtar's --exclude
};

class PeerMasks : public ExtractSelection, public ::testing::WithParamInterface<TMaskCase> {};

std::string Words(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& w : words) line += " " + ShellQuoted(w);
    return line;
}

} // namespace

TEST_P(PeerMasks, SelectWhatBsdtarSelects) {
    const TMaskCase& c = GetParam();
    fs::create_directories(Out("ours"));
    fs::create_directories(Out("peer"));
    std::string ourExcludes, peerExcludes;
    if (!c.excludes.empty()) {
        ourExcludes = " -x " + ShellQuoted(c.excludes);
        peerExcludes = " --exclude " + ShellQuoted(c.excludes);
    }
    const TCapturedRun ours = RunCapturing(Program() + " extract " + Archive() + Words(c.masks) +
                                           ourExcludes + " -d " + ShellQuoted(Out("ours").string()));
    const TCapturedRun peer = RunCapturing("bsdtar -xf " + Archive() + " -C " +
                                           ShellQuoted(Out("peer").string()) + peerExcludes +
                                           Words(c.masks));
    SCOPED_TRACE(Words(c.masks) + "\nours: " + ours.err + "\npeer: " + peer.err);
    EXPECT_EQ(NamesUnder(Out("ours")), NamesUnder(Out("peer")));
    // Both say a mask that selects nothing fails.
    EXPECT_EQ(ours.status != 0, peer.status != 0);
    EXPECT_FALSE(NamesUnder(Out("ours")).empty() && ours.status == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, PeerMasks,
    ::testing::Values(
        // '*' takes what is below top/ at every depth, not only its first level.
        TMaskCase{{"top/*"}, ""},
        // A folder's name, with or without its '/', is its whole tree.
        TMaskCase{{"top"}, ""}, TMaskCase{{"top/"}, ""}, TMaskCase{{"top/sub"}, ""},
        // Suffix masks across folders; case counts.
        TMaskCase{{"*.txt"}, ""}, TMaskCase{{"*.TXT"}, ""}, TMaskCase{{"top/*.dat"}, ""},
        // '?' and sets, a set's complement, a bracket taken literally by its escape.
        TMaskCase{{"t?p/?.txt"}, ""}, TMaskCase{{"[ot]*/[a-c].*"}, ""},
        TMaskCase{{"top/[!a-c]*"}, ""}, TMaskCase{{"top/x/\\[j\\].txt"}, ""},
        // A mask that fits a folder by wildcard takes the tree too.
        TMaskCase{{"t*"}, ""}, TMaskCase{{"*/deep"}, ""},
        // Exclusions take the same masks.
        TMaskCase{{"top"}, "top/sub"}, TMaskCase{{}, "*.txt"}, TMaskCase{{"top/*"}, "*/x/*"},
        // Nothing of that case: both fail.
        TMaskCase{{"TOP"}, ""}, TMaskCase{{"top/a.txt", "nothing"}, ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ExtractSelection, IgnoreCaseMatchesEveryCaseOfTheMask) {
    const TCapturedRun run = RunCapturing(Program() + " extract -C " + Archive() +
                                          " 'TOP/*.txt' -x '*/DEEP/*' -d " +
                                          ShellQuoted(Out("out").string()));
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* name : {"top/a.txt", "top/b.TXT", "top/sub/d.txt", "top/x/[j].txt"})
        EXPECT_TRUE(fs::exists(Out("out") / name)) << name;
    EXPECT_FALSE(fs::exists(Out("out") / "top/sub/deep/f.txt"));
    EXPECT_FALSE(fs::exists(Out("out") / "Top.txt"));
    EXPECT_FALSE(fs::exists(Out("out") / "top/c.dat"));
}

TEST(ExtractIgnoreCase, FoldsGreekAndCyrillicLettersToo) {
    TempDir work;
    const std::string archive = (work.path() / "u.zip").string();
    ASSERT_EQ(RunCommand("python3 -c \"import zipfile\nz = zipfile.ZipFile('" + archive +
                         "', 'w')\nfor n in ['Карты/Лес.txt', 'Χάρτες/Δάσος.txt', 'Éte.txt']:\n"
                         "    z.writestr(n, n.encode())\nz.close()\""),
                  0);
    for (const std::string mask : {"карты/ЛЕС.TXT", "χάρτες", "éTE.txt"}) {
        const fs::path out = work.path() / "out";
        fs::remove_all(out);
        const std::string command = ShellQuoted(PROGRAM_PATH) + " extract " +
                                    ShellQuoted(archive) + " " + ShellQuoted(mask) + " -d " +
                                    ShellQuoted(out.string());
        EXPECT_EQ(RunCapturing(command).status, 1) << mask; // case counts without -C
        const TCapturedRun run = RunCapturing(command + " -C");
        EXPECT_EQ(run.status, 0) << mask << "\n" << run.err;
        EXPECT_EQ(NamesUnder(out).size(), mask == "éTE.txt" ? 1u : 2u) << mask;
    }
}

namespace {

// Stored and deflated entries of every byte value (and some compressible text), and an
// archive whose stored entry has one byte changed after its CRC was taken.
constexpr const char* kMakeArchives = R"(
import sys, zipfile
folder = sys.argv[1]
binary = bytes(range(256)) * 300
text = b'map line\r\n' * 5000
with zipfile.ZipFile(folder + '/p.zip', 'w') as z:
    z.writestr(zipfile.ZipInfo('bin/stored.bin'), binary, zipfile.ZIP_STORED)
    z.writestr('bin/deflated.bin', binary, zipfile.ZIP_DEFLATED)
    z.writestr('text/readme.txt', text, zipfile.ZIP_DEFLATED)
    z.writestr('text/', b'')
    z.writestr('empty.txt', b'', zipfile.ZIP_STORED)
with zipfile.ZipFile(folder + '/bad.zip', 'w') as z:
    z.writestr('good.txt', b'before\n', zipfile.ZIP_STORED)
    z.writestr('bad.txt', b'the stored bytes\n', zipfile.ZIP_STORED)
    z.writestr('after.txt', b'after\n', zipfile.ZIP_STORED)
data = bytearray(open(folder + '/bad.zip', 'rb').read())
at = data.find(b'the stored bytes')
data[at] ^= 0x20
open(folder + '/bad.zip', 'wb').write(bytes(data))
)";

class ToStandardOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFileBytes(work_.path() / "make.py", BytesOf(kMakeArchives));
        ASSERT_EQ(RunCommand("python3 " + ShellQuoted((work_.path() / "make.py").string()) + " " +
                             ShellQuoted(work_.str())),
                  0);
    }
    std::string Zip(const std::string& name) const {
        return ShellQuoted((work_.path() / name).string());
    }
    TempDir work_;
};

} // namespace

TEST_F(ToStandardOutput, GivesTheBytesUnzipGives) {
    for (const std::string masks : {"", "'bin/*'", "text", "'*.bin' -x '*/stored*'"}) {
        const TCapturedRun ours = RunCapturing("cd " + work_.str() + " && " + Program() +
                                               " extract -p " + Zip("p.zip") + " " + masks);
        std::string unzipMasks = masks;
        if (masks == "text") unzipMasks = "'text/*'"; // unzip takes no folder by its name
        const TCapturedRun peer = RunCapturing("unzip -p " + Zip("p.zip") + " " + unzipMasks);
        SCOPED_TRACE(masks + "\n" + ours.err);
        EXPECT_EQ(ours.status, 0);
        EXPECT_EQ(ours.err, "");
        EXPECT_EQ(peer.status, 0);
        ASSERT_EQ(ours.out.size(), peer.out.size());
        EXPECT_TRUE(ours.out == peer.out);
        // Nothing was made in the current folder, no folder named "-" either.
        EXPECT_EQ(NamesUnder(work_.path()),
                  (std::set<std::string>{"make.py", "p.zip", "bad.zip"}));
    }
}

TEST_F(ToStandardOutput, AFailedEntryIsWrittenWholeThenNamedWithStatusOne) {
    const TCapturedRun ours = RunCapturing(Program() + " extract -p " + Zip("bad.zip"));
    const TCapturedRun peer = RunCapturing("unzip -p " + Zip("bad.zip"));
    EXPECT_EQ(ours.status, 1);
    EXPECT_EQ(ours.out, peer.out);
    EXPECT_EQ(ours.out, "before\nThe stored bytes\nafter\n");
    EXPECT_EQ(ours.err, "bad.txt: Failed CRC Check\n");
}

TEST_F(ToStandardOutput, RefusesAFolderToWriteInto) {
    const TCapturedRun run = RunCapturing(Program() + " extract -p " + Zip("p.zip") + " -d out");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("-d"), std::string::npos);
    EXPECT_FALSE(fs::exists(work_.path() / "out"));
}
