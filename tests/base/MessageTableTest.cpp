/*
 * Checks the string tables built into the program, the reader that fetches a message by its id,
 * and the engine exceptions that take their codes and texts from there. The tests go from raw
 * resource bytes through TAbStringResource and EngineMessages() to what a thrown exception reports
 * and how ClassifyException sorts it. Where a test needs malformed or unusual data, it builds a
 * small table in memory, registers it under a name of its own and opens a reader on that name.
 */
#include "base/Exceptions.h"
#include "base/MessageIds.h"
#include "base/StringResource.h"
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

TEST(MessageTables, BuiltTablesHaveTheirLayoutSizes) {
    EXPECT_EQ(FindProgramResource("ABSRMGR_STRINGS").Size, 320u);
    EXPECT_EQ(FindProgramResource("AB_STRINGS_ENGLISH").Size, 10456u);
    EXPECT_EQ(std::memcmp(FindProgramResource("AB_STRINGS_ENGLISH").Data, "STR0", 4), 0);
}

TEST(MessageTables, MissingIdentifiersGiveEmptyTexts) {
    for (int id : {0, 39, 999}) EXPECT_EQ(EngineMessages().LoadText(id), "") << id;
    EXPECT_EQ(EngineMessages().LoadText(MessageId::LogOpened), " logging ");
}

TEST(MessageTables, LoadTextZCutsAtAWholeCharacter) {
    char buffer[80];
    EXPECT_STREQ(EngineMessages().LoadTextZ(MessageId::InsertDiskNumber, buffer, 80),
                 "Insert disk number %d of the spanned disk set");
    // The size counts the terminator: 20 bytes hold the 19 characters of "Insert disk number " and
    // a zero, and a size of 1 leaves room for the zero alone.
    char small[20];
    EXPECT_STREQ(EngineMessages().LoadTextZ(MessageId::InsertDiskNumber, small, 20),
                 "Insert disk number ");
    char one[1];
    EXPECT_STREQ(EngineMessages().LoadTextZ(MessageId::InsertDiskNumber, one, 1), "");
}

TEST(MessageTables, ReaderFailures) {
    // The fourth byte is '1' where a valid table has '0'. The array is static because the
    // registration outlives the test and is given a pointer to these bytes.
    static const uint8_t bad[] = {'S', 'T', 'R', '1', 0, 0, 0, 0};
    RegisterProgramResource("TEST_BAD_SIGNATURE", {bad, sizeof bad});
    try {
        TAbStringResource r("TEST_BAD_SIGNATURE");
        FAIL() << "no exception";
    } catch (const ETpsStringResourceError& e) {
        EXPECT_STREQ(e.what(), "Invalid string resource");
    }
    try {
        TAbStringResource r("NO_SUCH_TABLE");
        FAIL() << "no exception";
    } catch (const ETpsStringResourceError& e) {
        EXPECT_STREQ(e.what(), "String resource not found: NO_SUCH_TABLE");
    }
    // Declared outside the try block, so construction has to succeed here; the failure surfaces at
    // the first LoadText.
    TAbStringResource detached("");
    try {
        detached.LoadText(1);
        FAIL() << "no exception";
    } catch (const ETpsStringResourceError& e) { EXPECT_STREQ(e.what(), "Cannot lock resource"); }
}

TEST(EngineExceptions, CodesAndTextsComeFromTheTable) {
    EAbZipBadCRC crc;
    EXPECT_EQ(crc.ErrorCode, 23);
    EXPECT_STREQ(crc.what(), "Failed CRC Check");
    EAbVMSInvalidOrigin origin(7);
    EXPECT_EQ(origin.ErrorCode, 201);
    EXPECT_STREQ(origin.what(), "VMS: invalid origin 7, should be 0, 1, 2");
    EAbVMSReadFail read(4096, "/tmp/VMS1");
    EXPECT_STREQ(read.what(), "VMS: Failed to read 4096 bytes from swap file /tmp/VMS1");
    EXPECT_EQ(EAbZipInvalid().ErrorCode, 28);
    EXPECT_EQ(EAbException("Path not found").ErrorCode, 0);
}

TEST(EngineExceptions, ClassifyException) {
    struct Case {
        std::function<void()> raise;
        TAbErrorClass errorClass;
        int32_t code;
    };
    const Case cases[] = {
        {[] { throw EAbZipInvalidPassword(); }, ecArchiveEngine, 4},
        {[] { throw EFOpenError("x"); }, ecOpenFile, 0},
        {[] { throw EFCreateError("x"); }, ecCreateFile, 0},
        {[] { throw EReadError(); }, ecStreamFiler, 0},
        {[] { throw EInOutError("x", 13); }, ecIoResult, 13},
        {[] { throw Exception("plain"); }, ecUnclassified, 0},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
        } catch (const std::exception& e) {
            TAbErrorClass errorClass;
            // Starts at -1 so that a code left unset cannot pass for the 0 that four of the cases
            // expect.
            int32_t code = -1;
            ClassifyException(e, errorClass, code);
            EXPECT_EQ(errorClass, c.errorClass);
            EXPECT_EQ(code, c.code);
        }
    }
}

namespace {

// A "STR0" table of one message, id 1, of the given UTF-16 code units.
std::vector<uint8_t> TableOfUnits(const std::vector<uint16_t>& units) {
    // Sixteen fixed bytes: the signature, then 1, 1 and 20 as little-endian 32-bit numbers. The
    // loop below adds a four-byte length, so the text starts at byte 20, the number stored in the
    // last fixed field. The length counts code units, not bytes: a surrogate pair gives 2 although
    // it fills four bytes.
    std::vector<uint8_t> table = {'S', 'T', 'R', '0', 1, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0};
    for (int shift = 0; shift < 32; shift += 8)
        table.push_back(static_cast<uint8_t>(units.size() >> shift));
    for (uint16_t unit : units) {
        table.push_back(static_cast<uint8_t>(unit));
        table.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return table;
}

} // namespace

// Pairs become one code point; a surrogate without its partner becomes '?'.
TEST(MessageTables, Utf16TextBecomesUtf8) {
    // The pair 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8.
    // After an unpaired surrogate decoding resumes at the very next unit, so the 'A' behind 0xD800
    // is kept.
    struct Case {
        std::vector<uint16_t> units;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{'A', 0xE9, 0x20AC}, "A\xC3\xA9\xE2\x82\xAC"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xDBFF, 0xDFFF, 'z'}, "\xF4\x8F\xBF\xBFz"},
        {{0xD800, 'A'}, "?A"},
        {{0xDC00, 'A'}, "?A"},
        {{'A', 0xD800}, "A?"},
        {{0xDC00, 0xD800}, "??"},
    };
    // Registered tables must outlive the test; moving a vector keeps its bytes in place.
    static std::vector<std::vector<uint8_t>> tables;
    for (size_t i = 0; i < cases.size(); ++i) {
        tables.push_back(TableOfUnits(cases[i].units));
        const std::string name = "TEST_UTF16_" + std::to_string(i);
        RegisterProgramResource(name, {tables.back().data(), tables.back().size()});
        TAbStringResource table(name);
        EXPECT_EQ(table.LoadText(1), cases[i].text) << i;
    }
}

// Workers that decode ahead raise the table's exceptions at the same time: one thread's
// unlock took the table from under another's read (a crash in test of an archive whose
// entries all fail).
TEST(MessageTables, ManyThreadsLoadTextsAtOnce) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
                if (EngineMessages().LoadText(MessageId::BadCrc) != "Failed CRC Check") ++wrong;
        });
    // The workers hold references to the local counter, so they must end before it is read and
    // before it goes out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}
