// Entry names from the Unicode path extra field (0x7075): used only when its version is 1
// and its CRC-32 is that of the stored name; a UTF-8 flagged name stands as stored.
#include "TestSupport.h"
#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"
#include "LoadedArchive.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

} // namespace

TEST(UnicodePathName, TakenOnlyWhenItBelongsToTheStoredName) {
    TempDir dir;
    // Entries from a DOS host (names otherwise read as code page 437), each with a block.
    std::ofstream(dir.path() / "make.py") << R"(import struct, zipfile, zlib
def block(stored, utf8, version=1):
    data = struct.pack('<BI', version, zlib.crc32(stored.encode())) + utf8.encode()
    return struct.pack('<HH', 0x7075, len(data)) + data
cases = [
    ('#U0442#U0435#U0441#U0442.txt', block('#U0442#U0435#U0441#U0442.txt', 'тест.txt')),
    ('renamed.txt', block('old.txt', 'старое.txt')),
    ('later.txt', block('later.txt', 'позже.txt', version=2)),
    ('flagged-ü.txt', block('flagged-ü.txt', 'другое.txt')),
    ('after-ut.txt', b'UT\x05\x00\x01\x00\x00\x00\x00' + block('after-ut.txt', 'после.txt')),
]
with zipfile.ZipFile('names.zip', 'w') as z:
    for name, extra in cases:
        info = zipfile.ZipInfo(name)
        info.create_system = 0
        info.extra = extra
        z.writestr(info, name)
)";
    ASSERT_EQ(RunCommand("cd " + ShellQuoted(dir.str()) + " && python3 make.py"), 0);
    auto archive = LoadedArchive(dir.path() / "names.zip");
    const std::vector<std::string> expected = {"тест.txt", "renamed.txt", "later.txt",
                                               "flagged-ü.txt", "после.txt"};
    ASSERT_EQ(archive->Count(), static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < archive->Count(); ++i)
        EXPECT_EQ(archive->ZipItem(i)->StoredName(), expected[static_cast<size_t>(i)]) << i;
    // Masks and look-ups see the same names.
    EXPECT_EQ(archive->Items.IndexOfName("тест.txt"), 0);
    EXPECT_TRUE(archive->ZipItem(0)->NameMatches("тест.*"));
}

TEST(UnicodePathName, InfoZipSetNameComesFromItsUnicodeBlock) {
    auto archive = LoadedArchive(FixturePath("spanned/sc_infozip_nocomp_multi/sc_infozip_nocomp_multi.zip"));
    ASSERT_EQ(archive->Count(), 5);
    EXPECT_EQ(archive->ZipItem(4)->NameText(), "#U0442#U0435#U0441#U0442.txt");
    EXPECT_EQ(archive->ZipItem(4)->StoredName(), "тест.txt");
}
