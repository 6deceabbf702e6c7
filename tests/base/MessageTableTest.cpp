#include "base/Exceptions.h"
#include "base/StringResource.h"
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

TEST(MessageTables, BuiltTablesHaveTheirLayoutSizes) {
    EXPECT_EQ(FindProgramResource("ABSRMGR_STRINGS").Size, 320u);
    EXPECT_EQ(FindProgramResource("AB_STRINGS_ENGLISH").Size, 7748u);
    EXPECT_EQ(std::memcmp(FindProgramResource("AB_STRINGS_ENGLISH").Data, "STR0", 4), 0);
}

TEST(MessageTables, MissingIdentifiersGiveEmptyTexts) {
    for (int id : {0, 35, 999}) EXPECT_EQ(EngineMessages().LoadText(id), "") << id;
    EXPECT_EQ(EngineMessages().LoadText(316), " logging ");
}

TEST(MessageTables, LoadTextZCutsAtAWholeCharacter) {
    char buffer[80];
    EXPECT_STREQ(EngineMessages().LoadTextZ(14, buffer, 80),
                 "Insert disk number %d of the spanned disk set");
    char small[20];
    EXPECT_STREQ(EngineMessages().LoadTextZ(14, small, 20), "Insert disk number ");
    char one[1];
    EXPECT_STREQ(EngineMessages().LoadTextZ(14, one, 1), "");
}

TEST(MessageTables, ReaderFailures) {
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
            int32_t code = -1;
            ClassifyException(e, errorClass, code);
            EXPECT_EQ(errorClass, c.errorClass);
            EXPECT_EQ(code, c.code);
        }
    }
}
