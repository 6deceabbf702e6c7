// AES-encrypted entries and entries of methods read through libraries, in archives made by
// 7-Zip (tests/fixtures/methods): their content matches the same files in an Info-ZIP
// fixture, a wrong password is handled as for the traditional decryption, the
// authentication code guards the data, and methods the engine lacks are refused by name
// before any password is asked for.
#include "TestSupport.h"
#include "base/Exceptions.h"
#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"
#include "zip/ZipExtract.h"
#include "LoadedArchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Any failure leaves as the exception the engine threw, so callers can wrap this in EXPECT_THROW.
// The index is passed on unchecked and has to lie below Count().
std::vector<uint8_t> Extract(TAbZipArchive& archive, int32_t index) {
    TMemoryStream out;
    ExtractEntryToStream(&archive, archive.ZipItem(index), &out);
    return out.Data();
}

// SHA-256 of the plain files, by name, from the manifest of an Info-ZIP archive of them.
const std::map<std::string, std::string>& PlainContent() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Names without a checksum are left out, and at() on such a name throws instead of
    // comparing with an empty string.
    static const std::map<std::string, std::string> content = [] {
        std::map<std::string, std::string> byName;
        for (const auto& e : ManifestFor("deflate/infozip_l6_default.zip").entries)
            if (!e.sha256.empty()) byName[e.name] = e.sha256;
        return byName;
    }();
    return content;
}

// A missing name marks the test as failed but still returns 0, so the caller goes on with the
// first entry. Of duplicate names the first is taken.
int32_t IndexOf(TAbZipArchive& archive, const std::string& name) {
    for (int32_t i = 0; i < archive.Count(); ++i)
        if (archive.ZipItem(i)->StoredName() == name) return i;
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

// Replaces every occurrence of from by to (same length) in a copy of the file.
fs::path PatchedCopy(const fs::path& source, const fs::path& target, const std::string& from,
                     const std::string& to) {
    std::vector<uint8_t> bytes = ReadFileBytes(source);
    // The search runs over the raw file and not over parsed headers, so a field stored in both the
    // local header and the catalogue is changed in both places.
    std::string text(bytes.begin(), bytes.end());
    size_t found = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
        // The length replaced is that of the new text, which is why both texts must be equally
        // long. Then no byte moves, and every offset and size recorded in the archive still holds.
        text.replace(at, to.size(), to);
        ++found;
    }
    // Without this check a pattern that matches nothing would give an unchanged copy, and the test
    // would judge the wrong archive.
    EXPECT_GT(found, 0u) << "nothing to patch in " << source;
    WriteFileBytes(target, BytesOf(text));
    return target;
}

// The start of the AES extra field: id 0x9901, length 7 and version 2, all little-endian, then
// "AE". The count of 8 is needed because the text holds zero bytes, which would otherwise end it
// early. The literal is split because A and E are hex digits and would be taken into the \x00
// escape.
const std::string kAesField("\x01\x99\x07\x00\x02\x00" "AE", 8);

} // namespace

// The parameter is an archive's path below the fixtures folder, so each archive is reported as a
// test of its own.
class AesArchive : public ::testing::TestWithParam<std::string> {};

TEST_P(AesArchive, EveryEntryReadsWithThePassword) {
    auto archive = LoadedArchive(FixturePath(GetParam()));
    archive->Password = "SECRET";
    ASSERT_GT(archive->Count(), 0);
    for (int32_t i = 0; i < archive->Count(); ++i) {
        const std::string name = archive->ZipItem(i)->StoredName();
        // Folder entries have no content to compare.
        if (name.back() == '/') continue;
        SCOPED_TRACE(name);
        // An AES entry shows 99 here whatever its data is packed with; the real method stands in
        // the extra field. So the deflated, stored and bzip2 archives all give the same number.
        EXPECT_EQ(archive->ZipItem(i)->Method(), 99);
        EXPECT_EQ(Sha256Hex(Extract(*archive, i)), PlainContent().at(name));
        // The test path decrypts and checks without writing output, so it is tried separately from
        // the extraction.
        EXPECT_NO_THROW(TestEntry(archive.get(), archive->ZipItem(i)));
    }
}

