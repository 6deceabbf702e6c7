// Rewriting zip archives: the image written from the item list, the stub kept in front,
// data descriptors, and spanned output into image files and onto removable disks (a fake
// file system plays the drive). Results are read back with our reader and judged by
// Info-ZIP unzip and Python's zipfile.
#include "zip/ZipWriter.h"
#include "FakeRemovableDrive.h"
#include "TestSupport.h"
#include "base/Exceptions.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"
#include "platform/UserPrompt.h"
#include "zip/ZipArchive.h"
#include "zip/ZipExtract.h"

#include <gtest/gtest.h>

#include <fstream>

#include <cstdio>
#include <cstring>
#include <map>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Archive names given to TAbZipArchive go through this conversion first; RemovableOutput passes
// "A:\\maps.zip" directly because it is already in the engine's form.
std::string Engine(const fs::path& path) {
    return TFileSystem::FromHostPath(path.string());
}

// The constructor alone leaves the item list unread, so LoadItems comes before any use of Count or
// ZipItem. The mode decides what can follow: a commit needs fmOpenReadWrite, while fmOpenRead is
// enough for reading back.
std::unique_ptr<TAbZipArchive> Load(const fs::path& path, uint16_t mode) {
    auto archive = std::make_unique<TAbZipArchive>(Engine(path), mode);
    archive->LoadItems();
    return archive;
}

// Rewrites the archive file in place, as a commit of a changed archive does.
void Rewrite(const fs::path& path, int32_t spanLimit = 0) {
    auto archive = Load(path, fmOpenReadWrite);
    archive->SetSpanLimit(spanLimit);
    // No item has a pending change here, so the flag is what asks Commit for a rewrite of an
    // archive with items. The span limit has to be set earlier, because Commit does the cutting; 0
    // leaves the output in one piece.
    archive->Modified = true;
    archive->Commit();
}

fs::path CopyFixture(const std::string& relative, const TempDir& dir, const std::string& name) {
    fs::path target = dir.path() / name;
    fs::copy_file(FixturePath(relative), target);
    return target;
}

// Name -> content of every entry that extracts, read with our own reader.
std::map<std::string, std::vector<uint8_t>> ExtractAll(const fs::path& path,
                                                       const std::string& password = "") {
    // fmShareDenyNone matters because several tests still hold their own archive object on the
    // same path when they call this.
    auto archive = Load(path, fmOpenRead | fmShareDenyNone);
    archive->Password = password;
    std::map<std::string, std::vector<uint8_t>> contents;
    for (int32_t i = 0; i < archive->Count(); ++i) {
        TMemoryStream out;
        try {
            // An entry that raises an EAbException is left out of the map, so a caller sees it as
            // a missing name and not as empty content. Other exceptions end the test.
            ExtractEntryToStream(archive.get(), archive->ZipItem(i), &out);
        } catch (const EAbException&) { continue; }
        // Entries are keyed by name, so with duplicate names the last one that extracts replaces
        // the earlier ones.
        contents[archive->ZipItem(i)->NameText()] =
            std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
    }
    return contents;
}

std::vector<uint8_t> Head(const fs::path& path, size_t count) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // The smaller of the two sizes is used because resize would otherwise pad a short file with
    // zeros, and a comparison could then match bytes that are not in the file.
    bytes.resize(std::min(bytes.size(), count));
    return bytes;
}

// The text arrives as a std::string built from a literal, which ends at the first NUL. Signatures
// such as "PK\x07\x08" come through whole; zero bytes have to be added afterwards, as
// ItemlessArchive does with resize.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The four bytes from at must lie inside the vector. memcpy is used because the offset may be
// unaligned; the value comes out in the host's byte order, which matches zip's on a little-endian
// machine.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// A stored archive made by Python's zipfile: entries without extra fields.
void MakeStoredZip(const fs::path& path, const std::map<std::string, size_t>& entries) {
    // The fixed seed and the fixed entry time make the archive identical on each run. ZipInfo
    // defaults to the stored method, so the file size can be computed: per entry 30 + name + data
    // for the local part and 46 + name in the directory, then 22 for the end record.
    std::string script = "import zipfile,random\nr=random.Random(1)\nz=zipfile.ZipFile('" +
                         path.string() + "','w')\n";
    // The map is iterated in name order, so entries land in the file sorted as text: entry10.bin
    // comes before entry2.bin.
    for (const auto& [name, size] : entries)
        script += "z.writestr(zipfile.ZipInfo('" + name +
                  "',(2020,1,2,3,4,6)),bytes(r.randrange(256) for _ in range(" +
                  std::to_string(size) + ")))\n";
    script += "z.close()\n";
    // The quoted 'EOF' keeps the shell from expanding anything in the script. ASSERT_EQ requires a
    // void function and, when it fails, leaves only this helper.
    ASSERT_EQ(RunCommand("python3 - <<'EOF'\n" + script + "EOF\n"), 0);
}

