// Extraction of entries: every fixture entry gives the manifest's content or fails as the
// manifest says; files land only inside the target folder, partial files never stay, and
// the target carries the entry's time and read-only attribute.
#include "zip/ZipExtract.h"
#include "TestSupport.h"
#include "base/Exceptions.h"
#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"
#include "LoadedArchive.h"

#include <gtest/gtest.h>

#include <functional>

#include <set>
#include <sys/stat.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Methods whose decompressors are part of this build (99: AES over one of them).
const std::set<int> kDecodedMethods = {0, 1, 2, 3, 4, 5, 6, 8, 9, 12, 14, 93, 95, 99};

// Entries the manifest's tools could not read and this engine reads.
bool ReadHere(const ManifestEntry& e) {
    // Both parts must hold: a bad-crc entry gives false even when its method is decoded, so its
    // failure code stays under test, and an unsupported-method entry whose method is not in the
    // set goes on to the ExpectedCode branch.
    return (e.expect == "fail:unsupported-method" || e.expect == "fail:unsupported-version") &&
           kDecodedMethods.count(e.method) != 0;
}

std::vector<uint8_t> Bytes(TMemoryStream& stream) {
    // The copy runs from the start of the buffer over its whole size, so the position left by the
    // extraction plays no part.
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// The failure code an entry of the given manifest kind must give.
int32_t ExpectedCode(const std::string& expect) {
    if (expect == "fail:bad-crc") return 23;
    if (expect == "fail:bad-local-header") return 28;
    if (expect == "fail:unsupported-method") return 2;
    if (expect == "fail:unsupported-version") return 1;
    // An expectation with no code of its own, such as "dir", gives -1; the caller asks for code >
    // 0 and so makes no check on that entry.
    return -1;
}

} // namespace

class FixtureEntries : public ::testing::TestWithParam<std::string> {};

// The branches are tried in order, and the order matters: shared data comes first because the next
// branch accepts "overlap" too, and ReadHere comes before ExpectedCode because both know the
// unsupported kinds.
TEST_P(FixtureEntries, ExtractAsTheManifestSays) {
    const ManifestArchive& expected = ManifestFor(GetParam());
    auto archive = LoadedArchive(FixturePath(expected.path));
    archive->Password = expected.password;
    // An assertion, because the loop indexes the manifest by the archive's own count and would run
    // past its end if the archive listed more.
    ASSERT_EQ(archive->Count(), static_cast<int32_t>(expected.entries.size()));
    for (int32_t i = 0; i < archive->Count(); ++i) {
        const ManifestEntry& e = expected.entries[static_cast<size_t>(i)];
        SCOPED_TRACE(e.name);
        TMemoryStream out;
        bool decodable = kDecodedMethods.count(e.method) != 0;
        // Of entries sharing data only the first is read.
        bool sharedData = e.expect == "overlap" && i > 0 &&
                          expected.entries[static_cast<size_t>(i) - 1].expect == "overlap";
        // With three neighbouring entries marked "overlap", the first is extracted and its hash
        // compared, and the second and third must throw. An "overlap" entry after one of another
        // kind starts a new group.
        if (sharedData) {
            EXPECT_THROW(ExtractEntryToStream(archive.get(), archive->ZipItem(i), &out),
                         EAbZipOverlap);
        } else if ((e.expect == "ok" || e.expect == "overlap") && decodable) {
            ExtractEntryToStream(archive.get(), archive->ZipItem(i), &out);
            EXPECT_EQ(Sha256Hex(Bytes(out)), e.sha256);
        } else if (ReadHere(e)) {
            // Whatever version they say they need.
            ExtractEntryToStream(archive.get(), archive->ZipItem(i), &out);
            EXPECT_EQ(out.Size(), e.size);
            // The manifest may have no hash for an entry its tools could not read; the size is
            // then the only check on the content.
            if (!e.sha256.empty()) {
                EXPECT_EQ(Sha256Hex(Bytes(out)), e.sha256);
            }
        } else if (int32_t code = ExpectedCode(e.expect); code > 0 && (decodable || code <= 2)) {
            // Codes 1 and 2 get here only for methods outside kDecodedMethods, since ReadHere has
            // taken the rest. Codes 23 and 28 need a decodable method: with any other the entry is
            // skipped.
            try {
                ExtractEntryToStream(archive.get(), archive->ZipItem(i), &out);
                // ADD_FAILURE records the miss and lets the loop go on to the remaining entries.
                ADD_FAILURE() << "no failure";
            } catch (const EAbException& ex) {
                EXPECT_EQ(ex.ErrorCode, code) << ex.what();
                // A refused method is named by its number.
                if (code == 2) {
                    // The opening parenthesis ties the match to the place of the number: for
                    // method 97 the text must hold "(97", and a 97 elsewhere in the message does
                    // not count.
                    EXPECT_NE(std::string(ex.what()).find("(" + std::to_string(e.method)),
                              std::string::npos)
                        << ex.what();
                }
            }
        }
    }
}

