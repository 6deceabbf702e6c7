// Extraction that never loses a user's file nor writes outside the target folder: entries
// go through a hidden temporary file that takes the final name only when checked; links
// below the target are never followed; the archive itself is never replaced; the output
// stops at the declared size; entries sharing data with an earlier one are refused.
#include "zip/ZipExtract.h"
#include "TestSupport.h"
#include "base/Exceptions.h"
#include "platform/FileSystem.h"
#include "unzip/UnzipHelper.h"
#include "zip/EntryHooks.h"
#include "zip/ZipArchive.h"
#include "LoadedArchive.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Throws where IndexOf in the other tests would record a failure, so a missing entry ends the test
// at once. The pointer belongs to the archive and must not outlive it.
TAbZipItem* ItemNamed(TAbZipArchive& archive, const std::string& name) {
    for (int32_t i = 0; i < archive.Count(); ++i)
        if (archive.ZipItem(i)->StoredName() == name) return archive.ZipItem(i);
    throw std::runtime_error("no entry " + name);
}



// Looks at the names directly in the folder, not in its subfolders.
bool HasPartialFile(const fs::path& folder) {
    for (auto& f : fs::directory_iterator(folder))
        if (f.path().filename().string().find(".partial-") != std::string::npos) return true;
    return false;
}

// Writes a one-entry archive with Python's zipfile (deflated), then applies a change to
// its bytes: "smaller"/"larger" declare another size in both headers, "local-method" makes
// the local header say stored, "local-size" gives the local header another packed size.
fs::path MakeArchive(const fs::path& path, const std::string& entryName, size_t size,
                     const std::string& change = "") {
    // The single entry puts its local header at offset 0, so fixed offsets work there: 8 is the
    // method, 18 the packed size, 22 the unpacked size. In the central header, found by its
    // signature, the unpacked size is at 24.
    std::string script = R"(
import struct, sys, zipfile
path, name, size, change = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr(name, bytes(i % 251 for i in range(size)))
b = bytearray(open(path, 'rb').read())
c = b.find(b'PK\x01\x02')
if change == 'smaller':
    struct.pack_into('<I', b, 22, 1000); struct.pack_into('<I', b, c + 24, 1000)
elif change == 'larger':
    struct.pack_into('<I', b, 22, size * 2); struct.pack_into('<I', b, c + 24, size * 2)
elif change == 'local-method':
    struct.pack_into('<H', b, 8, 0)
elif change == 'local-size':
    struct.pack_into('<I', b, 18, struct.unpack_from('<I', b, 18)[0] + 1)
open(path, 'wb').write(b)
)";
    fs::path scriptPath = path.string() + ".py";
    WriteFileBytes(scriptPath, BytesOf(script));
    // The arguments stand in single quotes, so paths and entry names must not contain one. An
    // empty change is still passed as an argument, which the script needs for sys.argv[4].
    std::string command = "python3 '" + scriptPath.string() + "' '" + path.string() + "' '" +
                          entryName + "' " + std::to_string(size) + " '" + change + "'";
    EXPECT_EQ(RunCommand(command), 0) << command;
    // The script lies beside the archive, which may be in the target folder. Left there, it would
    // break the test that expects nothing but pack.zip in it.
    fs::remove(scriptPath);
    return path;
}

class SafeExtract : public ::testing::Test {
  protected:
    // With options 0 no folders are made and the stored path is dropped, so "docs/text.txt" lands
    // directly in the folder as "text.txt".
    std::unique_ptr<TAbZipArchive> OpenInto(const fs::path& archivePath, TAbExtractOptions options,
                                            const fs::path& into) {
        auto archive = LoadedArchive(archivePath);
        archive->SetBaseDirectory(TFileSystem::FromHostPath(into.string()));
        archive->ExtractOptions = options;
        return archive;
    }

    TempDir temp;
    // Initialised from temp, so it must stay declared after it: members are built in the order of
    // declaration.
    fs::path target = [this] {
        fs::create_directories(temp.path() / "target");
        return temp.path() / "target";
    }();
};

} // namespace

