/*
 * Holds message ids, message texts and exception classes to one another. The first two tests go
 * from a named id to the text that the engine's or the reader's table loads for it, with
 * placeholders such as %d still in place. The last one throws each listed exception and compares
 * its code and its finished text, with the placeholders filled in. Codes are written there as
 * plain numbers, so renumbering a constant is noticed even when its text moves along with it.
 */
#include "base/MessageIds.h"
#include "base/Exceptions.h"
#include "base/StringResource.h"

#include <gtest/gtest.h>

#include <functional>

// Each name stands for the message the code means by it.
TEST(MessageIds, EachNamedIdLoadsItsMessage) {
    // The text is the stored template: LoadText fills nothing in, so a message that takes a number
    // or a file name is expected with its %d or %s.
    struct Case {
        int32_t id;
        const char* text;
    };
    // Some ids are the start of a run and are used with an offset. Method names follow the zip
    // method number, so FirstMethodName + 8 is "Deflated"; LastNamedMethod is such an offset, not
    // an id, and UnknownMethod has an id of its own. FirstLogAction works the same way, and the
    // spaces around the log words belong to the messages.
    const Case cases[] = {
        {MessageId::NewerVersionRequired, "Cannot extract file - newer version required"},
        {MessageId::UnsupportedMethod, "Cannot extract file - unsupported compression method"},
        {MessageId::NoExtractionSupport, "Cannot extract file - no extraction support provided"},
        {MessageId::InvalidPassword, "Cannot extract file - invalid password"},
        {MessageId::NoInsertionSupport, "Cannot insert file - no insertion support provided"},
        {MessageId::InvalidReduceFactor, "Invalid Reduce Factor"},
        {MessageId::UserAbort, "Process aborted by user"},
        {MessageId::InsertFloppy, "Insert floppy"},
        {MessageId::InsertLastDisk, "Insert the last disk in the spanned disk set"},
        {MessageId::SpanNeedsFileStream, "Spanned archives must be opened as file streams"},
        {MessageId::InsertDiskNumber, "Insert disk number %d of the spanned disk set"},
        {MessageId::SpanOverwrite, "Cannot update an existing spanned disk set"},
        {MessageId::SpannedStub, "Cannot make a self-extracting spanned disk set"},
        {MessageId::InsertBlankDisk, "Insert a blank floppy disk"},
        {MessageId::NoSuchDirectory, "Directory does not exist"},
        {MessageId::InflateBlock, "Cannot inflate block"},
        {MessageId::BadStream, "Cannot truncate this type of stream"},
        {MessageId::BadCrc, "Failed CRC Check"},
        {MessageId::FileNotFound, "File not found"},
        {MessageId::InvalidLocalHeader, "Invalid Local File Header entry"},
        {MessageId::NoArchiveName, "Archive does not exist - FileName is blank"},
        {MessageId::NotAZipFile, "Invalid file - not a PKZip file"},
        {MessageId::ReadError, "Error reading archive"},
        {MessageId::BadSpanLimit, "Invalid archive size threshold"},
        {MessageId::BitBucketReadTooMany, "BBS: request to read too many bytes [%d]"},
        {MessageId::BitBucketSeekOutside, "BBS: New position is outside the buffer"},
        {MessageId::BitBucketInvalidOrigin, "BBS: Invalid Origin value"},
        {MessageId::BitBucketWriteTooMany, "BBS: request to write too many bytes [%d]"},
        {MessageId::FirstMethodName, "Stored"},
        {MessageId::FirstMethodName + 1, "Shrunk"},
        {MessageId::FirstMethodName + 6, "Imploded"},
        {MessageId::FirstMethodName + 8, "Deflated"},
        {MessageId::FirstMethodName + MessageId::LastNamedMethod, "DCL Imploded"},
        {MessageId::UnknownMethod, "Unknown"},
        {MessageId::SwapInvalidOrigin, "VMS: invalid origin %d, should be 0, 1, 2"},
        {MessageId::SwapOpenFailed, "VMS: Cannot open swap file %s"},
        {MessageId::SwapSeekFailed, "VMS: Failed to seek in swap file %s"},
        {MessageId::SwapReadFailed, "VMS: Failed to read %d bytes from swap file %s"},
        {MessageId::SwapWriteFailed, "VMS: Failed to write %d bytes to swap file %s"},
        {MessageId::FirstLogAction, " added "},
        {MessageId::FirstLogAction + 2, " extracted "},
        {MessageId::LogOpened, " logging "},
    };
    // A mismatch does not stop the loop, so one run reports every wrong id, each with its number.
    for (const auto& c : cases) EXPECT_EQ(EngineMessages().LoadText(c.id), c.text) << c.id;
}

