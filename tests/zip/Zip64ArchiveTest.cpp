// Archives beyond the classic record limits, as peers write them: Zip64 extra fields
// (Python with force_zip64), more than 65,535 entries, Zip64 data descriptors written by
// Info-ZIP's zip into a pipe. Each is read, extracted and rewritten; the rewrite keeps the
// Zip64 records it needs, and peers read it back.
#include "TestSupport.h"
#include "base/Exceptions.h"
#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"
#include "zip/ZipExtract.h"
#include "zip/ZipWriter.h"
#include "LoadedArchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

void Rewrite(const fs::path& path, int32_t spanLimit = 0) {
    auto archive = LoadedArchive(path, fmOpenReadWrite);
    archive->SetSpanLimit(spanLimit);
    archive->Modified = true;
    archive->Commit();
}

std::string Extract(TAbZipArchive& archive, int32_t index) {
    TMemoryStream out;
    ExtractEntryToStream(&archive, archive.ZipItem(index), &out);
    return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
}

// Runs a Python script in dir; its exit status.
int RunPython(const fs::path& dir, const std::string& script) {
    std::ofstream(dir / "make.py") << script;
    return RunCommand("cd " + ShellQuoted(dir.string()) + " && python3 make.py >/dev/null 2>&1");
}

bool PeersAccept(const fs::path& path) {
    const std::string quoted = ShellQuoted(path.string());
    return RunCommand("unzip -tqq " + quoted + " >/dev/null 2>&1") == 0 &&
           RunCommand("python3 -c 'import sys, zipfile; "
                      "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                      quoted + " >/dev/null 2>&1") == 0;
}

// Whether 7-Zip tests the archive at path, one file or a set of volumes in our naming
// (name.zip, name.z01, ...). 7-Zip opens a set by its last part, name.zip, the others
// name.z01, ..., so the set is copied under those names first.
bool SevenZipTests(const fs::path& path, int volumes, const std::string& password = "") {
    fs::path target = path;
    if (volumes > 1) {
        const fs::path set = path.parent_path() / "set";
        fs::create_directory(set);
        const std::string stem = path.stem().string();
        for (int n = 0; n < volumes; ++n) {
            char ours[16], theirs[16];
            std::snprintf(ours, sizeof ours, n == 0 ? ".zip" : ".z%02d", n);
            std::snprintf(theirs, sizeof theirs, n + 1 == volumes ? ".zip" : ".z%02d", n + 1);
            fs::copy_file(path.parent_path() / (stem + ours), set / (stem + theirs));
        }
        target = set / (stem + ".zip");
    }
    return RunCommand("7zz t " + (password.empty() ? "" : "-p" + password + " ") +
                      ShellQuoted(target.string()) + " </dev/null >/dev/null 2>&1") == 0;
}

bool HasSignature(const std::vector<uint8_t>& bytes, uint32_t signature) {
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (Le32(bytes.data() + i) == signature) return true;
    return false;
}

} // namespace

