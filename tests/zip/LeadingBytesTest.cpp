// Archives with bytes put in front of them after they were written (a stub simply
// prepended, offsets not adjusted): every offset is corrected by the count of those bytes,
// which the archive reports; archives whose offsets allow for their stub report none.
#include "TestSupport.h"
#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"
#include "zip/ZipExtract.h"
#include "LoadedArchive.h"
#include "ManifestContent.h"

#include <gtest/gtest.h>

using namespace testing_support;
namespace fs = std::filesystem;


TEST(LeadingBytes, StubPrependedWithoutAdjustingOffsetsIsAllowedFor) {
    TempDir dir;
    const std::string fixture = "deflate/infozip_l6_default.zip";
    const fs::path path = dir.path() / "s.exe";
    ASSERT_EQ(RunCommand("cat /bin/true " + ShellQuoted(FixturePath(fixture).string()) + " > " +
                         ShellQuoted(path.string())),
              0);
    auto archive = LoadedArchive(path);
    EXPECT_EQ(archive->ExtraLeadingBytes, static_cast<int64_t>(fs::file_size("/bin/true")));
    ExpectEntriesAsListed(*archive, ManifestFor(fixture).entries);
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
        ExpectEntriesAsListed(*archive, ManifestFor(c.fixture).entries);
    }
}