// Python's zipfile reads the archive and finds the manifest's content of every ok entry.
void ExpectPythonReads(const fs::path& path, const ManifestArchive& expected) {
    std::string script = "import zipfile,hashlib,sys\nz=zipfile.ZipFile(sys.argv[1])\n";
    // Python wants the password as bytes, hence the b prefix. It is set on the whole archive and
    // is used only for encrypted entries.
    if (!expected.password.empty()) script += "z.setpassword(b'" + expected.password + "')\n";
    // Entries that the manifest expects to fail are skipped by their failure.
    script += "for i in z.infolist():\n"
              "  try: print(i.filename, hashlib.sha256(z.read(i)).hexdigest())\n"
              "  except Exception: pass\n";
    std::string output;
    // The output is captured so that a failing script shows its message in the test log. The
    // archive path goes in as an argument, while the script itself is read from standard input.
    ASSERT_EQ(RunCommand("python3 - '" + path.string() + "' <<'EOF'\n" + script + "EOF\n", &output),
              0)
        << output;
    for (const auto& e : expected.entries)
        // Python decodes only the stored and deflated entries.
        if (e.expect == "ok" && !e.sha256.empty() && (e.method == 0 || e.method == 8)) {
            // Only the hash is searched for, anywhere in the output, so an entry whose name Python
            // decodes differently still counts as read.
            EXPECT_NE(output.find(e.sha256), std::string::npos) << e.name;
        }
}

} // namespace

TEST(ZipWriter, ArchiveWhoseItemsAreDeletedKeepsOnlyItsEndRecord) {
    TempDir dir;
    fs::path path = CopyFixture("mappack/All_In_One.zip", dir, "maps.zip");
    {
        auto archive = Load(path, fmOpenReadWrite);
        // Setting PendingChange only marks the items; they stay in the list until Commit, after
        // which Count is 0.
        for (int32_t i = 0; i < archive->Count(); ++i)
            archive->ZipItem(i)->PendingChange = icDelete;
        archive->Modified = true;
        archive->Commit();
        EXPECT_EQ(archive->Count(), 0);
    }
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // 22 bytes is an end record without a comment. The size is asserted, not just expected,
    // because the next lines read from fixed positions. The 18 bytes after the signature hold the
    // disk numbers, entry counts, directory size and offset, and comment length, all zero here.
    ASSERT_EQ(bytes.size(), 22u);
    EXPECT_EQ(Le32(bytes, 0), kEndOfCentralDirectorySignature);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), std::vector<uint8_t>(18, 0));
}

