// list -v against 7-Zip's technical listing (7zz l -slt): the same permissions and the
// same encryption and method under it for every entry; DOS attributes as marks; the
// legend line, and the plain list's footer that explains its '*'.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Entries of every kind of mode and encryption: files 0640 and 0755 and a link (zip -y),
// ZipCrypto (zip -P), AES-128 deflated and AES-256 stored (7-Zip), and a DOS entry with
// the read-only and archive attributes (Python's zipfile).
class ListVerbose : public ::testing::Test {
  protected:
    // Runs anew for each test, so every test has its own v.zip and dos.zip. It needs zip, 7zz and
    // python3 on the path; a failed ASSERT here keeps the test body from running.
    void SetUp() override {
        const fs::path src = work_.path() / "src";
        fs::create_directories(src / "top");
        // A long run of one letter shrinks well, so zip deflates these files instead of falling
        // back to storing them.
        const std::string text(3000, 'm');
        for (const char* name : {"top/a.txt", "top/run.sh", "top/b.txt", "aes128.txt", "aes256.txt"})
            WriteFileBytes(src / name, BytesOf(text));
        // Modes are set before zip runs, because the archive records them as they are at that
        // moment.
        fs::permissions(src / "top/a.txt", fs::perms(0640));
        fs::permissions(src / "top/run.sh", fs::perms(0755));
        fs::create_symlink("a.txt", src / "top/link");
        const std::string in = "cd " + ShellQuoted(src.string()) + " && ";
        // Running inside src keeps the stored names relative, such as top/a.txt. The four commands
        // add to one archive in turn, and && makes a failure in any of them fail the setup.
        ASSERT_EQ(RunCommand(in + "zip -qy ../v.zip top/a.txt top/run.sh top/link && "
                                  "zip -q -P pw ../v.zip top/b.txt && "
                                  "7zz a -tzip -psecret -mem=AES128 ../v.zip aes128.txt >/dev/null && "
                                  "7zz a -tzip -psecret -mem=AES256 -mx0 ../v.zip aes256.txt >/dev/null"),
                  0);
        // create_system 0 declares a DOS host, so the attributes are read as DOS bits: 0x21 is
        // 0x20 (archive) plus 0x01 (read-only).
        ASSERT_EQ(RunCommand("python3 -c \"import zipfile\nz = zipfile.ZipFile('" +
                             (work_.path() / "dos.zip").string() +
                             "', 'w')\ni = zipfile.ZipInfo('READ.ME')\ni.create_system = 0\n"
                             "i.external_attr = 0x21\nz.writestr(i, b'x')\nz.close()\""),
                  0);
    }
    std::string Zip(const std::string& name) const {
        return ShellQuoted((work_.path() / name).string());
    }
    TempDir work_;
};

// Mode, method and encryption are trimmed; name keeps the rest of the line, with a link's " ->
// target" and the " *" mark.
struct TRow {
    std::string mode, method, encryption, name;
};

// The rows of list -v, cut at its columns.
std::vector<TRow> VerboseRows(const std::string& listing) {
    std::vector<TRow> rows;
    std::istringstream lines(listing);
    std::string line;
    std::getline(lines, line); // heading
    std::getline(lines, line); // rule
    auto field = [](const std::string& l, size_t from, size_t to) {
        std::string f = l.substr(from, to - from);
        // For a blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is
        // erased. An unencrypted row thus has an empty encryption.
        f.erase(f.find_last_not_of(' ') + 1);
        return f;
    };
    // Rows begin with a mode, so the first line that begins with four spaces ends the table. The
    // offsets below are the listing's column positions and must change with its layout; a row too
    // short for them makes substr throw.
    while (std::getline(lines, line) && line.rfind("    ", 0) != 0)
        rows.push_back({field(line, 0, 12), field(line, 35, 53), field(line, 54, 66),
                        line.substr(94)});
    return rows;
}

} // namespace