INSTANTIATE_TEST_SUITE_P(SevenZip, AesArchive,
                         ::testing::Values("methods/7zip_aes128_deflate.zip",
                                           "methods/7zip_aes192_deflate.zip",
                                           "methods/7zip_aes256_store.zip",
                                           "methods/7zip_aes256_bzip2.zip"),
                         [](const auto& info) { return TestNameOf(info.param); });

TEST(AesEntries, TheSharedAes256FixtureReadsWithItsPassword) {
    auto archive = LoadedArchive(FixturePath("encryption/7zip_aes256_negative.zip"));
    // Case matters: this fixture takes the lower-case word, those under methods the upper-case
    // one.
    archive->Password = "secret";
    for (const std::string name : {"docs/large.txt", "docs/text.txt", "readme.txt"})
        EXPECT_EQ(Sha256Hex(Extract(*archive, IndexOf(*archive, name))), PlainContent().at(name))
            << name;
}

TEST(AesEntries, XzEntriesBesideStoredOnes) {
    auto archive = LoadedArchive(FixturePath("methods/7zip_xz.zip"));
    const int32_t text = IndexOf(*archive, "docs/text.txt");
    // 95 is the zip method number of XZ. The check makes sure that the loop below really reads an
    // XZ entry and not just stored ones.
    EXPECT_EQ(archive->ZipItem(text)->Method(), 95);
    for (int32_t i = 0; i < archive->Count(); ++i)
        EXPECT_EQ(Sha256Hex(Extract(*archive, i)),
                  PlainContent().at(archive->ZipItem(i)->StoredName()));
}