namespace {

// An archive without items that our reader loads: the end record must not open the file.
// "PK00", then an end record with the comment "hello".
std::vector<uint8_t> ItemlessArchive() {
    std::vector<uint8_t> bytes = Bytes("PK00PK\x05\x06");
    // Bytes gives 8 characters: the 4-byte marker and the 4-byte signature. Growing to 26 adds the
    // other 18 bytes of a 22-byte end record, so a field at offset n of the record sits at index n
    // + 4: the directory offset (16) at 20 and the comment length (20) at 24.
    bytes.resize(26, 0);
    bytes[20] = 4; // the (empty) directory starts behind the marker
    bytes[24] = 5; // comment length
    for (char c : std::string("hello")) bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

} // namespace

TEST(ZipWriter, ItemlessArchiveIsWrittenAsItsEndRecordWithTheComment) {
    TempDir dir;
    fs::path path = dir.path() / "empty.zip";
    WriteFileBytes(path, ItemlessArchive());
    {
        // The inner block closes the archive before the file is read back. Modified is left unset
        // on purpose of the check: the commit must write anyway.
        auto archive = Load(path, fmOpenReadWrite);
        ASSERT_EQ(archive->Count(), 0);
        archive->Commit(); // an archive without items is always written
    }
    std::vector<uint8_t> before = ItemlessArchive();
    // The rewritten file loses the 4-byte marker, so 31 bytes become 27, and index 20 of the old
    // image is index 16 here.
    std::vector<uint8_t> expected(before.begin() + 4, before.end());
    expected[16] = 0; // the directory now starts at 0
    EXPECT_EQ(ReadFileBytes(path), expected);
}

// The unzipper commits the archive it releases, which it opened for reading only.
TEST(ZipWriter, CommitOfAReadOnlyArchiveFailsWithTheStreamErrorAndChangesNothing) {
    TempDir dir;
    fs::path path = dir.path() / "empty.zip";
    WriteFileBytes(path, ItemlessArchive());
    auto archive = Load(path, fmOpenRead | fmShareDenyNone);
    // An archive without items is written even when Modified is unset, so this commit does reach
    // the stream, and the read-only mode makes the write fail.
    EXPECT_THROW(archive->Commit(), EWriteError);
    EXPECT_EQ(ReadFileBytes(path), ItemlessArchive());
}

TEST(ZipWriter, LoadedSpannedSetIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const auto& set =
        ManifestFor("spanned/infozip_split64k_first_is_zip/infozip_split64k_first_is_zip.zip");
    // The parts are laid side by side under their own file names, since the set is found again by
    // name when its first part is opened.
    for (const auto& part : set.parts)
        fs::copy_file(FixturePath(part), dir.path() / fs::path(part).filename());
    fs::path first = dir.path() / fs::path(set.parts[0]).filename();
    std::vector<uint8_t> before = ReadFileBytes(first);
    auto archive = Load(first, fmOpenReadWrite);
    ASSERT_TRUE(archive->IsSpanned);
    archive->ZipItem(0)->PendingChange = icDelete;
    archive->Modified = true;
    // A try block is used in place of EXPECT_THROW because the error code and the message are
    // checked too. FAIL covers the case where Commit returns normally.
    try {
        archive->Commit();
        FAIL() << "spanned set rewritten";
    } catch (const EAbZipSpanOverwrite& e) {
        EXPECT_EQ(e.ErrorCode, 15);
        EXPECT_STREQ(e.what(), "Cannot update an existing spanned disk set");
    }
    // The refusal also takes back the pending deletion and clears Modified, so the archive object
    // is left with no change waiting to be committed.
    EXPECT_EQ(archive->ZipItem(0)->PendingChange, icNone);
    EXPECT_FALSE(archive->Modified);
    EXPECT_EQ(ReadFileBytes(first), before);
}

TEST(ZipWriter, StubIsKeptAndOffsetsCountFromTheStartOfTheFile) {
    TempDir dir;
    fs::path path = CopyFixture("sfx/sfx_mz1024_adjusted.zip", dir, "sfx.zip");
    std::vector<uint8_t> before = ReadFileBytes(path);
    Rewrite(path);
    std::vector<uint8_t> after = ReadFileBytes(path);
    // The size check guards the two 1024-byte slices below, which would otherwise run past the end
    // of a file that had lost its stub.
    ASSERT_GE(after.size(), 1024u);
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 1024),
              std::vector<uint8_t>(before.begin(), before.begin() + 1024));

    auto archive = Load(path, fmOpenRead | fmShareDenyNone);
    EXPECT_TRUE(archive->HasExecutableStub);
    EXPECT_EQ(archive->StubLength, 1024);
    // Indexing the whole file with the item's offset proves that offsets include the stub. Counted
    // from the end of the stub, they would point 1024 bytes too early and miss the signature.
    for (int32_t i = 0; i < archive->Count(); ++i)
        EXPECT_EQ(Le32(after, archive->ZipItem(i)->LocalHeaderOffset()), kLocalFileHeaderSignature);
    const auto& expected = ManifestFor("sfx/sfx_mz1024_adjusted.zip");
    auto contents = ExtractAll(path);
    // operator[] yields empty content for an entry that did not extract, so a lost entry shows up
    // as a hash mismatch.
    for (const auto& e : expected.entries)
        if (e.expect == "ok") { EXPECT_EQ(Sha256Hex(contents[e.name]), e.sha256) << e.name; }
    EXPECT_EQ(RunCommand("unzip -tqq '" + path.string() + "' >/dev/null 2>&1"), 0);
}