TEST(Zip64Archive, ForcedZip64ExtraFieldIsReadExtractedAndKeptByTheRewrite) {
    TempDir dir;
    ASSERT_EQ(RunPython(dir.path(), R"(import zipfile
with zipfile.ZipFile('f.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('wide.txt', 'w', force_zip64=True) as f:
        f.write(b'wide ' * 1000)
    z.writestr('plain.txt', b'plain')
)"),
              0);
    const fs::path path = dir.path() / "f.zip";
    {
        auto archive = LoadedArchive(path);
        ASSERT_EQ(archive->Count(), 2);
        EXPECT_EQ(archive->ZipItem(0)->GetUnpackedSize(), 5000u);
        std::string wide;
        for (int i = 0; i < 1000; ++i) wide += "wide ";
        EXPECT_EQ(Extract(*archive, 0), wide);
        EXPECT_EQ(Extract(*archive, 1), "plain");
        EXPECT_NO_THROW(TestEntry(archive.get(), archive->ZipItem(0)));
    }
    const std::vector<uint8_t> before = ReadFileBytes(path);
    Rewrite(path);
    // Nothing moved and every header kept its form: the rewrite gives the same bytes.
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_TRUE(PeersAccept(path));
}

TEST(Zip64Archive, MoreThan65535EntriesAreListedExtractedAndRewritten) {
    TempDir dir;
    constexpr int kEntries = 65600;
    ASSERT_EQ(RunPython(dir.path(), R"(import zipfile
with zipfile.ZipFile('many.zip', 'w') as z:
    for i in range(65600):
        z.writestr('e%05d' % i, str(i))
)"),
              0);
    const fs::path path = dir.path() / "many.zip";
    {
        auto archive = LoadedArchive(path);
        ASSERT_EQ(archive->Count(), kEntries);
        EXPECT_EQ(archive->EndRecord.TotalEntryCount, uint64_t{kEntries});
        for (int32_t i : {0, 65535, 65536, kEntries - 1}) {
            char name[16];
            std::snprintf(name, sizeof name, "e%05d", i);
            EXPECT_EQ(archive->ZipItem(i)->StoredName(), name);
            EXPECT_EQ(Extract(*archive, i), std::to_string(i));
        }
    }
    const fs::path copy = dir.path() / "spanned" / "many.zip";
    fs::create_directory(copy.parent_path());
    fs::copy_file(path, copy);
    Rewrite(path);
    const std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_TRUE(HasSignature(after, kZip64EndRecordSignature));
    EXPECT_TRUE(HasSignature(after, kZip64LocatorSignature));
    auto archive = LoadedArchive(path);
    ASSERT_EQ(archive->Count(), kEntries);
    EXPECT_EQ(Extract(*archive, kEntries - 1), std::to_string(kEntries - 1));
    EXPECT_TRUE(PeersAccept(path));
    // As a spanned set the Zip64 end records name the disks they and the directory are on.
    Rewrite(copy, 1 << 20);
    auto set = LoadedArchive(copy);
    ASSERT_EQ(set->Count(), kEntries);
    EXPECT_EQ(Extract(*set, kEntries - 1), std::to_string(kEntries - 1));
    const int volumes = set->EndRecord.ThisDisk + 1;
    EXPECT_GT(volumes, 1);
    set.reset();
    EXPECT_TRUE(SevenZipTests(copy, volumes));
}

// Written into a pipe, zip cannot go back to the local header: the sizes follow the data
// in a descriptor with 8-byte sizes, and the end records are Zip64 ones.
TEST(Zip64Archive, PipeWrittenArchiveWithZip64DescriptorsIsReadAndRewritten) {
    TempDir dir;
    const fs::path path = dir.path() / "pipe.zip";
    const std::string text = "hello from a pipe, hello from a pipe";
    ASSERT_EQ(RunCommand("printf '" + text + "' | zip -q - - | cat > " + ShellQuoted(path.string())),
              0);
    {
        auto archive = LoadedArchive(path);
        ASSERT_EQ(archive->Count(), 1);
        EXPECT_NE(archive->ZipItem(0)->FlagBits() & kFlagDataDescriptor, 0);
        EXPECT_EQ(Extract(*archive, 0), text);
        EXPECT_NO_THROW(TestEntry(archive.get(), archive->ZipItem(0)));
    }
    Rewrite(path);
    EXPECT_TRUE(PeersAccept(path));
    auto archive = LoadedArchive(path);
    EXPECT_EQ(Extract(*archive, 0), text);
    // The rewrite keeps the Zip64 local header, so its descriptor has 8-byte sizes.
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const TAbZipItem& item = *archive->ZipItem(0);
    const size_t dataEnd = kLocalHeaderSize + Le16(bytes.data() + 26) + Le16(bytes.data() + 28) +
                           static_cast<size_t>(item.GetPackedSize());
    ASSERT_LE(dataEnd + kZip64DescriptorSize + 4, bytes.size());
    EXPECT_EQ(Le32(bytes.data() + dataEnd), item.GetCrc());
    EXPECT_EQ(Le64(bytes.data() + dataEnd + 4), item.GetPackedSize());
    EXPECT_EQ(Le64(bytes.data() + dataEnd + 12), item.GetUnpackedSize());
    EXPECT_EQ(Le32(bytes.data() + dataEnd + kZip64DescriptorSize), kCentralFileHeaderSignature);
}

// A rewrite copies what it cannot decode; every extra field (Zip64, AES) stays whole, and
// peers test the result, as one file and as a spanned set.
TEST(Zip64Archive, RewriteCopiesUndecodableEntriesWithTheirExtraFieldsWhole) {
    struct Case {
        const char* fixture;
        const char* password;
    };
    const Case cases[] = {
        {"encryption/7zip_aes256_negative.zip", "secret"},
        {"unsupported/7zip_bzip2.zip", ""},
        {"unsupported/7zip_lzma.zip", ""},
        {"unsupported/sc_ppmd.zip", ""},
        {"unsupported/sc_deflate64.zip", ""},
        {"unsupported/python_forced_zip64.zip", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        for (int32_t limit : {0, 2048}) {
            SCOPED_TRACE(limit);
            TempDir dir;
            const fs::path path = dir.path() / "x.zip";
            fs::copy_file(FixturePath(c.fixture), path);
            auto original = LoadedArchive(path);
            Rewrite(path, limit);
            auto rewritten = LoadedArchive(path);
            ASSERT_EQ(rewritten->Count(), original->Count());
            for (int32_t i = 0; i < original->Count(); ++i)
                EXPECT_EQ(rewritten->ZipItem(i)->ExtraField(), original->ZipItem(i)->ExtraField());
            const int volumes = rewritten->EndRecord.ThisDisk + 1;
            EXPECT_EQ(volumes > 1, limit > 0);
            rewritten.reset();
            EXPECT_TRUE(SevenZipTests(path, volumes, c.password));
        }
    }
}

// An entry of more than 4 GiB (a streaming writer's zeros, a few MiB packed): the rewrite
// keeps its 64-bit sizes in Zip64 blocks, which peers read back without decompressing.
TEST(SlowZip64Archive, RewriteKeepsTheSizesOfAnEntryOver4GiB) {
    TempDir dir;
    ASSERT_EQ(RunPython(dir.path(), R"(import zipfile
with zipfile.ZipFile('huge.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    z.writestr('before.txt', b'before')
    with z.open('zeros.bin', 'w', force_zip64=True) as f:
        block = bytes(1 << 20)
        for _ in range(4097): f.write(block)
    z.writestr('after.txt', b'after')
)"),
              0);
    const fs::path path = dir.path() / "huge.zip";
    constexpr uint64_t kSize = uint64_t{4097} << 20;
    EXPECT_EQ(LoadedArchive(path)->ZipItem(1)->GetUnpackedSize(), kSize);
    Rewrite(path);
    auto archive = LoadedArchive(path);
    ASSERT_EQ(archive->Count(), 3);
    EXPECT_EQ(archive->ZipItem(1)->GetUnpackedSize(), kSize);
    EXPECT_EQ(Extract(*archive, 2), "after");
    archive.reset();
    std::string sizes;
    ASSERT_EQ(RunCommand("python3 -c 'import sys, zipfile; "
                         "print(*(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))' " +
                         ShellQuoted(path.string()),
                         &sizes),
              0);
    EXPECT_EQ(sizes, "6 " + std::to_string(kSize) + " 5\n");
    std::string listing;
    ASSERT_EQ(RunCommand("unzip -l " + ShellQuoted(path.string()), &listing), 0);
    EXPECT_NE(listing.find(std::to_string(kSize)), std::string::npos) << listing;
}

namespace {

// An archive of a.txt, bad.bin and c.txt (1000 bytes of "x" each, deflated), bad.bin's
// sizes (and with escapeOffset its local header offset) escaped in both headers, its
// Zip64 blocks made of the 8-byte values given (Python literals, in the block's order).
std::string DamagedZip64Script(const std::string& centralValues, const std::string& localValues,
                               bool escapeOffset) {
    return "import struct, zlib\n"
           "data = b'x' * 1000; packed = zlib.compress(data)[2:-4]; crc = zlib.crc32(data)\n"
           "def block(values): return struct.pack('<HH', 1, 8 * len(values)) + "
           "b''.join(struct.pack('<Q', v) for v in values)\n"
           "central_values = [" +
           centralValues + "]; local_values = [" + localValues +
           "]\n"
           "body, central = b'', b''\n"
           "for name in [b'a.txt', b'bad.bin', b'c.txt']:\n"
           "    bad = name == b'bad.bin'\n"
           "    sizes = (0xFFFFFFFF, 0xFFFFFFFF) if bad else (len(packed), len(data))\n"
           "    fixed = struct.pack('<HHHHHIII', 45 if bad else 20, 0, 8, 0, 0x21, crc, *sizes)\n"
           "    cx, lx = (block(central_values), block(local_values)) if bad else (b'', b'')\n"
           "    offset = 0xFFFFFFFF if bad and " +
           std::string(escapeOffset ? "True" : "False") +
           " else len(body)\n"
           "    central += b'PK\\1\\2' + struct.pack('<H', 63) + fixed + struct.pack('<HHHHHII', "
           "len(name), len(cx), 0, 0, 0, 0, offset) + name + cx\n"
           "    body += b'PK\\3\\4' + fixed + struct.pack('<HH', len(name), len(lx)) + name + lx + "
           "packed\n"
           "end = b'PK\\5\\6' + struct.pack('<HHHHIIH', 0, 0, 3, 3, len(central), len(body), 0)\n"
           "open('damaged.zip', 'wb').write(body + central + end)\n";
}

struct TDamagedZip64Case {
    const char* fault;
    std::string centralValues, localValues;
    bool escapeOffset;
    std::string message; // bad.bin's failure
};

} // namespace

// A Zip64 block that cannot give an escaped field fails its entry with the field named
// (and its value when it is out of range), never clamped or ignored; the entries around
// it extract, and a rewrite refuses it with the archive left as it was.
TEST(Zip64Archive, ADamagedZip64BlockFailsItsEntryNamingTheField) {
    const std::string good = "1000, len(packed)";
    const TDamagedZip64Case cases[] = {
        {"central block without the compressed size", "1000", good, false,
         "Zip64 extra field of bad.bin too short for its compressed size"},
        {"local block without the compressed size", good, "1000", false,
         "Zip64 extra field of bad.bin too short for its compressed size"},
        {"central block without the local header offset", good, good, true,
         "Zip64 extra field of bad.bin too short for its local header offset"},
        {"uncompressed size of all ones", "2**64 - 1, len(packed)", good, false,
         "uncompressed size 18446744073709551615 out of range"},
        {"compressed size one over INT64_MAX", "1000, 2**63", good, false,
         "compressed size 9223372036854775808 out of range"},
        {"local uncompressed size out of range", good, "2**64 - 1, len(packed)", false,
         "uncompressed size 18446744073709551615 out of range"},
        // INT64_MAX itself is in range: the entry is read and its data is too short.
        {"uncompressed size of INT64_MAX", "2**63 - 1, len(packed)", "2**63 - 1, len(packed)",
         false, "Entry data does not match its declared size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir dir;
        ASSERT_EQ(RunPython(dir.path(),
                            DamagedZip64Script(c.centralValues, c.localValues, c.escapeOffset)),
                  0);
        const fs::path path = dir.path() / "damaged.zip";
        auto archive = LoadedArchive(path);
        ASSERT_EQ(archive->Count(), 3);
        EXPECT_EQ(Extract(*archive, 0), std::string(1000, 'x'));
        try {
            Extract(*archive, 1);
            ADD_FAILURE() << "not refused";
        } catch (const EAbException& e) { EXPECT_EQ(std::string(e.what()), c.message); }
        EXPECT_EQ(Extract(*archive, 2), std::string(1000, 'x'));
    }
    // The rewrite would copy what the block cannot place: refused, the file unchanged.
    TempDir dir;
    ASSERT_EQ(RunPython(dir.path(), DamagedZip64Script("2**64 - 1, len(packed)", good, false)), 0);
    const fs::path path = dir.path() / "damaged.zip";
    const std::vector<uint8_t> before = ReadFileBytes(path);
    EXPECT_THROW(Rewrite(path), EAbZipBadZip64);
    EXPECT_EQ(ReadFileBytes(path), before);
}