// The password event is met exactly as for the traditional decryption: each wrong try asks
// again, up to the retries, and no handler means the entry fails at once.
TEST(AesEntries, WrongPasswordAsksAsTheTraditionalDecryptionDoes) {
    // One traditional case and two AES cases run through the same steps, so a difference in
    // behaviour shows as a failure under the fixture's name.
    struct Case {
        const char* fixture;
        const char* entry;
        const char* password;
    };
    const Case cases[] = {{"encryption/infozip_zipcrypto_deflate.zip", "docs/text.txt", "secret"},
                          {"methods/7zip_aes256_store.zip", "docs/text.txt", "SECRET"},
                          {"methods/7zip_aes128_deflate.zip", "docs/text.txt", "SECRET"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto archive = LoadedArchive(FixturePath(c.fixture));
        const int32_t index = IndexOf(*archive, c.entry);
        // No handler is set yet, so this password is the only try.
        archive->Password = "wrong";
        EXPECT_THROW(Extract(*archive, index), EAbZipInvalidPassword);

        std::vector<std::string> answers = {"still wrong", c.password};
        size_t asked = 0;
        // The handler holds answers and asked by reference. Changing them further down changes
        // what it replies, without installing it again.
        archive->OnNeedPassword = [&](void*, std::string& password) {
            // Past the end of the list the last answer is repeated. With two answers, calls 0 and
            // 1 get the first and the second, and any later call gets the second again.
            password = answers[std::min(asked, answers.size() - 1)];
            ++asked;
        };
        EXPECT_EQ(Sha256Hex(Extract(*archive, index)), PlainContent().at(c.entry));
        // The preset "wrong" fails without a question, the first question brings "still wrong",
        // the second the right password.
        EXPECT_EQ(asked, 2u);

        answers = {"never right"};
        asked = 0;
        // This can only fail if the right answer given before was not kept as the archive's
        // password; otherwise the entry would open without a question.
        EXPECT_THROW(Extract(*archive, index), EAbZipInvalidPassword);
        EXPECT_EQ(asked, archive->PasswordRetries);
    }
}

TEST(AesEntries, ChangedDataOrCodeFailsAuthenticationAndLeavesNoFile) {
    TempDir temp;
    const fs::path source = FixturePath("methods/7zip_aes256_store.zip");
    auto original = LoadedArchive(source);
    const TAbZipItem* item = original->ZipItem(IndexOf(*original, "docs/text.txt"));
    const std::vector<uint8_t> bytes0 = ReadFileBytes(source);
    // Offsets 26 and 28 of a local header hold the lengths of the name and the extra field, low
    // byte first. The fixed part before them is 30 bytes long.
    const uint8_t* local = bytes0.data() + item->LocalHeaderOffset();
    // The local header's name and extra field lengths, which may differ from the central.
    const int64_t packedStart = item->LocalHeaderOffset() + 30 + (local[26] | local[27] << 8) +
                                (local[28] | local[29] << 8);
    // AES-256 puts a 16-byte salt and a 2-byte password verifier before the encrypted data. A
    // change in those would look like a wrong password, so the tested positions start after them.
    const int64_t dataStart = packedStart + 16 + 2;
    // The packed size covers salt, verifier, data and the closing 10-byte code. For 6000 stored
    // bytes it is 16 + 2 + 6000 + 10 = 6028.
    const int64_t codeEnd = packedStart + item->GetPackedSize();
    // The first data byte, one deep inside the data, then the first and last byte of the code.
    for (int64_t at : {dataStart, dataStart + 3000, codeEnd - 10, codeEnd - 1}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> bytes = ReadFileBytes(source);
        // Flipping one bit guarantees a different byte, whatever was there. The file is read
        // afresh on each turn, so the changes do not add up.
        bytes[static_cast<size_t>(at)] ^= 0x20;
        const fs::path changed = temp.path() / "changed.zip";
        WriteFileBytes(changed, bytes);
        auto archive = LoadedArchive(changed);
        archive->Password = "SECRET";
        const int32_t index = IndexOf(*archive, "docs/text.txt");
        // Stored under AE-2: no CRC-32, the code is the only check.
        EXPECT_THROW(Extract(*archive, index), EAbZipBadAuthentication);
        const fs::path out = temp.path() / "out";
        fs::create_directories(out);
        archive->SetBaseDirectory(TFileSystem::FromHostPath(out.string()));
        EXPECT_THROW(ExtractEntryToFile(archive.get(), archive->ZipItem(index), "docs/text.txt"),
                     EAbZipBadAuthentication);
        // Neither the final file nor a temporary one may remain.
        EXPECT_TRUE(NamesUnder(out).empty());
    }
}

// One password in 65536 passes the 2-byte verifier: made here by writing the verifier of a
// wrong password (PBKDF2 by Python's hashlib) into the entry.
TEST(AesEntries, AWrongPasswordPassingTheVerifierFailsAuthentication) {
    TempDir temp;
    const fs::path source = FixturePath("methods/7zip_aes128_deflate.zip");
    auto original = LoadedArchive(source);
    const TAbZipItem* item = original->ZipItem(IndexOf(*original, "docs/text.txt"));
    std::vector<uint8_t> bytes = ReadFileBytes(source);
    const uint8_t* local = bytes.data() + item->LocalHeaderOffset();
    // The entry's data begins with the salt, which is 8 bytes for AES-128.
    const size_t salt = item->LocalHeaderOffset() + 30 + (local[26] | local[27] << 8) +
                        (local[28] | local[29] << 8);
    std::string saltHex;
    for (size_t i = 0; i < 8; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[salt + i]);
        saltHex += hex;
    }
    std::string verifier;
    // 34 bytes are derived: 16 for the cipher key, 16 for the authentication key and the 2 of the
    // verifier, which [32:] picks out. They are printed as one little-endian number.
    ASSERT_EQ(RunCommand("python3 -c \"import hashlib,sys; sys.stdout.write(str(int.from_bytes("
                         "hashlib.pbkdf2_hmac('sha1',b'wrong',bytes.fromhex('" +
                             saltHex + "'),1000,34)[32:],'little')))\"",
                         &verifier),
              0);
    const int value = std::stoi(verifier);
    // The verifier follows the salt, low byte first: 0x1234 would be written as 34 12.
    bytes[salt + 8] = static_cast<uint8_t>(value);
    bytes[salt + 9] = static_cast<uint8_t>(value >> 8);
    const fs::path changed = temp.path() / "verifier.zip";
    WriteFileBytes(changed, bytes);

    auto archive = LoadedArchive(changed);
    archive->Password = "wrong";
    int asked = 0;
    archive->OnNeedPassword = [&](void*, std::string&) { ++asked; };
    // The planted verifier accepts "wrong", so no question is asked and the failure comes from the
    // authentication code.
    EXPECT_THROW(Extract(*archive, IndexOf(*archive, "docs/text.txt")), EAbZipBadAuthentication);
    EXPECT_EQ(asked, 0);
    archive->Password = "SECRET";
    // The right password no longer matches the planted verifier. The handler leaves the password
    // as it is, so asking again does not help.
    EXPECT_THROW(Extract(*archive, IndexOf(*archive, "docs/text.txt")), EAbZipInvalidPassword);
}