TEST_F(SafeExtract, AFailedEntryLeavesTheExistingFileAsItWas) {
    struct Case {
        const char* fixture;
        const char* entry;
        const char* password;
    };
    // Two entries fail on their checksum after data has been produced, two on the password, so
    // both early and late failures are covered.
    for (Case c : {Case{"broken/bitflip_stored_bad_crc.zip", "docs/text.txt", ""},
                   Case{"broken/bitflip_deflate_bad_crc.zip", "docs/large.txt", ""},
                   Case{"encryption/sc_zipcrypto_stored.zip", "brown.txt", "wrong"},
                   Case{"encryption/infozip_zipcrypto_deflate.zip", "docs/text.txt", "wrong"}}) {
        SCOPED_TRACE(c.fixture);
        // Extraction without path options writes to the bare file name, so the user's file has to
        // stand there to be in the way.
        fs::path file = target / fs::path(c.entry).filename();
        WriteFileBytes(file, BytesOf("the user's own file"));
        ::chmod(file.c_str(), 0640);
        auto archive = OpenInto(FixturePath(c.fixture), 0, target);
        archive->Password = c.password;
        // Keeps the failure with a wrong password to a single retry.
        archive->PasswordRetries = 1;
        TAbZipItem* item = ItemNamed(*archive, c.entry);
        // The cases fail with different exception types; what matters here is the state left
        // behind.
        EXPECT_ANY_THROW(ExtractEntryToFile(archive.get(), item, c.entry));
        EXPECT_EQ(ReadFileBytes(file), BytesOf("the user's own file"));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mode is checked as well as the content, since a file deleted and written again could
        // have the same bytes but other permissions.
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_FALSE(HasPartialFile(target));
    }
}

