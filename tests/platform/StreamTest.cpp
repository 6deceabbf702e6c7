/*
 * Pins down the contract of the file and memory streams. Read and Write return how many bytes they
 * moved, while ReadBuffer and WriteBuffer raise an error unless all were moved. Small file writes
 * are gathered in memory, so later tests check that reads, seeks, size queries and the destructor
 * bring them to the file first, and that a failure found that late is still reported. Most file
 * tests compare the stream's answers with the bytes read back from disk by other means.
 */
#include "platform/Stream.h"
#include "platform/Exceptions.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

} // namespace

// The mode decides the class: fmCreate fails with EFCreateError, the open modes with EFOpenError,
// and the message names the path. A folder is refused even for reading.
TEST(FileStream, CreateAndOpenFailuresHaveTheirOwnClasses) {
    TempDir dir;
    const std::string missingFolder = dir.str() + "/no/such/file.bin";
    const std::string missingFile = dir.str() + "/absent.bin";
    struct Case {
        std::string path;
        uint16_t mode;
        bool create;
        const char* why;
    };
    const Case cases[] = {
        {missingFolder, fmCreate, true, "create in a missing folder"},
        {dir.str(), fmCreate, true, "create over a folder"},
        {missingFile, fmOpenRead, false, "open a missing file"},
        {missingFile, fmOpenReadWrite, false, "open a missing file for writing"},
        {dir.str(), fmOpenRead | fmShareDenyNone, false, "open a folder"},
    };
    for (const auto& c : cases) {
        try {
            TFileStream stream(c.path, c.mode);
            ADD_FAILURE() << c.why << ": no exception";
        } catch (const EFCreateError& e) {
            // The handler that caught the error tells its class, so the flag of the case shows
            // whether it was the right one.
            EXPECT_TRUE(c.create) << c.why;
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        } catch (const EFOpenError& e) {
            EXPECT_FALSE(c.create) << c.why;
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(missingFile)) << "opening must not create";
}

TEST(FileStream, CreateTruncatesAnExistingFile) {
    TempDir dir;
    const std::string path = dir.str() + "/f.bin";
    WriteFileBytes(path, Bytes("old contents"));
    {
        TFileStream stream(path, fmCreate);
        EXPECT_EQ(stream.Size(), 0);
        stream.WriteBuffer("new", 3);
    }
    EXPECT_EQ(ReadFileBytes(path), Bytes("new"));
}

TEST(FileStream, WriteOnReadOnlyHandleIsRefused) {
    TempDir dir;
    const std::string path = dir.str() + "/f.bin";
    WriteFileBytes(path, Bytes("keep"));
    TFileStream stream(path, fmOpenRead | fmShareDenyNone);
    // Write only reports that nothing was taken; WriteBuffer turns the same result into an
    // exception.
    EXPECT_EQ(stream.Write("xx", 2), 0);
    try {
        stream.WriteBuffer("xx", 2);
        FAIL() << "no exception";
    } catch (const EWriteError& e) { EXPECT_STREQ(e.what(), "Stream write error"); }
    EXPECT_EQ(ReadFileBytes(path), Bytes("keep"));
}

TEST(FileStream, ReadOnWriteOnlyHandleIsRefused) {
    TempDir dir;
    const std::string path = dir.str() + "/f.bin";
    WriteFileBytes(path, Bytes("data"));
    TFileStream stream(path, fmOpenWrite);
    char buffer[4];
    // The refusal mirrors the one for writing: a count of 0 from Read, an exception from
    // ReadBuffer.
    EXPECT_EQ(stream.Read(buffer, 4), 0);
    EXPECT_THROW(stream.ReadBuffer(buffer, 4), EReadError);
}

TEST(FileStream, ShortReadRaisesStreamReadError) {
    TempDir dir;
    const std::string path = dir.str() + "/f.bin";
    WriteFileBytes(path, Bytes("0123456789"));
    TFileStream stream(path, fmOpenRead);
    char buffer[16] = {};
    stream.Seek(6, soBeginning);
    // From position 6 of 10 only four bytes are left, and a short count is a normal result for
    // Read.
    EXPECT_EQ(stream.Read(buffer, 16), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    stream.Seek(6, soBeginning);
    try {
        // One byte more than is left is enough to raise.
        stream.ReadBuffer(buffer, 5);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
        // The run-time family: a read error is a filer error and a stream error.
        EXPECT_NE(dynamic_cast<const EFilerError*>(&e), nullptr);
        // Handlers for either base class must catch it, so both have to stay in its ancestry.
        EXPECT_NE(dynamic_cast<const EStreamError*>(&e), nullptr);
    }
    stream.Seek(0, soEnd);
    EXPECT_NO_THROW(stream.ReadBuffer(buffer, 0)) << "an empty read at the end is whole";
}

TEST(FileStream, SeekOriginsAndSize) {
    TempDir dir;
    const std::string path = dir.str() + "/f.bin";
    WriteFileBytes(path, Bytes("0123456789"));
    TFileStream stream(path, fmOpenReadWrite);
    EXPECT_EQ(stream.Size(), 10);
    EXPECT_EQ(stream.Seek(3, soBeginning), 3);
    EXPECT_EQ(stream.Seek(2, soCurrent), 5);
    // Offsets from the end are negative to go back: 10 - 4 = 6.
    EXPECT_EQ(stream.Seek(-4, soEnd), 6);
    EXPECT_EQ(stream.Position(), 6);
    char c;
    stream.ReadBuffer(&c, 1);
    EXPECT_EQ(c, '6');
    EXPECT_EQ(stream.Position(), 7);
    EXPECT_EQ(stream.Size(), 10) << "Size must not move the position";
    EXPECT_EQ(stream.Position(), 7);
}

TEST(FileStream, SetSizeGrowsWithZerosAndShrinksThePosition) {
    TempDir dir;
    const std::string path = dir.str() + "/f.bin";
    {
        TFileStream stream(path, fmCreate);
        stream.WriteBuffer("abcdef", 6);
        // The bytes 6 to 8 are added behind the position, which therefore stays.
        stream.SetSize(9);
        EXPECT_EQ(stream.Size(), 9);
        EXPECT_EQ(stream.Position(), 6) << "growing keeps the position";
        stream.SetSize(4);
        EXPECT_EQ(stream.Size(), 4);
        EXPECT_EQ(stream.Position(), 4) << "a position past the new end moves to it";
        // Written at the moved position 4, straight after "abcd", so no gap appears.
        stream.WriteBuffer("Z", 1);
    }
    EXPECT_EQ(ReadFileBytes(path), Bytes("abcdZ"));
    {
        TFileStream stream(path, fmOpenReadWrite);
        stream.SetSize(7);
    }
    // Growing from 5 to 7 adds two zero bytes, even though nothing was written after SetSize.
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'Z', 0, 0}));
}