TEST(AesEntries, OnlyAe1EntriesCheckTheCrc) {
    TempDir temp;
    // Changing the version in the field from 2 to 1 turns the entries into AE-1 without touching
    // their encrypted data.
    const fs::path ae1 =
        PatchedCopy(FixturePath("methods/7zip_aes128_deflate.zip"), temp.path() / "ae1.zip",
                    kAesField, std::string("\x01\x99\x07\x00\x01\x00" "AE", 8));
    struct Case {
        fs::path archive;
        bool crcRight;
        bool fails;
    };
    // AE-1 passes with the right CRC and fails with a wrong one; AE-2 passes even with a wrong
    // one.
    for (const Case& c : {Case{ae1, true, false}, Case{ae1, false, true},
                          Case{FixturePath("methods/7zip_aes128_deflate.zip"), false, false}}) {
        auto archive = LoadedArchive(c.archive);
        archive->Password = "SECRET";
        TAbZipItem* item = archive->ZipItem(IndexOf(*archive, "docs/text.txt"));
        // The value is set on the loaded item, and the archive on disk stays as it is. The first
        // number is the CRC-32 of the plain docs/text.txt.
        item->SetCrc(c.crcRight ? 0xf201b33a : 0x12345678);
        TMemoryStream out;
        if (c.fails)
            EXPECT_THROW(ExtractEntryToStream(archive.get(), item, &out), EAbZipBadCRC);
        else
            EXPECT_NO_THROW(ExtractEntryToStream(archive.get(), item, &out));
    }
}

// Refusals name the method; an encrypted entry of a method the engine lacks is refused
// before a password is asked for.
TEST(Refusal, MethodsTheEngineLacksAreNamedBeforeAnyPassword) {
    TempDir temp;
    const fs::path aes = FixturePath("methods/7zip_aes256_ppmd.zip");
    struct Case {
        fs::path archive;
        std::string entry;
        std::string text;
    };
    const std::string prefix = "Cannot extract file - unsupported compression method ";
    // The patched copies are written while this list is built, each under its own name, so temp
    // has to exist before it.
    const Case cases[] = {
        {FixturePath("unsupported/sc_ppmd.zip"), "exe/test.exe", prefix + "(98, PPMd)"},
        {FixturePath("methods/7zip_ppmd.zip"), "docs/text.txt", prefix + "(98, PPMd)"},
        {aes, "docs/text.txt", prefix + "(98, PPMd)"},
        // An AES entry without its field, or with a key strength no one writes.
        {PatchedCopy(aes, temp.path() / "nofield.zip", kAesField,
                     std::string("\x01\x98\x07\x00\x02\x00" "AE", 8)),
         "docs/text.txt", prefix + "(99, AES, extra field missing or unknown)"},
        {PatchedCopy(FixturePath("methods/7zip_aes256_store.zip"), temp.path() / "strength.zip",
                     std::string("AE\x03", 3), std::string("AE\x07", 3)),
         "readme.txt", prefix + "(99, AES, extra field missing or unknown)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive.string());
        auto archive = LoadedArchive(c.archive);
        // With a wrong password and a counting handler in place, a password check made before the
        // method check would show as a question or as another exception.
        archive->Password = "wrong";
        int asked = 0;
        archive->OnNeedPassword = [&](void*, std::string&) { ++asked; };
        // Caught by hand because the text and the error code are compared too. An exception of
        // another type escapes and fails the test.
        try {
            Extract(*archive, IndexOf(*archive, c.entry));
            ADD_FAILURE() << "no refusal";
        } catch (const EAbZipInvalidMethod& e) {
            EXPECT_EQ(e.what(), c.text);
            EXPECT_EQ(e.ErrorCode, 2);
        }
        EXPECT_EQ(asked, 0);
    }
}
