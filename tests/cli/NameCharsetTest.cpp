// -O CHARSET: names stored without the UTF-8 flag in the code page of the system that
// made them come out as Python's codecs read those bytes, in as many folder levels as
// the name has (a 0x5C byte inside a Shift-JIS character is no separator), from DOS and
// from Unix hosts alike; a name that is no text of the charset is refused, never guessed.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Writes ARCHIVE with one stored entry per name given as CODEC:HOST:TEXT (TEXT encoded
// with CODEC, flag bit 11 clear, version made by HOST<<8 | 20; "\\" in TEXT stays a
// backslash byte), or RAW:HOST:HEX for bytes no codec gives. Prints, one per line, the
// name Python reads back from the bytes (with DOS and Windows hosts' backslashes as
// folder separators), or "-" where the bytes do not decode.
constexpr const char* kMakeArchive = R"(
import struct, sys, zlib
archive, codec_for_check, specs = sys.argv[1], sys.argv[2], sys.argv[3:]
local = b''; central = b''
for spec in specs:
    codec, host, text = spec.split(':', 2)
    host = int(host)
    raw = bytes.fromhex(text) if codec == 'RAW' else text.encode(codec)
    data = b'content of entry %d\n' % len(central)
    crc = zlib.crc32(data)
    offset = len(local)
    local += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x21, crc, len(data),
                         len(data), len(raw), 0) + raw + data
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, host << 8 | 20, 20, 0, 0, 0,
                           0x21, crc, len(data), len(data), len(raw), 0, 0, 0, 0,
                           0o100644 << 16 if host == 3 else 0x20, offset) + raw
    try:
        name = raw.decode(codec_for_check)
        if host != 3:
            name = name.replace('\\', '/')
    except UnicodeDecodeError:
        name = '-'
    print(name)
count = len(specs)
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, len(central), len(local), 0)
open(archive, 'wb').write(local + central + end)
)";

struct TCharsetCase {
    std::string option;      // the -O value
    std::string pythonCodec; // Python's name for it
    std::vector<std::string> specs;
    int levels; // folder levels of the first name
};

class NameCharset : public ::testing::TestWithParam<TCharsetCase> {
  protected:
    // The names Python reads, one per spec.
    std::vector<std::string> MakeArchive(const TCharsetCase& c) {
        WriteFileBytes(work_.path() / "make.py", BytesOf(kMakeArchive));
        std::string command = "python3 " + ShellQuoted((work_.path() / "make.py").string()) +
                              " " + ShellQuoted(Archive()) + " " + c.pythonCodec;
        for (const auto& spec : c.specs) command += " " + ShellQuoted(spec);
        std::string printed;
        EXPECT_EQ(RunCommand(command, &printed), 0);
        std::vector<std::string> names;
        std::istringstream lines(printed);
        for (std::string line; std::getline(lines, line);) names.push_back(line);
        return names;
    }
    std::string Archive() const { return (work_.path() / "names.zip").string(); }
    std::string Program() const { return ShellQuoted(PROGRAM_PATH); }

    TempDir work_;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace

TEST_P(NameCharset, NamesAreWhatPythonsCodecReads) {
    const TCharsetCase& c = GetParam();
    const std::vector<std::string> expected = MakeArchive(c);
    ASSERT_EQ(expected.size(), c.specs.size());

    const fs::path out = work_.path() / "out";
    const TCapturedRun extract = RunCapturing(Program() + " extract -O " + c.option + " " +
                                              ShellQuoted(Archive()) + " -d " +
                                              ShellQuoted(out.string()));
    SCOPED_TRACE(extract.err);
    std::set<std::string> files;
    for (const auto& name : NamesUnder(out))
        if (fs::is_regular_file(out / name)) files.insert(name);
    std::set<std::string> wanted;
    for (const auto& name : expected)
        if (name != "-") wanted.insert(name);
    EXPECT_EQ(files, wanted);
    // The first name's folders, counted on disk.
    EXPECT_EQ(std::count(expected[0].begin(), expected[0].end(), '/') + 1, c.levels);

    const TCapturedRun list = RunCapturing(Program() + " list --tsv -O " + c.option + " " +
                                           ShellQuoted(Archive()));
    const std::vector<std::string> listed = Lines(list.out);
    ASSERT_EQ(listed.size(), expected.size()) << list.out;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == "-") continue;
        EXPECT_EQ(listed[i].substr(0, listed[i].find('\t')), expected[i]);
    }

    const TCapturedRun test = RunCapturing(Program() + " test -O " + c.option + " " +
                                           ShellQuoted(Archive()));
    for (const auto& name : expected)
        if (name != "-") {
            EXPECT_NE(test.out.find(name + ": OK\n"), std::string::npos) << test.out;
        }

    // A name that is no text of the charset: one line naming it, the others extracted.
    const bool refused = std::count(expected.begin(), expected.end(), "-") != 0;
    EXPECT_EQ(extract.status, refused ? 1 : 0);
    EXPECT_EQ(test.status, refused ? 1 : 0);
    EXPECT_EQ(extract.err.find("not taken") != std::string::npos, refused);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, NameCharset,
    ::testing::Values(
        // Windows, Shift-JIS: 表 is 0x95 0x5C; the separator is a real backslash.
        TCharsetCase{"CP932", "cp932", {"cp932:0:表示\\一覧表.txt", "cp932:0:ソフト/説明書.txt"}, 2},
        // DOS, Russian; and a lead byte alone at the end, which is no CP932 text.
        TCharsetCase{"CP866", "cp866", {"cp866:0:Документы/отчёт.txt", "cp866:0:ЁЖ.txt"}, 2},
        TCharsetCase{"CP932", "cp932", {"cp932:0:データ/地図.txt", "RAW:0:6162812e747874"}, 2},
        // Unix, KOI8-R: the host byte says nothing of the code page.
        TCharsetCase{"KOI8-R", "koi8_r", {"koi8_r:3:Карты/мир.txt", "koi8_r:3:Привет.txt"}, 2},
        TCharsetCase{"CP936", "gbk", {"gbk:0:地图/森林.txt"}, 2},
        TCharsetCase{"CP1251", "cp1251", {"cp1251:11:Карты/Лес.txt"}, 2}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(NameCharsetOption, AnUnknownCharsetIsAUsageError) {
    const TCapturedRun run = RunCapturing(ShellQuoted(PROGRAM_PATH) + " list -O NO-SUCH-CODE " +
                                          ShellQuoted(FixturePath("mappack/All_In_One.zip")
                                                          .string()));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("NO-SUCH-CODE"), std::string::npos);
    EXPECT_EQ(run.out, "");
}

TEST(NameCharsetOption, WithoutItTheEngineReadsDosNamesAsCp437) {
    TempDir work;
    WriteFileBytes(work.path() / "make.py", BytesOf(kMakeArchive));
    const std::string archive = (work.path() / "n.zip").string();
    ASSERT_EQ(RunCommand("python3 " + ShellQuoted((work.path() / "make.py").string()) + " " +
                         ShellQuoted(archive) + " cp437 'cp866:0:Ёж.txt'"),
              0);
    const TCapturedRun run =
        RunCapturing(ShellQuoted(PROGRAM_PATH) + " list --tsv " + ShellQuoted(archive));
    std::string cp437;
    ASSERT_EQ(RunCommand("python3 -c \"print('Ёж.txt'.encode('cp866').decode('cp437'))\"", &cp437),
              0);
    EXPECT_EQ(run.out.substr(0, run.out.find('\t')) + "\n", cp437);
}