TEST(MessageIds, ReaderIdsLoadTheReaderMessages) {
    // The reader's messages are a table of their own with their own ids, so a ReaderMessageId has
    // to go to ReaderMessages and not to EngineMessages.
    EXPECT_EQ(ReaderMessages().LoadText(ReaderMessageId::StringNotFound), "String not found: %d");
    EXPECT_EQ(ReaderMessages().LoadText(ReaderMessageId::CannotLock), "Cannot lock resource");
    EXPECT_EQ(ReaderMessages().LoadText(ReaderMessageId::ResourceNotFound),
              "String resource not found: %s");
    EXPECT_EQ(ReaderMessages().LoadText(ReaderMessageId::InvalidResource),
              "Invalid string resource");
}

// Every engine exception class carries the code of its own message and that message.
TEST(MessageIds, EachExceptionClassRaisesItsMessage) {
    // The case stores a function that throws, not an exception object: the classes differ in type
    // and constructor arguments, and storing them as their common base would slice them. Nothing
    // is constructed until the loop calls it.
    struct Case {
        std::function<void()> raise;
        int32_t code;
        const char* text;
    };
    // A code does not identify a class: EAbZipInvalidMethod and EAbZipUnsupportedMethod both carry
    // 2, and the second adds its detail in brackets after the same text. Arguments replace the
    // placeholders in order, so EAbVMSErrorOpenSwap("s") ends in "swap file s", and
    // EAbVMSWriteFail(9, "s") puts 9 in place of %d and s in place of %s.
    const Case cases[] = {
        {[] { throw EAbBadStream(); }, 21, "Cannot truncate this type of stream"},
        {[] { throw EAbNoSuchDirectory(); }, 19, "Directory does not exist"},
        {[] { throw EAbFileNotFound(); }, 25, "File not found"},
        {[] { throw EAbNoArchive(); }, 27, "Archive does not exist - FileName is blank"},
        {[] { throw EAbUserAbort(); }, 9, "Process aborted by user"},
        {[] { throw EAbZipBadSpanStream(); }, 13,
         "Spanned archives must be opened as file streams"},
        {[] { throw EAbZipBadCRC(); }, 23, "Failed CRC Check"},
        {[] { throw EAbZipInflateBlock(); }, 20, "Cannot inflate block"},
        {[] { throw EAbZipInvalid(); }, 28, "Invalid file - not a PKZip file"},
        {[] { throw EAbZipInvalidFactor(); }, 6, "Invalid Reduce Factor"},
        {[] { throw EAbZipInvalidLFH(); }, 26, "Invalid Local File Header entry"},
        {[] { throw EAbZipInvalidMethod(); }, 2,
         "Cannot extract file - unsupported compression method"},
        {[] { throw EAbZipInvalidPassword(); }, 4, "Cannot extract file - invalid password"},
        {[] { throw EAbZipNoExtraction(); }, 3,
         "Cannot extract file - no extraction support provided"},
        {[] { throw EAbZipNoInsertion(); }, 5,
         "Cannot insert file - no insertion support provided"},
        {[] { throw EAbZipSpanOverwrite(); }, 15, "Cannot update an existing spanned disk set"},
        {[] { throw EAbZipVersion(); }, 1, "Cannot extract file - newer version required"},
        {[] { throw EAbReadError(); }, 29, "Error reading archive"},
        {[] { throw EAbZipUnsupportedMethod("98, PPMd"); }, 2,
         "Cannot extract file - unsupported compression method (98, PPMd)"},
        {[] { throw EAbZipDamagedData(); }, 36, "Cannot extract file - compressed data is damaged"},
        {[] { throw EAbZipBadAuthentication(); }, 37,
         "Cannot extract file - authentication code does not match (damaged data or wrong "
         "password)"},
        {[] { throw EAbPathNotFound(); }, 426, "Path not found"},
        {[] { throw EAbBBSSeekOutsideBuffer(); }, 41, "BBS: New position is outside the buffer"},
        {[] { throw EAbBBSInvalidOrigin(); }, 42, "BBS: Invalid Origin value"},
        {[] { throw EAbBBSReadTooManyBytes(7); }, 40, "BBS: request to read too many bytes [7]"},
        {[] { throw EAbBBSWriteTooManyBytes(8); }, 43, "BBS: request to write too many bytes [8]"},
        {[] { throw EAbVMSErrorOpenSwap("s"); }, 202, "VMS: Cannot open swap file s"},
        {[] { throw EAbVMSSeekFail("s"); }, 203, "VMS: Failed to seek in swap file s"},
        {[] { throw EAbVMSWriteFail(9, "s"); }, 205, "VMS: Failed to write 9 bytes to swap file s"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            // Reached only when nothing was thrown. FAIL returns from the test, so the cases after
            // this one are not run, whereas a wrong code or text below lets the loop go on.
            FAIL() << "no exception for " << c.text;
        } catch (const EAbException& e) {
            // Catching the base by reference keeps the thrown object whole, and code and text are
            // read through that base alone. An exception of an unrelated type is not caught here
            // and fails the test by leaving it.
            EXPECT_EQ(e.ErrorCode, c.code) << c.text;
            // what() returns a C string, so the characters have to be compared; EXPECT_EQ would
            // compare the two addresses.
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}