// Test names may hold only letters, digits and underscores, so the archive path has to go through
// TestNameOf first.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureEntries, ::testing::ValuesIn(ReadableArchives()),
                         [](const auto& info) { return TestNameOf(info.param); });

class ExtractToFile : public ::testing::Test {
  protected:
    // Returns a loaded archive whose unpack calls write below target through ExtractEntryToFile
    // and whose failed items are noted in failures. Call it once per archive; the list keeps
    // growing over several archives until a test clears it.
    std::unique_ptr<TAbZipArchive> OpenInto(const std::string& fixture, TAbExtractOptions options) {
        auto archive = LoadedArchive(FixturePath(fixture));
        archive->SetBaseDirectory(TFileSystem::FromHostPath(target.string()));
        archive->ExtractOptions = options;
        archive->EntryExtractor = [](TAbZipArchive* a, TAbZipItem* item, const std::string& name) {
            ExtractEntryToFile(a, item, name);
        };
        // The handler holds a pointer to the fixture, so the archive must not outlive it; the
        // tests keep it in a local variable.
        archive->OnProcessItemFailure = [this](void*, TAbArchiveItem* item, TAbProcessType,
                                               TAbErrorClass, int32_t code) {
            // An entry readme.txt that fails with code 23 is noted as "readme.txt=23"; tests look
            // for the "=23" part or for the start of the name.
            failures.push_back(item->StoredName() + "=" + std::to_string(code));
        };
        return archive;
    }

    // Every file below the temporary folder, relative to it.
    std::set<std::string> FilesUnder(const fs::path& root) {
        // Folders are left out, so an empty folder made by an extraction does not show up here.
        std::set<std::string> files;
        for (auto& f : fs::recursive_directory_iterator(root))
            if (f.is_regular_file()) files.insert(fs::relative(f.path(), root).string());
        return files;
    }

    TempDir temp;
    // Declared after temp because its initializer uses temp.path(), and members are built in the
    // order of declaration. The depth matters too: a name such as ../../x would land in a/x, still
    // below temp, where FilesUnder can see it.
    fs::path target = [this] {
        fs::create_directories(temp.path() / "a" / "b" / "target");
        return temp.path() / "a" / "b" / "target";
    }();
    std::vector<std::string> failures;
};

TEST_F(ExtractToFile, HostileNamesWriteNothingOutsideTheTarget) {
    for (TAbExtractOptions options :
         {TAbExtractOptions(0), TAbExtractOptions(eoCreateDirs | eoRestorePath)}) {
        failures.clear();
        auto archive = OpenInto("broken/sc_evil_backslash_path.zip", options);
        archive->UnpackMatching("*");
        archive = OpenInto("broken/zero_length_name.zip", options);
        archive->UnpackMatching("*");
        // Goes through the entries by index as well, so that none depends on being matched by the
        // mask.
        for (int32_t i = 0; i < archive->Count(); ++i) archive->UnpackAt(i, "");
        auto files = FilesUnder(temp.path());
        // rfind with position 0 can match only at the start, so this is a prefix test:
        // "a/b/target/good.txt" gives 0, "a/b/good.txt" gives npos.
        for (const auto& f : files) EXPECT_EQ(f.rfind("a/b/target/", 0), 0u) << f;
    }
    // Without these two checks the test would also pass if nothing had been written at all.
    EXPECT_TRUE(fs::exists(target / "good.txt"));
    EXPECT_TRUE(fs::exists(target / "named.txt"));
}

TEST_F(ExtractToFile, PathsAreKeptOnlyInsideTheTarget) {
    auto archive = OpenInto("broken/zipslip_names.zip", eoCreateDirs | eoRestorePath);
    for (int32_t i = 0; i < archive->Count(); ++i) archive->UnpackAt(i, "");
    for (const auto& f : FilesUnder(temp.path())) EXPECT_EQ(f.rfind("a/b/target/", 0), 0u) << f;
    // The four hostile entries are refused, each as one failed item.
    EXPECT_EQ(std::count_if(failures.begin(), failures.end(),
                            [](const std::string& f) { return f.find("safe/") != 0; }),
              4);
}