TEST_F(ListVerbose, ModesAndEncryptionAreWhat7ZipSays) {
    const TCapturedRun ours = RunCapturing(ShellQuoted(PROGRAM_PATH) + " list -v " + Zip("v.zip"));
    ASSERT_EQ(ours.status, 0) << ours.err;
    std::string peer;
    ASSERT_EQ(RunCommand("7zz l -slt " + Zip("v.zip"), &peer), 0);
    // 7-Zip's path -> (attributes, method).
    std::map<std::string, std::pair<std::string, std::string>> seven;
    std::istringstream lines(peer);
    std::string path;
    for (std::string line; std::getline(lines, line);) {
        // A block's path comes before its other fields, so it is remembered and used as the key
        // for the attributes and method that follow.
        if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
        if (line.rfind("Attributes = ", 0) == 0) {
            std::string attributes = line.substr(13);
            seven[path].first = attributes.substr(attributes.find_first_not_of(' '));
        }
        if (line.rfind("Method = ", 0) == 0) seven[path].second = line.substr(9);
    }
    const std::map<std::string, std::string> methodWord = {{"Stored", "Store"},
                                                           {"Deflated", "Deflate"}};
    const std::vector<TRow> rows = VerboseRows(ours.out);
    // Three entries from the first zip command and one from each of the other three.
    ASSERT_EQ(rows.size(), 6u) << ours.out;
    for (const TRow& row : rows) {
        std::string name = row.name;
        // The size check comes first because size() - 2 would wrap around for a shorter name.
        if (name.size() > 2 && name.substr(name.size() - 2) == " *") name.resize(name.size() - 2);
        if (name.find(" -> ") != std::string::npos) {
            EXPECT_EQ(name, "top/link -> a.txt");
            name = "top/link";
        }
        SCOPED_TRACE(name + "\n" + ours.out);
        // Checked before the lookups below, since operator[] would quietly add an empty pair for
        // an unknown name.
        ASSERT_TRUE(seven.count(name));
        EXPECT_EQ(row.mode, seven[name].first);
        ASSERT_TRUE(methodWord.count(row.method)) << row.method;
        const std::string method = methodWord.at(row.method);
        // 7-Zip puts both in one field: a row with ZipCrypto and Deflated must equal "ZipCrypto
        // Deflate", an unencrypted one just "Deflate".
        EXPECT_EQ(row.encryption.empty() ? method : row.encryption + " " + method,
                  seven[name].second);
        // Holds both ways: an encrypted row must carry the mark, and a plain row must not.
        EXPECT_EQ(row.name.size() > 2 && row.name.substr(row.name.size() - 2) == " *",
                  !row.encryption.empty());
    }
    // Each mark said once, after the totals.
    EXPECT_NE(ours.out.find("\nMode: Unix permissions, or DOS attributes r read-only, h hidden, "
                            "s system, d folder, a archive. * encrypted.\n"),
              std::string::npos);
}

TEST_F(ListVerbose, DosAttributesAreMarks) {
    const TCapturedRun ours = RunCapturing(ShellQuoted(PROGRAM_PATH) + " list -v " + Zip("dos.zip"));
    const std::vector<TRow> rows = VerboseRows(ours.out);
    ASSERT_EQ(rows.size(), 1u) << ours.out;
    // Five places stand for r, h, s, d and a; 0x21 sets the first and the last.
    EXPECT_EQ(rows[0].mode, "r---a");
    EXPECT_EQ(rows[0].encryption, "");
}

TEST_F(ListVerbose, ThePlainListExplainsItsMarkOnlyWhenItShowsOne) {
    const TCapturedRun encrypted = RunCapturing(ShellQuoted(PROGRAM_PATH) + " list " + Zip("v.zip"));
    EXPECT_NE(encrypted.out.find("\n* encrypted ("), std::string::npos) << encrypted.out;
    const TCapturedRun plain = RunCapturing(ShellQuoted(PROGRAM_PATH) + " list " + Zip("dos.zip"));
    EXPECT_EQ(plain.out.find("encrypted"), std::string::npos) << plain.out;
    // "1 entry" and its line end are 8 characters, so this also shows that no footnote follows the
    // totals.
    EXPECT_EQ(plain.out.substr(plain.out.size() - 8), "1 entry\n");
}