TEST(ZipWriter, MethodsOfEveryNumberAreCopiedWhole) {
    TempDir dir;
    const fs::path path = dir.path() / "methods.zip";
    // Methods the engine does not read, one above the byte and one above 127, patched into
    // both headers of stored entries.
    std::ofstream(dir.path() / "make.py")
        << "import struct, zipfile\n"
           "with zipfile.ZipFile('methods.zip', 'w') as z:\n"
           "    z.writestr('a.bin', b'a' * 40)\n"
           "    z.writestr('b.bin', b'b' * 40)\n"
           "data = bytearray(open('methods.zip', 'rb').read())\n"
           "local = data.find(b'PK\\x03\\x04')\n"
           "central = data.find(b'PK\\x01\\x02')\n"
           "for m in (0x163, 0xC8):\n"
           "    struct.pack_into('<H', data, local + 8, m)\n"
           "    struct.pack_into('<H', data, central + 10, m)\n"
           "    local = data.find(b'PK\\x03\\x04', local + 4)\n"
           "    central = data.find(b'PK\\x01\\x02', central + 4)\n"
           "open('methods.zip', 'wb').write(data)\n";
    ASSERT_EQ(RunCommand("cd '" + dir.str() + "' && python3 make.py"), 0);
    // The rewrite must carry the raw method number and the data through without decoding them. Cut
    // to one byte, 0x163 would become 0x63; read as a signed byte, 0xC8 would become -56.
    Rewrite(path);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    auto archive = Load(path, fmOpenRead | fmShareDenyNone);
    ASSERT_EQ(archive->Count(), 2);
    const uint16_t expected[] = {0x163, 0xC8};
    for (int32_t i = 0; i < 2; ++i) {
        const size_t local = archive->ZipItem(i)->LocalHeaderOffset();
        EXPECT_EQ(archive->ZipItem(i)->Method(), expected[i]);
        // The item's method was loaded from the archive; this reads the field of the local header
        // as well, at offset 8, low byte first. For the first entry that is 0x63 | 0x01 << 8 =
        // 0x163.
        EXPECT_EQ(bytes[local + 8] | bytes[local + 9] << 8, expected[i]);
    }
}

TEST(ZipWriter, EntriesWithBit3AreFollowedByADescriptor) {
    TempDir dir;
    const std::string fixture = "deflate/python_stream_data_descriptor.zip";
    fs::path path = CopyFixture(fixture, dir, "stream.zip");
    Rewrite(path);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    auto archive = Load(path, fmOpenRead | fmShareDenyNone);
    // The loop stops before the last entry, because the descriptor is measured as the gap up to
    // the next local header.
    for (int32_t i = 0; i + 1 < archive->Count(); ++i) {
        TAbZipItem* item = archive->ZipItem(i);
        SCOPED_TRACE(item->NameText());
        // A local header is 30 fixed bytes, then the name and the extra field; the packed data
        // follows directly.
        size_t dataEnd = item->LocalHeaderOffset() + 30 + item->NameLength() +
                         item->Extra().size() + item->GetPackedSize();
        size_t next = archive->ZipItem(i + 1)->LocalHeaderOffset();
        // Stored entries with bit 3 get one too: readers skip a descriptor after them.
        ASSERT_NE(item->FlagBits() & kFlagDataDescriptor, 0);
        // 12 bytes is a descriptor without the optional signature: CRC, packed size and unpacked
        // size, 4 bytes each, in the order checked below. With a signature the gap would be 16.
        ASSERT_EQ(next, dataEnd + 12);
        EXPECT_EQ(Le32(bytes, dataEnd), item->GetCrc());
        EXPECT_EQ(Le32(bytes, dataEnd + 4), item->GetPackedSize());
        EXPECT_EQ(Le32(bytes, dataEnd + 8), item->GetUnpackedSize());
    }
    ExpectPythonReads(path, ManifestFor(fixture));
    EXPECT_EQ(RunCommand("unzip -tqq '" + path.string() + "' >/dev/null 2>&1"), 0);
}

TEST(ZipWriter, SpanLimitCutsAnImageIntoNumberedVolumes) {
    TempDir dir;
    fs::path path = dir.path() / "maps.zip";
    MakeStoredZip(path, {{"a.bin", 2388}});
    // 30 + 5 + 2388 for the entry, 46 + 5 for its directory record and 22 for the end record make
    // 2496. The expected volume sizes below rest on this number.
    ASSERT_EQ(fs::file_size(path), 2496u); // 2500 with the marker in front
    auto original = ExtractAll(path);
    {
        auto archive = Load(path, fmOpenReadWrite);
        archive->SetSpanLimit(1000);
        archive->Modified = true;
        archive->Commit();
        EXPECT_TRUE(archive->IsSpanned);
        // Disks count from 0, so 2 is the third volume. The marker, local header and data end at
        // byte 2427 of the image, so the directory and the end record both fall in the last
        // volume, which starts at 2000.
        EXPECT_EQ(archive->EndRecord.CatalogDisk, 2);
        EXPECT_EQ(archive->EndRecord.ThisDisk, 2);
    }
    // The 2500-byte image splits into 1000 + 1000 + 500. The first volume keeps the name maps.zip
    // and the later ones are numbered from z01.
    EXPECT_EQ(fs::file_size(path), 1000u);
    EXPECT_EQ(fs::file_size(dir.path() / "maps.z01"), 1000u);
    EXPECT_EQ(fs::file_size(dir.path() / "maps.z02"), 500u);
    EXPECT_FALSE(fs::exists(dir.path() / "maps.z03"));
    EXPECT_EQ(Head(path, 4), Bytes("PK\x07\x08"));

    auto archive = Load(path, fmOpenRead | fmShareDenyNone);
    EXPECT_TRUE(archive->IsSpanned);
    EXPECT_EQ(ExtractAll(path), original);
}

