// Reading catalogues and switching disks when parts are missing or lie: a spanned set
// with a part deleted, a set held in memory behind a fake file system, disk numbers
// beyond the set, files without end record, and commits of archives that never loaded.
#include "TestSupport.h"
#include "base/Exceptions.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"
#include "zip/ZipExtract.h"

#include <gtest/gtest.h>

#include <map>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const char* const kSet = "spanned/infozip_split64k/infozip_split64k.zip";

std::string Engine(const fs::path& path) {
    return TFileSystem::FromHostPath(path.string());
}

// Copies the parts of a set into folder; returns the path of its last part.
fs::path CopySet(const ManifestArchive& set, const fs::path& folder) {
    for (const auto& part : set.parts)
        fs::copy_file(FixturePath(part), folder / fs::path(part).filename());
    return folder / fs::path(set.path).filename();
}

std::string Sha256Of(TMemoryStream& stream) {
    return Sha256Hex(std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size()));
}

const ManifestEntry& EntryNamed(const ManifestArchive& set, const std::string& name) {
    for (const auto& e : set.entries)
        if (e.name == name) return e;
    throw std::runtime_error("no entry " + name);
}

} // namespace

TEST(MissingPart, EntriesOnPresentPartsExtractAndTheOthersNameTheMissingFile) {
    TempDir temp;
    const ManifestArchive& set = ManifestFor(kSet);
    fs::path last = CopySet(set, temp.path());
    const fs::path missing = temp.path() / "infozip_split64k.z02";
    fs::remove(missing);
    TAbZipArchive archive(Engine(last), fmOpenRead | fmShareDenyNone);
    archive.LoadItems();
    const std::map<std::string, bool> extracts = {
        {"readme.txt", true},      {"docs/large.txt", false}, {"docs/text.txt", false},
        {"data/empty.txt", false}, {"data/one.txt", false},   {"data/repeat.txt", false},
        {"data/random.bin", true}, {"data/binary.dat", true},
    };
    // Twice, forwards and backwards: a failed switch must not spoil the next entry,
    // whichever disk it needs.
    for (bool backwards : {false, true}) {
        for (int32_t k = 0; k < archive.Count(); ++k) {
            TAbZipItem* item = archive.ZipItem(backwards ? archive.Count() - 1 - k : k);
            const std::string name = item->NameText();
            if (!extracts.count(name)) continue;
            SCOPED_TRACE(name);
            TMemoryStream out;
            if (extracts.at(name)) {
                ASSERT_NO_THROW(ExtractEntryToStream(&archive, item, &out));
                EXPECT_EQ(Sha256Of(out), EntryNamed(set, name).sha256);
                EXPECT_NO_THROW(TestEntry(&archive, item));
            } else {
                try {
                    ExtractEntryToStream(&archive, item, &out);
                    ADD_FAILURE() << "extracted without its part";
                } catch (const EAbFileNotFound& e) {
                    EXPECT_EQ(e.ErrorCode, 25);
                    EXPECT_EQ(std::string(e.what()), "File not found: " + missing.string());
                }
                EXPECT_THROW(TestEntry(&archive, item), EAbFileNotFound);
            }
        }
    }
}

TEST(MissingPart, TheStreamLeftByAFailedSwitchRaisesTheFailure) {
    TempDir temp;
    fs::path last = CopySet(ManifestFor(kSet), temp.path());
    fs::remove(temp.path() / "infozip_split64k.z01");
    TAbZipArchive archive(Engine(last), fmOpenRead | fmShareDenyNone);
    archive.LoadItems();
    bool abort = false;
    EXPECT_THROW(archive.SwitchToDisk(0, archive.Stream, abort), EAbFileNotFound);
    ASSERT_NE(archive.Stream, nullptr);
    EXPECT_FALSE(archive.HoldsActiveDisk());
    uint8_t byte;
    EXPECT_THROW(archive.Stream->Read(&byte, 1), EAbFileNotFound);
    EXPECT_THROW(archive.Stream->Seek(0, soBeginning), EAbFileNotFound);
    EXPECT_THROW(archive.Stream->Size(), EAbFileNotFound);
    archive.SwitchToDisk(3, archive.Stream, abort);
    EXPECT_TRUE(archive.HoldsActiveDisk());
}

namespace {

// Every file lives in memory, keyed by its engine path; OpenFile hands out memory streams.
class TMemoryFileSystem : public TFileSystem {
  public:
    std::map<std::string, std::vector<uint8_t>> files;

    bool FileExists(const std::string& path) override { return files.count(path) > 0; }
    std::unique_ptr<TStream> OpenFile(const std::string& path, uint16_t) override {
        auto found = files.find(path);
        if (found == files.end()) throw EFOpenError("no such file " + path);
        auto stream = std::make_unique<TMemoryStream>();
        stream->Data() = found->second;
        return stream;
    }
};

class MemoryVolumes : public ::testing::TestWithParam<std::string> {
  protected:
    void TearDown() override { SetFileSystem(nullptr); }
};

} // namespace