TEST_F(SafeExtract, ALinkAtTheFinalNameIsReplacedNotFollowed) {
    fs::path outside = temp.path() / "outside.txt";
    WriteFileBytes(outside, BytesOf("not yours"));
    ::chmod(outside.c_str(), 0600);
    fs::create_symlink(outside, target / "readme.txt");
    auto archive = OpenInto(FixturePath("deflate/infozip_l0_store.zip"), 0, target);
    TAbZipItem* item = ItemNamed(*archive, "readme.txt");
    // The high byte 3 says the entry was made on Unix, the low byte 30 stands for version 3.0. The
    // host matters because it gives meaning to the permissions set next.
    item->SetMadeByVersion(3 << 8 | 30);
    // Unix permissions sit in the upper 16 bits. Asking for 0777 makes a mistake visible: applied
    // through the link, it would change the 0600 of the outside file.
    item->SetExternalAttributes(static_cast<uint32_t>(0777) << 16);
    ExtractEntryToFile(archive.get(), item, "readme.txt");

    EXPECT_EQ(ReadFileBytes(outside), BytesOf("not yours"));
    struct stat st {};
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // lstat looks at the name itself. stat would follow a remaining link and report a regular file
    // even then.
    ASSERT_EQ(::lstat((target / "readme.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 20);
}

TEST_F(SafeExtract, ALinkedFolderBelowTheTargetIsNeverEntered) {
    // The stored folder "docs" exists in the target as a link to a folder outside it.
    fs::path outside = temp.path() / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, target / "docs");
    auto archive = OpenInto(FixturePath("deflate/infozip_l0_store.zip"),
                            eoCreateDirs | eoRestorePath, target);
    TAbZipItem* item = ItemNamed(*archive, "docs/text.txt");
    // Writing a file and making a folder are separate ways into the linked folder, so both have to
    // refuse.
    EXPECT_THROW(ExtractEntryToFile(archive.get(), item, "docs/text.txt"), EAbZipLinkInPath);
    EXPECT_THROW(MakeEntryFolder(TFileSystem::FromHostPath(target.string()), "docs/sub"),
                 EAbZipLinkInPath);
    EXPECT_TRUE(fs::is_empty(outside));
}

// An unpacking keeps the folders it found open; the next one looks for them again.
TEST_F(SafeExtract, AFolderMadeALinkBetweenTwoUnpackingsIsNeverEntered) {
    fs::path outside = temp.path() / "outside";
    fs::create_directories(outside);
    auto archive = OpenInto(FixturePath("deflate/infozip_l0_store.zip"),
                            eoCreateDirs | eoRestorePath, target);
    // The failure event carries just a class and a code; the hooks supply the message text that is
    // compared below.
    TAbEntryHooks hooks;
    hooks.BindTo(*archive);
    std::vector<std::string> failures;
    archive->OnProcessItemFailure = [&](void*, TAbArchiveItem*, TAbProcessType, TAbErrorClass,
                                        int32_t) { failures.push_back(hooks.LastFailure()); };
    // Failures can arrive through the event or through the callback given to UnpackWhere. Both add
    // to the same list, so a size of 1 also shows that a failure is reported once.
    auto unpackDocs = [&] {
        archive->UnpackWhere(
            [](int32_t, TAbArchiveItem& item) { return item.StoredName() == "docs/text.txt"; },
            [&](TAbArchiveItem&, const std::exception& e) { failures.push_back(e.what()); });
    };
    unpackDocs();
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(fs::file_size(target / "docs" / "text.txt"), 6000u);
    // The folder is moved, not deleted, so a handle kept from the first run would still lead to a
    // usable folder. The second run would then succeed there instead of noticing the link.
    fs::rename(target / "docs", temp.path() / "moved");
    fs::create_directory_symlink(outside, target / "docs");
    unpackDocs();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Entry path passes through a symbolic link: docs/text.txt");
    EXPECT_TRUE(fs::is_empty(outside));
    // The folders held open belong to one run and are gone once it has ended.
    EXPECT_EQ(archive->UnpackFolders(), nullptr);
}

TEST_F(SafeExtract, TheTargetFolderItselfMayBeALink) {
    fs::path elsewhere = temp.path() / "other-disk" / "Data";
    fs::create_directories(elsewhere);
    // Here the link is the base folder itself, chosen by the user. The refusal concerns links met
    // below that folder.
    fs::create_directory_symlink(elsewhere, temp.path() / "Data");
    auto archive = OpenInto(FixturePath("deflate/infozip_l0_store.zip"),
                            eoCreateDirs | eoRestorePath, temp.path() / "Data");
    TAbZipItem* item = ItemNamed(*archive, "docs/text.txt");
    ExtractEntryToFile(archive.get(), item, "docs/text.txt");
    EXPECT_EQ(fs::file_size(elsewhere / "docs" / "text.txt"), 6000u);
    // Neither "maps" nor "forest" exists yet, so both levels are created through the linked base.
    MakeEntryFolder(TFileSystem::FromHostPath((temp.path() / "Data").string()), "maps/forest");
    EXPECT_TRUE(fs::is_directory(elsewhere / "maps" / "forest"));
}

TEST_F(SafeExtract, AnEntryNamedLikeTheArchiveIsRefused) {
    // The archive lies in the target folder and holds an entry of its own name, so extracting it
    // would write over the file being read.
    fs::path archivePath = MakeArchive(target / "pack.zip", "pack.zip", 5000);
    auto before = ReadFileBytes(archivePath);
    auto archive = OpenInto(archivePath, 0, target);
    EXPECT_THROW(ExtractEntryToFile(archive.get(), archive->ZipItem(0), "pack.zip"),
                 EAbZipEntryIsArchive);
    EXPECT_EQ(ReadFileBytes(archivePath), before);
    // The refusal must come without leaving a temporary file next to the archive.
    EXPECT_EQ(NamesUnder(target), (std::set<std::string>{"pack.zip"}));
}

TEST_F(SafeExtract, OverwriteConfirmationIsAskedForALinkToo) {
    // The link points to nothing. A check that follows links would report that no file exists and
    // skip the question.
    fs::create_symlink(temp.path() / "nowhere", target / "readme.txt");
    auto archive = OpenInto(FixturePath("deflate/infozip_l0_store.zip"), 0, target);
    int asked = 0;
    archive->OnConfirmOverwrite = [&](std::string&, bool& confirm) {
        ++asked;
        // Declining is no error: the call below returns normally and leaves the link in place.
        confirm = false;
    };
    ExtractEntryToFile(archive.get(), ItemNamed(*archive, "readme.txt"),
                       "readme.txt");
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fs::is_symlink(target / "readme.txt"));
}

TEST_F(SafeExtract, DataThatDisagreesWithItsHeadersFailsInExtractAndTest) {
    struct Case {
        const char* change;
        bool sizeMismatch; // else an invalid local header
    };
    // For 100000 bytes of data, "smaller" declares 1000 and "larger" 200000. The other two leave
    // the catalogue right and make the local header contradict it.
    for (Case c : {Case{"smaller", true}, Case{"larger", true}, Case{"local-method", false},
                   Case{"local-size", false}}) {
        SCOPED_TRACE(c.change);
        // The archive goes beside the target folder, not into it, so that the target can be
        // checked for being empty.
        fs::path path = MakeArchive(temp.path() / (std::string(c.change) + ".zip"), "data.bin",
                                    100000, c.change);
        auto archive = OpenInto(path, 0, target);
        TAbZipItem* item = archive->ZipItem(0);
        TMemoryStream out;
        if (c.sizeMismatch) {
            // Stream, test and file extraction are all tried, because each must report the same
            // kind of failure.
            EXPECT_THROW(ExtractEntryToStream(archive.get(), item, &out), EAbZipSizeMismatch);
            EXPECT_THROW(TestEntry(archive.get(), item), EAbZipSizeMismatch);
            EXPECT_THROW(ExtractEntryToFile(archive.get(), item, "data.bin"), EAbZipSizeMismatch);
        } else {
            EXPECT_THROW(ExtractEntryToStream(archive.get(), item, &out), EAbZipInvalidLFH);
            EXPECT_THROW(TestEntry(archive.get(), item), EAbZipInvalidLFH);
            EXPECT_THROW(ExtractEntryToFile(archive.get(), item, "data.bin"), EAbZipInvalidLFH);
        }
        // Output never passes the declared size.
        EXPECT_LE(out.Size(), static_cast<int64_t>(item->GetUnpackedSize()));
        EXPECT_TRUE(fs::is_empty(target));
    }
}

TEST_F(SafeExtract, OutputStopsAtTheDeclaredSizeOfAHugeStream) {
    // 256 MiB of zeros declared as 1,000 bytes: the failure comes at once.
    fs::path path = temp.path() / "huge.zip";
    ASSERT_EQ(MakeZerosArchive(path, 256), 0);
    // Both headers get the same false size, so they agree with each other and the mismatch shows
    // only while unpacking. The offsets rely on the archive's first entry starting at byte 0.
    ASSERT_EQ(RunCommand("python3 -c \"import struct\n"
                         "b = bytearray(open('" + path.string() + "', 'rb').read())\n"
                         "c = b.find(b'PK\\x01\\x02')\n"
                         "struct.pack_into('<I', b, 22, 1000)\n"
                         "struct.pack_into('<I', b, c + 24, 1000)\n"
                         "open('" + path.string() + "', 'wb').write(b)\""),
              0);
    auto archive = OpenInto(path, 0, target);
    TMemoryStream out;
    EXPECT_THROW(ExtractEntryToStream(archive.get(), archive->ZipItem(0), &out),
                 EAbZipSizeMismatch);
    // At most the declared 1000 bytes may reach the stream, although the data would go on for 256
    // MiB.
    EXPECT_LE(out.Size(), 1000);
}

TEST(OverlappingEntries, OnlyTheFirstOfEntriesSharingDataIsRead) {
    auto archive = LoadedArchive(FixturePath("broken/overlap_bomb_8x1MiB.zip"));
    ASSERT_EQ(archive->Count(), 8);
    TMemoryStream out;
    EXPECT_NO_THROW(ExtractEntryToStream(archive.get(), archive->ZipItem(0), &out));
    // Reading the same entry a second time is no overlap: only other entries that share its data
    // are refused.
    EXPECT_NO_THROW(TestEntry(archive.get(), archive->ZipItem(0)));
    for (int32_t i = 1; i < archive->Count(); ++i) {
        // Action 0 tests the entry and action 1 extracts it, so that neither way gets round the
        // check.
        for (int action = 0; action < 2; ++action) {
            try {
                TMemoryStream more;
                if (action == 0)
                    TestEntry(archive.get(), archive->ZipItem(i));
                else
                    ExtractEntryToStream(archive.get(), archive->ZipItem(i), &more);
                ADD_FAILURE() << "entry " << i << " was read";
            } catch (const EAbZipOverlap& e) {
                // The message names the first entry for each of the later ones, not the one just
                // before.
                EXPECT_STREQ(e.what(), "overlaps the data of bomb_0.bin (possible zip bomb)");
            }
        }
    }
}

TEST(OverlappingEntries, ValidArchivesNeverTripTheCheck) {
    for (const std::string& path : ReadableArchives()) {
        const ManifestArchive& manifest = ManifestFor(path);
        bool hasOverlap = false;
        // Archives whose manifest expects an overlap are left out, since the check is meant to
        // trip there.
        for (const auto& e : manifest.entries) hasOverlap = hasOverlap || e.expect == "overlap";
        if (hasOverlap) continue;
        auto archive = LoadedArchive(FixturePath(path));
        archive->Password = manifest.password;
        for (int32_t i = 0; i < archive->Count(); ++i) {
            TMemoryStream out;
            // The overlap handler has to come first, or the general one would swallow that
            // failure. Other errors are passed over here, as this test judges nothing but false
            // alarms.
            try {
                ExtractEntryToStream(archive.get(), archive->ZipItem(i), &out);
            } catch (const EAbZipOverlap& e) {
                ADD_FAILURE() << path << " entry " << i << ": " << e.what();
            } catch (const std::exception&) {}
        }
    }
}

// Stored entries large enough for the block copy: the bytes land whole, and one changed
// byte deep inside the data is still caught by the CRC-32 and leaves nothing behind.
TEST_F(SafeExtract, LargeStoredEntriesAreCopiedWholeAndTheirCrcChecked) {
    // The byte to flip is counted from the start of the file: 30 bytes of fixed header, the name,
    // then position 600001 in the data. The recorded CRC-32 stays that of the unchanged data.
    const std::string script = R"(
import sys, zipfile
path, flip = sys.argv[1], sys.argv[2] == '1'
data = bytes((i * 7 + i // 251) % 256 for i in range(1000003))
with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:
    z.writestr('big.bin', data)
b = bytearray(open(path, 'rb').read())
if flip:
    b[30 + len('big.bin') + 600001] ^= 0x20
open(path, 'wb').write(b)
)";
    const fs::path scriptPath = temp.path() / "make.py";
    WriteFileBytes(scriptPath, BytesOf(script));
    std::vector<uint8_t> expected(1000003);
    // The same formula as in the script, with whole-number division. Byte 251 is (1757 + 1) % 256
    // = 222. The i / 251 term shifts the pattern, so a block copied to the wrong place is likely
    // to show.
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<uint8_t>((i * 7 + i / 251) % 256);
    // The damaged archive comes first. Both runs share the target folder, and a big.bin left by
    // the intact one would break the check that none exists.
    for (bool flip : {true, false}) {
        SCOPED_TRACE(flip ? "changed byte" : "intact");
        const fs::path zip = temp.path() / (flip ? "bad.zip" : "good.zip");
        ASSERT_EQ(RunCommand("python3 '" + scriptPath.string() + "' '" + zip.string() + "' " +
                             (flip ? "1" : "0")),
                  0);
        auto archive = OpenInto(zip, 0, target);
        TAbZipItem* item = ItemNamed(*archive, "big.bin");
        // Makes sure that the entry is stored, since a packed one would not go through the copy
        // under test.
        ASSERT_EQ(item->Method(), 0);
        if (flip) {
            EXPECT_THROW(ExtractEntryToFile(archive.get(), item, "big.bin"), EAbZipBadCRC);
            EXPECT_FALSE(fs::exists(target / "big.bin"));
        } else {
            ExtractEntryToFile(archive.get(), item, "big.bin");
            EXPECT_TRUE(ReadFileBytes(target / "big.bin") == expected);
        }
        EXPECT_FALSE(HasPartialFile(target));
    }
}