TEST(ZipWriter, ImageThatFitsOneVolumeStartsWithTheSingleDiskMarker) {
    TempDir dir;
    fs::path path = dir.path() / "maps.zip";
    MakeStoredZip(path, {{"a.bin", 100}, {"b.bin", 200}});
    auto original = ExtractAll(path);
    // The image needs only 498 bytes, marker included, so the limit is never reached. Setting a
    // limit is still what puts the marker in front; without one, none is written on a fixed drive.
    Rewrite(path, 100000);
    EXPECT_EQ(Head(path, 4), Bytes("PK00"));
    EXPECT_FALSE(fs::exists(dir.path() / "maps.z01"));
    EXPECT_FALSE(Load(path, fmOpenRead)->IsSpanned);
    EXPECT_EQ(ExtractAll(path), original);
    EXPECT_EQ(RunCommand("unzip -tqq '" + path.string() + "' >/dev/null 2>&1"), 0);
}

// Every header sits whole in one volume, so a volume may end short of the limit; entry
// data runs on across volume ends.
TEST(ZipWriter, HeadersAreNeverCutByAVolumeEnd) {
    TempDir dir;
    fs::path path = dir.path() / "maps.zip";
    std::map<std::string, size_t> entries;
    // Sizes run from 0 to 1443 bytes, so there is an empty entry as well as entries longer than a
    // whole volume. Together they hold 28860 bytes, enough for more than 10 volumes of 1000 and
    // well below 99.
    for (int i = 0; i < 40; ++i) entries["entry" + std::to_string(i) + ".bin"] = 37 * i;
    MakeStoredZip(path, entries);
    auto original = ExtractAll(path);
    const int32_t limit = 1000;
    Rewrite(path, limit);

    // The list index is the disk number: maps.zip is 0 and maps.z01 is 1. The search ends at the
    // first missing number.
    std::vector<fs::path> volumes{path};
    for (int n = 1;
         fs::exists(dir.path() / ("maps.z" + std::string(n < 10 ? "0" : "") + std::to_string(n)));
         ++n)
        volumes.push_back(dir.path() /
                          ("maps.z" + std::string(n < 10 ? "0" : "") + std::to_string(n)));
    ASSERT_GT(volumes.size(), 10u);
    for (const auto& v : volumes) EXPECT_LE(fs::file_size(v), static_cast<uintmax_t>(limit));

    auto archive = Load(path, fmOpenRead | fmShareDenyNone);
    for (int32_t i = 0; i < archive->Count(); ++i) {
        TAbZipItem* item = archive->ZipItem(i);
        ASSERT_LT(item->StartDisk(), volumes.size());
        std::vector<uint8_t> volume = ReadFileBytes(volumes[item->StartDisk()]);
        // LocalHeaderOffset counts from the start of the entry's own volume, not of the whole
        // image, so it is compared with that volume's size. No extra field is added because
        // MakeStoredZip writes none.
        size_t headerEnd = item->LocalHeaderOffset() + 30 + item->NameLength();
        ASSERT_LE(headerEnd, volume.size()) << item->NameText();
        EXPECT_EQ(Le32(volume, item->LocalHeaderOffset()), kLocalFileHeaderSignature);
    }
    EXPECT_EQ(ExtractAll(path), original);
}