TEST_P(MemoryVolumes, ASetHeldInMemoryReadsWhole) {
    const ManifestArchive& set = ManifestFor(GetParam());
    auto memory = std::make_shared<TMemoryFileSystem>();
    for (const auto& part : set.parts)
        memory->files["mem\\" + fs::path(part).filename().string()] = ReadFileBytes(FixturePath(part));
    SetFileSystem(memory);
    TAbZipArchive archive("mem\\" + fs::path(set.path).filename().string(),
                          fmOpenRead | fmShareDenyNone);
    archive.LoadItems();
    ASSERT_TRUE(archive.IsSpanned);
    ASSERT_EQ(archive.Count(), static_cast<int32_t>(set.entries.size()));
    for (int32_t i = 0; i < archive.Count(); ++i) {
        const ManifestEntry& e = set.entries[static_cast<size_t>(i)];
        if (e.expect != "ok") continue;
        SCOPED_TRACE(e.name);
        TMemoryStream out;
        ExtractEntryToStream(&archive, archive.ZipItem(i), &out);
        EXPECT_EQ(Sha256Of(out), e.sha256);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, MemoryVolumes,
    ::testing::Values(kSet,
                      "spanned/infozip_split64k_first_is_zip/infozip_split64k_first_is_zip.zip"),
    [](const auto& info) { return TestNameOf(info.param); });

TEST(DiskNumbers, AnEntryOnADiskBeyondTheSetIsRefused) {
    for (uint16_t disk : {4, 100, 101}) {
        SCOPED_TRACE(disk);
        TempDir temp;
        fs::path last = CopySet(ManifestFor(kSet), temp.path());
        // The start disk of readme.txt's central header, in the last part.
        std::vector<uint8_t> bytes = ReadFileBytes(last);
        const std::string header = std::string("PK\x01\x02", 4);
        size_t at = std::string(bytes.begin(), bytes.end()).find(header);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::string(bytes.begin() + at + 46, bytes.begin() + at + 56), "readme.txt");
        bytes[at + 34] = static_cast<uint8_t>(disk);
        bytes[at + 35] = static_cast<uint8_t>(disk >> 8);
        WriteFileBytes(last, bytes);

        TAbZipArchive archive(Engine(last), fmOpenRead | fmShareDenyNone);
        archive.LoadItems();
        TMemoryStream out;
        // Disk 100 would once have been read from image 1.
        EXPECT_THROW(ExtractEntryToStream(&archive, archive.ZipItem(0), &out), EAbZipInvalid);
        EXPECT_EQ(out.Size(), 0);
    }
}

TEST(NoEndRecord, FilesWithoutEndRecordAreNotArchives) {
    TempDir temp;
    std::vector<uint8_t> pack = ReadFileBytes(FixturePath("mappack/All_In_One.zip"));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"0 bytes", {}, "Invalid file - not a PKZip file"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "Invalid file - not a PKZip file"},
        {"cut short", std::vector<uint8_t>(pack.begin(), pack.begin() + 200),
         "Invalid file - not a PKZip file (no end of central directory: the file may be "
         "truncated)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(temp.path() / "maps.zip", c.bytes);
        // Opened for writing, so that a commit could write; empty, it must be read-only.
        TAbZipArchive archive(Engine(temp.path() / "maps.zip"),
                              c.bytes.empty() ? fmOpenRead : fmOpenReadWrite);
        try {
            archive.LoadItems();
            ADD_FAILURE() << "loaded";
        } catch (const EAbZipInvalid& e) {
            EXPECT_EQ(e.ErrorCode, 28);
            EXPECT_STREQ(e.what(), c.message);
        }
        // An archive that never loaded is never written back.
        EXPECT_NO_THROW(archive.Commit());
        EXPECT_EQ(ReadFileBytes(temp.path() / "maps.zip"), c.bytes);
        EXPECT_EQ(fs::file_size(temp.path() / "maps.zip"), c.bytes.size());
    }
}

// Entry data may hold bytes that look like an empty archive's end record. Once such an
// entry lands in the first volume of a set, that volume must still be read as the start of
// the set, not as an empty archive of its own.
TEST(StraySignature, AFirstVolumeWhoseDataLooksLikeAnEndRecordOpensTheWholeSet) {
    TempDir temp;
    const fs::path file = temp.path() / "set.zip";
    ASSERT_EQ(RunCommand("python3 -c \"import zipfile\n"
                         "with zipfile.ZipFile('" + file.string() + "', 'w') as z:\n"
                         "    z.writestr('a.dat', b'x' * 40 + b'PK\\\\x05\\\\x06' + bytes(18) + b'y' * 40)\n"
                         "    z.writestr('b.dat', b'z' * 300)\""),
              0);
    const std::string name = TFileSystem::FromHostPath(file.string());
    {
        TAbZipArchive archive(name, fmOpenReadWrite);
        archive.LoadItems();
        archive.SetSpanLimit(256);
        archive.Modified = true;
        archive.Commit();
        ASSERT_TRUE(archive.IsSpanned);
    }
    TAbZipArchive reread(name, fmOpenRead);
    reread.LoadItems();
    ASSERT_EQ(reread.Count(), 2);
    EXPECT_EQ(reread.ZipItem(1)->StoredName(), "b.dat");
}