TEST(FileStream, SetSizeOnReadOnlyHandleRaisesInOutError) {
    TempDir dir;
    const std::string path = dir.str() + "/f.bin";
    WriteFileBytes(path, Bytes("abc"));
    TFileStream stream(path, fmOpenRead);
    try {
        // A size that cannot be changed raises EInOutError with a nonzero code, not the write
        // error of the stream family.
        stream.SetSize(1);
        FAIL() << "no exception";
    } catch (const EInOutError& e) { EXPECT_NE(e.ErrorCode, 0); }
    EXPECT_EQ(ReadFileBytes(path), Bytes("abc"));
}

TEST(MemoryStream, ReadWriteSeekAndSize) {
    TMemoryStream stream;
    EXPECT_EQ(stream.Size(), 0);
    stream.WriteBuffer("hello", 5);
    EXPECT_EQ(stream.Position(), 5);
    // 5 - 3 = 2, so the next write starts at the first "l".
    EXPECT_EQ(stream.Seek(-3, soEnd), 2);
    stream.WriteBuffer("LLOW", 4); // overwrites two bytes, extends by two
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 6), "heLLOW");
    EXPECT_EQ(stream.Size(), 6);

    char buffer[8] = {};
    stream.SetPosition(1);
    EXPECT_EQ(stream.Read(buffer, 8), 5);
    EXPECT_EQ(std::string(buffer, 5), "eLLOW");
    EXPECT_EQ(stream.Read(buffer, 8), 0) << "at the end";
    // A position outside the data is accepted as it is, and reads from there simply give nothing.
    stream.SetPosition(100);
    EXPECT_EQ(stream.Read(buffer, 1), 0) << "past the end";
    stream.SetPosition(-5);
    EXPECT_EQ(stream.Read(buffer, 1), 0) << "before the start";
}

TEST(MemoryStream, WritingPastTheEndFillsTheGapWithZeros) {
    TMemoryStream stream;
    stream.WriteBuffer("ab", 2);
    // From 2 the position goes to 5, past the end; the stream grows only with the write, which
    // fills bytes 2 to 4.
    stream.Seek(3, soCurrent);
    stream.WriteBuffer("c", 1);
    EXPECT_EQ(stream.Data(), (std::vector<uint8_t>{'a', 'b', 0, 0, 0, 'c'}));
}

