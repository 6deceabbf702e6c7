// Archives with bytes put in front of them after they were written (a stub simply
// prepended, offsets not adjusted): every offset is corrected by the count of those bytes,
// which the archive reports; archives whose offsets allow for their stub report none.
#include "TestSupport.h"
#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"
#include "zip/ZipExtract.h"
#include "LoadedArchive.h"

#include <gtest/gtest.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Every entry extracts with the manifest's content.
void ExpectContentOf(TAbZipArchive& archive, const std::string& fixture) {
    const ManifestArchive& expected = ManifestFor(fixture);
    ASSERT_EQ(archive.Count(), static_cast<int32_t>(expected.entries.size()));
    for (int32_t i = 0; i < archive.Count(); ++i) {
        const ManifestEntry& e = expected.entries[static_cast<size_t>(i)];
        if (e.expect != "ok") continue;
        TMemoryStream out;
        ExtractEntryToStream(&archive, archive.ZipItem(i), &out);
        EXPECT_EQ(Sha256Hex(std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size())),
                  e.sha256)
            << e.name;
    }
}

} // namespace

TEST(LeadingBytes, StubPrependedWithoutAdjustingOffsetsIsAllowedFor) {
    TempDir dir;
    const std::string fixture = "deflate/infozip_l6_default.zip";
    const fs::path path = dir.path() / "s.exe";
    ASSERT_EQ(RunCommand("cat /bin/true " + ShellQuoted(FixturePath(fixture).string()) + " > " +
                         ShellQuoted(path.string())),
              0);
    auto archive = LoadedArchive(path);
    EXPECT_EQ(archive->ExtraLeadingBytes, static_cast<int64_t>(fs::file_size("/bin/true")));
    ExpectContentOf(*archive, fixture);
    for (int32_t i = 0; i < archive->Count(); ++i)
        EXPECT_NO_THROW(TestEntry(archive.get(), archive->ZipItem(i)));
}

TEST(LeadingBytes, OnlyUnadjustedArchivesReportThem) {
    struct Case {
        const char* fixture;
        int64_t leading;
    };
    const Case cases[] = {
        {"sfx/sfx_mz1024_unadjusted.zip", 1024},
        {"sfx/sfx_mz1024_adjusted.zip", 0},
        {"sfx/sfx_mz1024_adjusted_comment.zip", 0},
        {"sfx/sfx_shell_stub_adjusted.zip", 0},
        {"deflate/infozip_l6_default.zip", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto archive = LoadedArchive(FixturePath(c.fixture));
        EXPECT_EQ(archive->ExtraLeadingBytes, c.leading);
        ExpectContentOf(*archive, c.fixture);
    }
}