// For an archive without extra fields our set is byte for byte the one Info-ZIP's zip
// splits off at the same size (its parts named name.z01, ..., the last one name.zip);
// zip joins it again into one archive that unzip and Python read whole.
TEST(ZipWriter, SpannedSetMatchesInfoZipsSplit) {
    TempDir dir;
    const std::string fixture = "deflate/python_block_types.zip";
    fs::path path = CopyFixture(fixture, dir, "maps.zip");
    Rewrite(path, 65536);
    fs::path theirs = dir.path() / "theirs";
    fs::create_directory(theirs);
    ASSERT_EQ(RunCommand("cd '" + theirs.string() + "' && zip -q -s 64k '" +
                         FixturePath(fixture).string() +
                         "' --out x.zip </dev/null >/dev/null 2>&1"),
              0);
    // ThisDisk is the number of the last volume counted from 0, so one is added to get the count.
    int volumes = Load(path, fmOpenRead)->EndRecord.ThisDisk + 1;
    ASSERT_EQ(volumes, 3);
    for (int n = 0; n < volumes; ++n) {
        std::string image = Engine(path);
        // The two sets hold the same bytes under shifted names. For three volumes ours are
        // maps.zip, maps.z01, maps.z02 and theirs x.z01, x.z02, x.zip. SpanImageName changes image
        // in place, and volume 0 keeps the archive's own name.
        if (n > 0) SpanImageName(image, static_cast<uint16_t>(n));
        char name[16];
        std::snprintf(name, sizeof name, "x.z%02d", n + 1);
        fs::path their = theirs / (n + 1 == volumes ? std::string("x.zip") : std::string(name));
        EXPECT_EQ(ReadFileBytes(FileSystem().HostPath(image)), ReadFileBytes(their)) << n;
    }
    ASSERT_EQ(RunCommand("cd '" + theirs.string() +
                         "' && zip -q -s 0 x.zip --out joined.zip </dev/null >/dev/null 2>&1"),
              0);
    EXPECT_EQ(RunCommand("unzip -tqq '" + (theirs / "joined.zip").string() + "' >/dev/null 2>&1"),
              0);
    ExpectPythonReads(theirs / "joined.zip", ManifestFor(fixture));
}

namespace {

// The user: inserts the next blank disk at every prompt, or cancels.
class TBlankDiskUser : public TUserPrompt {
  public:
    // The drive is held by reference and must outlive this object; RemovableOutput declares drive
    // before user, so user is released first.
    explicit TBlankDiskUser(TFakeRemovableDrive& drive) : drive_(drive) {}
    bool Ask(const std::string& caption, const std::string& text, TButtons) override {
        // The prompt is recorded before the answer is chosen, so a cancelled prompt counts too.
        // The disk is swapped before returning true, because the writer carries on with whatever
        // disk is in the drive.
        prompts.push_back(caption + "|" + text);
        if (cancel) return false;
        drive_.InsertNextDisk();
        return true;
    }
    std::vector<std::string> prompts;
    bool cancel = false;

  private:
    TFakeRemovableDrive& drive_;
};

class RemovableOutput : public ::testing::Test {
  protected:
    // Each test calls this before touching drive A:, giving the room on a disk. The fake drive
    // keeps the files of disk n in the temporary directory as diskn_name.
    void Use(int64_t freeBytes) {
        drive = std::make_shared<TFakeRemovableDrive>(dir.path(), freeBytes);
        user = std::make_shared<TBlankDiskUser>(*drive);
        SetFileSystem(drive);
        SetUserPrompt(user);
    }
    // The fakes are installed globally, so they have to be removed even after a failed assertion,
    // which is when TearDown still runs. Passing null brings back normal file access.
    void TearDown() override {
        SetFileSystem(nullptr);
        SetUserPrompt(nullptr);
    }
    TempDir dir;
    std::shared_ptr<TFakeRemovableDrive> drive;
    std::shared_ptr<TBlankDiskUser> user;
};

} // namespace

TEST_F(RemovableOutput, EmptyStreamGetsTheSingleDiskMarkerAndTheEndRecord) {
    Use(1 << 20);
    // The empty file stands for the archive on the first disk, so opening it for reading and
    // writing finds something there.
    WriteFileBytes(dir.path() / "disk0_maps.zip", {});
    auto archive = std::make_unique<TAbZipArchive>("A:\\maps.zip", fmOpenReadWrite);
    archive->LoadItems();
    archive->Commit();
    std::vector<uint8_t> bytes = ReadFileBytes(dir.path() / "disk0_maps.zip");
    // 4 bytes of marker and 22 of end record. On a removable drive the marker is written without
    // any span limit, and as one disk is enough there is neither a prompt nor a label.
    ASSERT_EQ(bytes.size(), 26u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), Bytes("PK00"));
    EXPECT_EQ(Le32(bytes, 4), kEndOfCentralDirectorySignature);
    EXPECT_TRUE(user->prompts.empty());
    EXPECT_TRUE(drive->labels.empty());
}