TEST(MemoryStream, ShortReadAndSetSize) {
    TMemoryStream stream;
    stream.WriteBuffer("0123456789", 10);
    stream.SetPosition(8);
    char buffer[4];
    // Only two bytes remain after position 8.
    EXPECT_THROW(stream.ReadBuffer(buffer, 3), EReadError);
    // The position lies past the new end and is pulled back to 5.
    stream.SetSize(5);
    EXPECT_EQ(stream.Size(), 5);
    EXPECT_EQ(stream.Position(), 5);
    stream.SetSize(7);
    // The cut bytes "56" must not come back when the stream grows again; the new space is zero.
    EXPECT_EQ(stream.Data(), (std::vector<uint8_t>{'0', '1', '2', '3', '4', 0, 0}));
    EXPECT_EQ(stream.Position(), 5);
}

// After the write the source stands at its end, so a count of 0 has to rewind it, or nothing would
// be copied. Any other count starts at the current position.
TEST(Streams, CopyFromWithCountZeroCopiesTheWholeSourceFromItsStart) {
    TMemoryStream source;
    std::vector<uint8_t> data(200000);
    // Neighbouring bytes differ, so a piece lost or shifted by a byte shows up.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    source.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    TempDir dir;
    const std::string path = dir.str() + "/copy.bin";
    {
        TFileStream target(path, fmCreate);
        EXPECT_EQ(target.CopyFrom(source, 0), 200000);
    }
    EXPECT_EQ(ReadFileBytes(path), data);

    TMemoryStream part;
    source.SetPosition(10);
    EXPECT_EQ(part.CopyFrom(source, 5), 5);
    EXPECT_EQ(part.Data(), std::vector<uint8_t>(data.begin() + 10, data.begin() + 15));
    // Two bytes are left and five are asked for: a source that runs short raises, instead of
    // copying less.
    source.SetPosition(data.size() - 2);
    EXPECT_THROW(part.CopyFrom(source, 5), EReadError);
}

// Gathered writes must look, to every reader and query, as if they went to the file at once.
TEST(FileStreamBuffering, ReadSeekAndSizeSeeWhatWasWritten) {
    TempDir dir;
    const std::string path = dir.str() + "/f.bin";
    TFileStream stream(path, fmCreate);
    stream.WriteBuffer("0123456789", 10);
    EXPECT_EQ(stream.Size(), 10);
    // The size is asked from the file system, past the stream, so it shows that the bytes have
    // left the buffer.
    EXPECT_EQ(std::filesystem::file_size(path), 10u) << "a size query flushes";

    stream.WriteBuffer("abc", 3);
    // "abc" is still gathered at this point and has to be written at 10 before the position moves
    // to 2.
    EXPECT_EQ(stream.Seek(2, soBeginning), 2);
    EXPECT_EQ(ReadFileBytes(path), Bytes("0123456789abc")) << "a seek flushes";
    char got[5] = {};
    stream.ReadBuffer(got, 5);
    EXPECT_EQ(std::string(got, 5), "23456");

    // A write inside bytes already buffered for reading replaces them for the next read.
    stream.WriteBuffer("XY", 2);
    // The read ended at 7 although more may have been fetched ahead; XY must land at 7 and 8, not
    // behind the fetched bytes.
    EXPECT_EQ(stream.Position(), 9);
    stream.SetPosition(6);
    char again[5] = {};
    stream.ReadBuffer(again, 5);
    EXPECT_EQ(std::string(again, 5), "6XY9a");
    // The last read ended at 11 of 13 bytes, so two remain.
    EXPECT_EQ(stream.Read(again, 5), 2);
    EXPECT_EQ(std::string(again, 2), "bc");
    EXPECT_EQ(stream.Read(again, 5), 0);

    // Past the end: the gap reads as zeros, the size follows the last byte.
    stream.Seek(4, soEnd);
    // The end is 13, so Z goes to 17 and the size becomes 18.
    stream.WriteBuffer("Z", 1);
    EXPECT_EQ(stream.Size(), 18);
    // Cuts off Z and one zero of the gap. The position was 18 and moves to 16, where the "!"
    // follows.
    stream.SetSize(16);
    EXPECT_EQ(stream.Position(), 16);
    stream.WriteBuffer("!", 1);
    stream.Flush();
    std::vector<uint8_t> expected = Bytes("0123456XY9abc");
    // Bytes 13 to 15 are what is left of the gap.
    expected.insert(expected.end(), 3, 0);
    expected.push_back('!');
    EXPECT_EQ(ReadFileBytes(path), expected);
}