TEST_F(ExtractToFile, WithoutRestorePathOnlyTheFilePartIsUsed) {
    auto archive = OpenInto("deflate/infozip_l0_store.zip", 0);
    archive->UnpackMatching("*.txt");
    EXPECT_TRUE(failures.empty());
    auto files = FilesUnder(target);
    // The names are relative to target, so a folder restored by mistake would appear as
    // "folder/name" and break the equality.
    EXPECT_EQ(files, (std::set<std::string>{"readme.txt", "large.txt", "text.txt", "empty.txt",
                                            "one.txt", "repeat.txt"}));
}

TEST_F(ExtractToFile, ACrcMismatchLeavesNoFileBehind) {
    auto archive = OpenInto("broken/bitflip_stored_bad_crc.zip", eoCreateDirs | eoRestorePath);
    archive->UnpackMatching("*");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(failures.empty());
    for (const auto& f : failures) EXPECT_NE(f.find("=23"), std::string::npos) << f;
    const auto& manifest = ManifestFor("broken/bitflip_stored_bad_crc.zip");
    for (const auto& e : manifest.entries) {
        bool present = fs::exists(target / e.name);
        // Works in both directions: intact files and folders must be there, and entries with any
        // other expectation must have left nothing under their name.
        EXPECT_EQ(present, e.expect == "ok" || e.expect == "dir") << e.name;
    }
}

TEST_F(ExtractToFile, MissingFolderWithoutCreateDirsFails) {
    // The path is kept but may not be created, and the new target has no docs folder, so both
    // matching entries fail.
    auto archive = OpenInto("deflate/infozip_l0_store.zip", eoRestorePath);
    archive->UnpackMatching("docs\\*.txt");
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[0].find("=19"), std::string::npos);
}