namespace {

// Adds a stored item whose data an inserter hook provides.
void AddStoredItem(TAbZipArchive& archive, const std::string& name) {
    auto* item = new TAbZipItem;
    item->SetStoredName(name);
    item->SetNeededVersion(10);
    item->SetMethod(0);
    // icAdd makes Commit call EntryInserter for the item; sizes and CRC stay unset until the hook
    // has written the data.
    item->PendingChange = icAdd;
    archive.Items.Add(item);
}

// A new archive on drive A:, filled by the inserter from contents; a name not in
// contents fails to compress.
std::unique_ptr<TAbZipArchive>
NewArchiveOnA(const fs::path& dir, const std::map<std::string, std::vector<uint8_t>>& contents,
              const std::vector<std::string>& names) {
    WriteFileBytes(dir / "disk0_maps.zip", {});
    auto archive = std::make_unique<TAbZipArchive>("A:\\maps.zip", fmOpenReadWrite);
    archive->LoadItems();
    for (const auto& name : names) AddStoredItem(*archive, name);
    // The hook keeps a reference to contents, so the map must live until Commit is done. For an
    // unknown name, at() throws before anything is written, which is the compression failure the
    // tests use.
    archive->EntryInserter = [&contents](TAbZipArchive*, TAbZipItem* item, TStream& out) {
        const std::vector<uint8_t>& data = contents.at(item->StoredName());
        out.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
        // The item's CRC and sizes are filled in by the hook itself. Packed and unpacked size are
        // equal because the data is stored.
        item->SetCrc(Crc32Of(data));
        item->SetPackedSize(static_cast<uint32_t>(data.size()));
        item->SetUnpackedSize(static_cast<uint32_t>(data.size()));
    };
    archive->Modified = true;
    return archive;
}

std::vector<uint8_t> RandomBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 12345;
    // A fixed start value gives the same bytes on each run, and the unsigned product simply wraps.
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after short periods.
    for (auto& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    return bytes;
}

} // namespace

TEST_F(RemovableOutput, ImageLargerThanADiskAsksForBlankDisksAndLabelsThem) {
    Use(1000);
    std::map<std::string, std::vector<uint8_t>> contents{{"a.bin", RandomBytes(2388)}};
    std::vector<std::string> failures;
    {
        // With missing.bin dropped, the image is again 4 + 35 + 2388 + 51 + 22 = 2500 bytes, which
        // fills two disks of 1000 and half of a third.
        auto archive = NewArchiveOnA(dir.path(), contents, {"a.bin", "missing.bin"});
        archive->OnProcessItemFailure = [&](void*, TAbArchiveItem* item, TAbProcessType type,
                                            TAbErrorClass errorClass, int32_t code) {
            // Each failure is recorded as name, process type, error class and code. One failing
            // item is reported here and left out, while the commit goes on with the others.
            failures.push_back(item->StoredName() + " " + std::to_string(type) + " " +
                               std::to_string(errorClass) + " " + std::to_string(code));
        };
        archive->Commit();
        EXPECT_EQ(archive->Count(), 1);
        EXPECT_TRUE(archive->IsSpanned);
        EXPECT_EQ(archive->ActiveDisk, 2);
    }
    EXPECT_EQ(failures, std::vector<std::string>{"missing.bin 0 4 0"});
    // Three disks need only two prompts, as the first is already in the drive. All three get a
    // label, numbered from 001, although the disk numbers start at 0.
    EXPECT_EQ(user->prompts,
              std::vector<std::string>(2, "Insert floppy|Insert a blank floppy disk"));
    EXPECT_EQ(drive->labels,
              (std::vector<std::string>{"A:PKBACK# 001", "A:PKBACK# 002", "A:PKBACK# 003"}));
    EXPECT_EQ(fs::file_size(dir.path() / "disk0_maps.zip"), 1000u);
    EXPECT_EQ(fs::file_size(dir.path() / "disk1_maps.zip"), 1000u);
    EXPECT_EQ(fs::file_size(dir.path() / "disk2_maps.zip"), 500u);
    EXPECT_EQ(Head(dir.path() / "disk0_maps.zip", 4), Bytes("PK\x07\x08"));

    // The three disks as image files on a fixed drive read back whole.
    SetFileSystem(nullptr);
    TempDir fixed;
    // The disks all carry the same file name, so the copies take the names of image volumes: the
    // first disk becomes maps.zip, the second maps.z01.
    fs::copy_file(dir.path() / "disk0_maps.zip", fixed.path() / "maps.zip");
    fs::copy_file(dir.path() / "disk1_maps.zip", fixed.path() / "maps.z01");
    fs::copy_file(dir.path() / "disk2_maps.zip", fixed.path() / "maps.z02");
    EXPECT_EQ(ExtractAll(fixed.path() / "maps.zip"), contents);
}