// A large piece may go to the file directly, but whatever was gathered before it has to go first,
// or the order would be lost.
TEST(FileStreamBuffering, LargeAndSmallPiecesLandInOrder) {
    TempDir dir;
    const std::string path = dir.str() + "/f.bin";
    std::vector<uint8_t> expected;
    {
        TFileStream stream(path, fmCreate);
        // Pieces below, at and above the buffer, mixed, so that gathered and direct writes
        // alternate.
        const int32_t sizes[] = {1, 100000, 7, TFileStream::kFileStreamBuffer, 3,
                                 TFileStream::kFileStreamBuffer * 2 + 5, 65536, 65535};
        uint8_t value = 0;
        for (int32_t n : sizes) {
            std::vector<uint8_t> piece(static_cast<size_t>(n));
            // The value runs on from one piece to the next and wraps after 255, so swapped or
            // repeated pieces do not match.
            for (auto& b : piece) b = value++;
            stream.WriteBuffer(piece.data(), n);
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
    } // the destructor flushes
    EXPECT_EQ(ReadFileBytes(path), expected);

    TFileStream reader(path, fmOpenRead);
    EXPECT_EQ(reader.Size(), static_cast<int64_t>(expected.size()));
    std::vector<uint8_t> back(expected.size());
    size_t at = 0;
    // Small and large reads alternate, so a large one often begins with bytes still held from an
    // earlier read.
    for (int32_t n : {3, 70000, 1, 300000, 12}) {
        reader.ReadBuffer(back.data() + at, n);
        at += static_cast<size_t>(n);
    }
    const auto rest = static_cast<int32_t>(back.size() - at);
    // Asking for 100 bytes more than are left gives exactly the rest.
    EXPECT_EQ(reader.Read(back.data() + at, rest + 100), rest);
    EXPECT_EQ(back, expected);
}

// A device that is always full: a gathered write fails only when it reaches the file.
TEST(FileStreamBuffering, ADeferredWriteFailureRaisesWhatTheWriteWouldHave) {
    std::string direct;
    {
        TFileStream full("/dev/full", fmCreate);
        // A piece of the buffer's full size must fail within the WriteBuffer call itself; its
        // message is the standard for the late failures below.
        std::vector<uint8_t> big(TFileStream::kFileStreamBuffer);
        try {
            full.WriteBuffer(big.data(), static_cast<int32_t>(big.size()));
            FAIL() << "a write to a full device passed";
        } catch (const EWriteError& e) { direct = e.what(); }
    }
    // Each of these has to bring gathered bytes to the file before its own work, so each is a
    // place where the failure can surface.
    const std::vector<std::pair<const char*, std::function<void(TFileStream&)>>> flushes = {
        {"Flush", [](TFileStream& s) { s.Flush(); }},
        {"Seek", [](TFileStream& s) { s.Seek(0, soBeginning); }},
        {"Size", [](TFileStream& s) { s.Size(); }},
        {"Read", [](TFileStream& s) { char c; s.Read(&c, 1); }},
    };
    for (const auto& [what, flush] : flushes) {
        // A new stream for every case, since a loss once met keeps being reported.
        TFileStream full("/dev/full", fmCreate);
        // The full count is returned because the three bytes are only gathered; the device has not
        // been asked yet.
        EXPECT_EQ(full.Write("abc", 3), 3) << what;
        try {
            flush(full);
            ADD_FAILURE() << what << ": the lost write went unnoticed";
        } catch (const EWriteError& e) { EXPECT_EQ(e.what(), direct) << what; }
        // The loss stays reported.
        EXPECT_THROW(full.Flush(), EWriteError) << what;
    }
    // A destructor never raises: the loss is for the caller who did not flush.
    EXPECT_NO_THROW({
        TFileStream full("/dev/full", fmCreate);
        full.Write("abc", 3);
    });
}

// The size found at the start may not be relied on: each read has to go by what the file holds at
// that time.
TEST(FileStreamBuffering, AFileCutUnderAReaderGivesWhatIsLeft) {
    TempDir dir;
    const std::string path = dir.str() + "/f.bin";
    std::vector<uint8_t> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 253);
    WriteFileBytes(path, data);
    TFileStream reader(path, fmOpenRead);
    char first[1000];
    // Reads once at full length, so the stream may already hold data and a size from before the
    // cut.
    reader.ReadBuffer(first, sizeof first);
    std::filesystem::resize_file(path, 500000);

    std::vector<uint8_t> got(300000);
    reader.SetPosition(400000);
    // 500000 - 400000 leaves 100000 bytes.
    EXPECT_EQ(reader.Read(got.data(), 300000), 100000);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100000, data.begin() + 400000));
    reader.SetPosition(600000);
    // The position is past the new end: Read gives 0, and ReadBuffer raises.
    EXPECT_EQ(reader.Read(got.data(), 10), 0);
    EXPECT_THROW(reader.ReadBuffer(got.data(), 10), EReadError);
    // Grown again: what the file now holds is read.
    WriteFileBytes(path, data);
    reader.SetPosition(900000);
    // The file has 1048576 bytes again, so 148576 remain from here; having met the end before must
    // not stop the reader.
    EXPECT_EQ(reader.Read(got.data(), 300000), static_cast<int32_t>(data.size() - 900000));
}