TEST_F(ExtractToFile, OverwriteIsConfirmedAndCanBeRefused) {
    auto archive = OpenInto("deflate/infozip_l0_store.zip", 0);
    WriteFileBytes(target / "readme.txt", {'o', 'l', 'd'});
    std::vector<std::string> asked;
    archive->OnConfirmOverwrite = [&](std::string& name, bool& confirm) {
        asked.push_back(name);
        confirm = false;
    };
    archive->UnpackMatching("readme.txt");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(ReadFileBytes(target / "readme.txt"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // Without a handler the file is replaced unasked. The old content has 3 bytes and the entry
    // 20, so the size tells which one is on disk.
    archive->OnConfirmOverwrite = nullptr;
    archive->UnpackMatching("readme.txt");
    EXPECT_EQ(ReadFileBytes(target / "readme.txt").size(), 20u);
}

TEST_F(ExtractToFile, FileTakesTheEntryTimeAndReadOnlyAttribute) {
    auto archive = OpenInto("deflate/infozip_l0_store.zip", 0);
    TAbZipItem* item = archive->ZipItem(0);
    item->SetExternalAttributes(faReadOnly);
    // 20 is 0x0014: the high byte, the host, is 0 for MS-DOS, so the external attributes are read
    // as DOS ones.
    item->SetMadeByVersion(20);
    archive->UnpackAt(0, "");
    struct stat st {};
    ASSERT_EQ(::stat((target / "readme.txt").c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others; all must be off.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    // A DOS date holds the years since 1980 in its top seven bits: 0x5A21 >> 9 is 45, giving 2025.
    // DOS times carry no zone, hence the comparison in local time.
    EXPECT_EQ(local.tm_year + 1900, 1980 + (item->GetDosDate() >> 9));
    // The minutes are bits 5 to 10: 0x6C80 >> 5 is 868, and 868 & 63 is 36.
    EXPECT_EQ(local.tm_min, (item->GetDosTime() >> 5) & 63);
}

TEST_F(ExtractToFile, UnixModesNeverKeepSpecialBits) {
    auto archive = OpenInto("deflate/infozip_l0_store.zip", 0);
    TAbZipItem* item = archive->ZipItem(0);
    // The shift binds before the or: host 3 (Unix) in the high byte, version 30 in the low one.
    item->SetMadeByVersion(3 << 8 | 30);
    // The Unix mode sits in the upper 16 bits. The cast comes before the shift because the result
    // does not fit a signed 32-bit int.
    item->SetExternalAttributes(static_cast<uint32_t>(0104755) << 16); // setuid rwxr-xr-x
    archive->UnpackAt(0, "");
    struct stat st {};
    ASSERT_EQ(::stat((target / "readme.txt").c_str(), &st), 0);
    // The mask 07777 includes setuid, setgid and sticky, so a kept setuid bit would show as 04755
    // and fail.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(ExtractEntry, AnyNeededVersionIsRead) {
    // The method decides whether an entry can be read, not the version it claims to need.
    auto archive = LoadedArchive(FixturePath("deflate/infozip_l0_store.zip"));
    TAbZipItem* item = archive->ZipItem(0);
    // 0x0A15 and 0x0B14 carry 21 and 20 in the low byte under a nonzero high byte, so the whole
    // 16-bit field is varied.
    for (uint16_t version : {20, 21, 45, 63, 0x0A15, 0x0B14, 0xFFFF}) {
        item->SetNeededVersion(version);
        TMemoryStream out;
        EXPECT_NO_THROW(ExtractEntryToStream(archive.get(), item, &out)) << version;
        EXPECT_EQ(out.Size(), 20) << version;
    }
    EXPECT_THROW(ExtractEntryToStream(archive.get(), item, nullptr), EAbBadStream);
}

// The central record is changed here, so that the local header differs from it: only the
// method and, without a data descriptor, the sizes are faults, and test and extract say
// the same of each.
TEST(TestEntryCheck, OnlyMethodAndSizesOfTheLocalHeaderAreFaults) {
    struct Case {
        const char* change;
        std::function<void(TAbZipItem&)> apply;
        bool fault;
    };
    // Each change is sure to differ from the loaded value: the xor flips the lowest bit, and the
    // sizes go down by one.
    const Case cases[] = {
        {"version needed", [](auto& i) { i.SetNeededVersion(45); }, false},
        {"flag bit 3 in the central record only",
         [](auto& i) { i.SetFlagBits(i.FlagBits() | kFlagDataDescriptor); }, false},
        {"UTF-8 flag", [](auto& i) { i.SetFlagBits(i.FlagBits() | 0x0800); }, false},
        {"time", [](auto& i) { i.SetDosTime(i.GetDosTime() ^ 1); }, false},
        {"date", [](auto& i) { i.SetDosDate(i.GetDosDate() ^ 1); }, false},
        {"name", [](auto& i) { i.SetStoredName("Readme.txt"); }, false},
        {"method", [](auto& i) { i.SetMethod(8); }, true},
        {"packed size", [](auto& i) { i.SetPackedSize(i.GetPackedSize() - 1); }, true},
        {"unpacked size", [](auto& i) { i.SetUnpackedSize(i.GetUnpackedSize() - 1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Loaded anew for each case, since apply changes the item in memory and would otherwise
        // carry over into the next one.
        auto archive = LoadedArchive(FixturePath("deflate/infozip_l0_store.zip"));
        TAbZipItem* item = archive->ZipItem(0);
        ASSERT_EQ(item->StoredName(), "readme.txt");
        c.apply(*item);
        TMemoryStream out;
        if (c.fault) {
            EXPECT_THROW(TestEntry(archive.get(), item), EAbZipInvalidLFH);
            EXPECT_THROW(ExtractEntryToStream(archive.get(), item, &out), EAbZipInvalidLFH);
        } else {
            EXPECT_NO_THROW(TestEntry(archive.get(), item));
            EXPECT_NO_THROW(ExtractEntryToStream(archive.get(), item, &out));
            EXPECT_EQ(out.Size(), 20);
        }
    }
}

TEST(TestEntryCheck, DataDescriptorEntriesAndForeignExtraFieldsPass) {
    // Local CRC and sizes of 0 with bit 3, and local extra fields unlike the central ones,
    // are what the format allows; valid entries must not be reported broken.
    for (const char* path :
         {"deflate/sc_stored_data_descriptor.zip", "deflate/infozip_l0_store.zip"}) {
        auto archive = LoadedArchive(FixturePath(path));
        for (int32_t i = 0; i < archive->Count(); ++i) {
            // Only stored entries are tested here; those with other methods are passed over.
            if (archive->ZipItem(i)->Method() == 0) {
                EXPECT_NO_THROW(TestEntry(archive.get(), archive->ZipItem(i))) << path << " " << i;
            }
        }
    }
}

TEST(ExtractEntry, WrongPasswordFailsAfterEveryTry) {
    auto archive = LoadedArchive(FixturePath("encryption/sc_zipcrypto_stored.zip"));
    int asked = 0;
    archive->Password = "wrong";
    archive->OnNeedPassword = [&](void*, std::string& password) {
        ++asked;
        password = "still wrong";
    };
    TMemoryStream out;
    try {
        ExtractEntryToStream(archive.get(), archive->ZipItem(0), &out);
        // FAIL leaves the test function at once, so the count of questions is checked only after
        // the expected exception.
        FAIL() << "no failure";
    } catch (const EAbException& e) { EXPECT_EQ(e.ErrorCode, 4); }
    // The password set beforehand is not counted: asked grows only when the handler is called,
    // three times before error 4 ends the extraction.
    EXPECT_EQ(asked, 3);
}