TEST_F(RemovableOutput, CancelAtTheBlankDiskPromptAborts) {
    Use(1000);
    user->cancel = true;
    std::map<std::string, std::vector<uint8_t>> contents{{"a.bin", RandomBytes(2388)}};
    auto archive = NewArchiveOnA(dir.path(), contents, {"a.bin"});
    try {
        archive->Commit();
        FAIL() << "no abort";
    } catch (const EAbUserAbort& e) { EXPECT_EQ(e.ErrorCode, 9); }
    // The cancel ends the commit at once: the user is not asked a second time.
    EXPECT_EQ(user->prompts.size(), 1u);
}

// Every readable single-file fixture, rewritten without and with a few span limits, reads
// back with the manifest's content.
class RewrittenFixture : public ::testing::TestWithParam<std::tuple<std::string, int32_t>> {};

TEST_P(RewrittenFixture, ReadsBackWithTheManifestContent) {
    const auto& [relative, limit] = GetParam();
    const ManifestArchive& expected = ManifestFor(relative);
    TempDir dir;
    fs::path path = CopyFixture(relative, dir, "maps.zip");
    const std::vector<uint8_t> before = ReadFileBytes(path);
    bool badLocalHeader = false;
    bool sharedData = false;
    for (const auto& e : expected.entries) {
        // The manifest tells in advance whether the rewrite has to be refused. The checks go both
        // ways: a refusal needs one of these reasons, and a successful rewrite must have neither.
        badLocalHeader |= e.expect == "fail:bad-local-header";
        sharedData |= e.expect == "overlap";
    }
    // What cannot be written is refused before the archive file is touched.
    try {
        Rewrite(path, limit);
        EXPECT_FALSE(badLocalHeader);
        EXPECT_FALSE(sharedData);
    } catch (const EAbZipSharedData&) {
        // Entries sharing one stored stream would each get a copy of it.
        EXPECT_TRUE(sharedData);
        EXPECT_EQ(ReadFileBytes(path), before);
        return;
    } catch (const EAbZipInvalid&) {
        EXPECT_TRUE(badLocalHeader);
        EXPECT_EQ(ReadFileBytes(path), before);
        return;
    } catch (const EAbZipSpannedStub&) {
        // rfind with position 0 tests for a prefix. An archive with a stub is refused only when a
        // span limit is set; with limit 0 the same fixture has to be rewritten.
        EXPECT_TRUE(relative.rfind("sfx/", 0) == 0 && limit > 0);
        EXPECT_EQ(ReadFileBytes(path), before);
        return;
    } catch (const EAbZipBadSpanLimit&) {
        // A header longer than a volume, or more images than name.z99.
        EXPECT_TRUE(SmallestVolumeSize(*Load(path, fmOpenRead)) > limit ||
                    before.size() > static_cast<size_t>(limit) * 90);
        EXPECT_EQ(ReadFileBytes(path), before);
        return;
    }
    auto contents = ExtractAll(path, expected.password);
    for (const auto& e : expected.entries) {
        if (e.expect != "ok" || e.sha256.empty()) continue;
        // The name is looked up with count first, because operator[] would insert empty content
        // and hide that the entry is missing.
        ASSERT_TRUE(contents.count(e.name)) << e.name;
        EXPECT_EQ(Sha256Hex(contents[e.name]), e.sha256) << e.name;
    }
    // With a limit the archive may be spread over several files, which zipfile does not join, so
    // Python judges only the unsplit rewrite.
    if (limit == 0) ExpectPythonReads(path, expected);
}

namespace {

std::vector<std::string> RewritableFixtures() {
    std::vector<std::string> paths;
    // Archives with several parts are left out because CopyFixture copies a single file and a
    // loaded spanned set is refused anyway.
    for (const auto& a : Manifest())
        if (a.expect == "ok" && a.parts.empty() && a.category != "unsupported" &&
            // too short for our end-record search to find them (see ItemlessArchive)
            a.path.find("broken/empty_archive") == std::string::npos)
            paths.push_back(a.path);
    return paths;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Fixtures, RewrittenFixture,
                         ::testing::Combine(::testing::ValuesIn(RewritableFixtures()),
                                            ::testing::Values(0, 4096, 65536)),
                         [](const auto& info) {
                             // The limit is part of the name, which keeps the three runs of one
                             // fixture apart.
                             std::string name = std::get<0>(info.param) + "_" +
                                                std::to_string(std::get<1>(info.param));
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // sfx/sfx_mz1024_adjusted.zip with 4096 becomes
                             // sfx_sfx_mz1024_adjusted_zip_4096. The cast is needed because
                             // isalnum is undefined for negative char values.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
