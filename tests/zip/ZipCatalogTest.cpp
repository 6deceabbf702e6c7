// Reading the catalogue of every fixture archive: names, methods, sizes and CRC-32s as
// the manifest gives them, for plain archives, stubs and both namings of spanned sets;
// broken archives fail with the engine's exceptions.
#include "TestSupport.h"
#include "base/Exceptions.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"

#include <gtest/gtest.h>

#include <vector>

using namespace testing_support;

namespace {

std::unique_ptr<TAbZipArchive> Open(const std::string& relative) {
    return std::make_unique<TAbZipArchive>(
        TFileSystem::FromHostPath(FixturePath(relative).string()), fmOpenRead | fmShareDenyNone);
}

} // namespace

class ReadableFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(ReadableFixture, CatalogueMatchesTheManifest) {
    const ManifestArchive& expected = ManifestFor(GetParam());
    auto archive = Open(expected.path);
    archive->LoadItems();
    ASSERT_EQ(archive->Count(), static_cast<int32_t>(expected.entries.size()));
    for (int32_t i = 0; i < archive->Count(); ++i) {
        const ManifestEntry& e = expected.entries[static_cast<size_t>(i)];
        TAbZipItem* item = archive->ZipItem(i);
        SCOPED_TRACE(e.name);
        EXPECT_EQ(item->NameText(), e.name);
        EXPECT_EQ(item->Method(), e.method);
        EXPECT_EQ(item->GetUnpackedSize(), static_cast<uint32_t>(e.size));
        EXPECT_EQ(item->GetPackedSize(), static_cast<uint32_t>(e.csize));
        EXPECT_EQ(item->GetCrc(), e.crc);
        EXPECT_EQ(item->FlagBits(), e.flags);
        EXPECT_EQ(item->StartDisk(), e.disk);
    }
    // Volume pieces (name.zip.001, ...) are one archive cut in bytes, not a spanned set.
    bool pieces = expected.path.find(".zip.001") != std::string::npos;
    EXPECT_EQ(archive->IsSpanned, !expected.parts.empty() && !pieces);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReadableFixture, ::testing::ValuesIn(ReadableArchives()),
                         [](const auto& info) { return TestNameOf(info.param); });

TEST(ZipCatalogue, BrokenArchivesFailWithTheEngineExceptions) {
    struct Case {
        const char* path;
        int32_t code; // 0: a platform read error
    };
    const Case cases[] = {
        {"broken/not_a_zip_text.zip", 28},             // no end record, no "PK"
        {"broken/not_a_zip_mz.zip", 28},               // an executable without zip data
        {"broken/not_a_zip_pk_no_end.zip", 28},        // a local header, no part beside it
        {"broken/truncated_end_record.zip", 28},       // no whole record: cut short
        {"broken/truncated_in_central_directory.zip", 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            auto archive = Open(c.path);
            archive->LoadItems();
            ADD_FAILURE() << "opened";
        } catch (const EAbException& e) {
            EXPECT_EQ(e.ErrorCode, c.code) << e.what();
        } catch (const EReadError&) { EXPECT_EQ(c.code, 0); }
    }
}

// Opened for reading, an empty file is no archive (opened for writing it is a new one).
TEST(ZipCatalogue, AnEmptyFileIsNotAnArchiveAndReportsNoProgress) {
    auto archive = Open("broken/empty_file.zip");
    int reports = 0;
    archive->OnArchiveProgress = [&](void*, uint8_t, bool&) { ++reports; };
    try {
        archive->LoadItems();
        ADD_FAILURE() << "loaded";
    } catch (const EAbZipInvalid& e) { EXPECT_EQ(e.ErrorCode, 28); }
    EXPECT_EQ(archive->Count(), 0);
    EXPECT_EQ(reports, 0);
}

TEST(ZipCatalogue, ProgressIsReportedPerEntryThenOnceMore) {
    auto archive = Open("mappack/All_In_One.zip");
    std::vector<int> seen;
    archive->OnArchiveProgress = [&](void*, uint8_t p, bool&) { seen.push_back(p); };
    archive->LoadItems();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.size(), static_cast<size_t>(archive->Count()) + 1);
    EXPECT_EQ(seen[seen.size() - 2], 100);
    EXPECT_EQ(seen.back(), 100);
}

TEST(ZipCatalogue, AbortWhileListingMakesTheArchiveUnusable) {
    auto archive = Open("mappack/All_In_One.zip");
    int loads = 0;
    archive->OnLoad = [&](void*) { ++loads; };
    archive->OnArchiveProgress = [](void*, uint8_t, bool& abort) { abort = true; };
    EXPECT_THROW(archive->LoadItems(), EAbUserAbort);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(archive->State, stUnusable);
    EXPECT_EQ(archive->Count(), 1); // the items read so far stay
    EXPECT_THROW(archive->UnpackMatching("*"), EAbNoArchive);
}

TEST(ZipCatalogue, EntryCountThatLiesNeverBreaksTheProgress) {
    auto archive = Open("broken/eocd_count_too_large.zip");
    std::vector<int> seen;
    archive->OnArchiveProgress = [&](void*, uint8_t p, bool&) { seen.push_back(p); };
    archive->LoadItems();
    for (int p : seen) EXPECT_LE(p, 100);
    EXPECT_EQ(seen.back(), 100);
}

TEST(ZipCatalogue, StubLengthIsTheSmallestLocalHeaderOffset) {
    auto archive = Open("sfx/sfx_mz1024_adjusted.zip");
    archive->LoadItems();
    EXPECT_TRUE(archive->HasExecutableStub);
    EXPECT_EQ(archive->StubLength, 1024);
}

TEST(ZipCatalogue, StoredNamesAreConvertedFromTheOemCodePageUnlessMadeOnUnix) {
    // Info-ZIP on Unix (host byte 3) stores the bytes it was given: taken as they stand.
    auto archive = Open("deflate/infozip_cp437_names.zip");
    archive->LoadItems();
    EXPECT_EQ(archive->ZipItem(0)->StoredName(), "caf\x82.txt");

    TAbZipItem dos;
    dos.SetMadeByVersion(20); // MS-DOS host
    dos.SetStoredName("caf\x82.txt");
    EXPECT_EQ(dos.StoredName(), "caf\xC3\xA9.txt");
    dos.SetFlagBits(kUtf8NameFlag);
    EXPECT_EQ(dos.StoredName(), "caf\x82.txt");
    TAbArchiveList list;
    dos.SetFlagBits(0);
    list.Add(&dos);
    EXPECT_EQ(list.IndexOfName("CAF\xC3\xA9.TXT"), 0);
    list.Clear();
}

TEST(ZipCatalogue, ArchiveOnAMemoryStreamWithoutEndRecordIsNotASpannedSet) {
    auto stream = std::make_unique<TMemoryStream>();
    const char data[] = "PK\x03\x04 not really a zip, and long enough to be searched";
    stream->Write(data, sizeof data);
    TAbZipArchive archive(std::move(stream), "memory.zip");
    try {
        archive.LoadItems();
        FAIL();
    } catch (const EAbException& e) { EXPECT_EQ(e.ErrorCode, 13); }
}
