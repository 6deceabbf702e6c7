#include "unzip/UnzipHelper.h"

#include "base/Exceptions.h"
#include "base/MessageIds.h"
#include "base/StringResource.h"
#include "base/Utilities.h"
#include "platform/UserPrompt.h"
#include "unzip/SlidingWindowStream.h"
#include "unzip/ZDecoder.h"

#include <algorithm>
#include <cstring>

// Sanitizer builds mark the bytes of InBuffer past the last fill as unreadable, so a fast
// loop that reads beyond what it was given is caught even inside the buffer.
#if defined(__SANITIZE_ADDRESS__)
#define SKARNVEIL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKARNVEIL_ASAN 1
#endif
#endif
#ifdef SKARNVEIL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

void MarkReadable(const uint8_t* buffer, int32_t from, int32_t to) {
#ifdef SKARNVEIL_ASAN
    ASAN_UNPOISON_MEMORY_REGION(buffer + from, static_cast<size_t>(to - from));
#else
    (void)buffer, (void)from, (void)to;
#endif
}

void MarkUnreadable(const uint8_t* buffer, int32_t from, int32_t to) {
#ifdef SKARNVEIL_ASAN
    ASAN_POISON_MEMORY_REGION(buffer + from, static_cast<size_t>(to - from));
#else
    (void)buffer, (void)from, (void)to;
#endif
}

} // namespace

TAbUnzipHelper::TAbUnzipHelper(std::unique_ptr<TStream>& inStreamRef, TStream* outStream,
                               TAbZDecoder* decryptor)
    : OutStream(outStream), Decryptor(decryptor), OutBuffer(new uint8_t[kUnzipOutBufferSize]()),
      InStreamRef(inStreamRef) {
    std::memset(InBuffer, 0, sizeof InBuffer);
    CompressedSize = inStreamRef ? static_cast<int32_t>(inStreamRef->Size()) : 0;
}

TAbUnzipHelper::~TAbUnzipHelper() {
    // The helper often lives on the stack, which must be left readable.
    MarkReadable(InBuffer, 0, kUnzipInBufferSize);
}

void TAbUnzipHelper::ReadInput(TStream& in, int32_t count) {
    MarkReadable(InBuffer, 0, kUnzipInBufferSize);
    InCount = in.Read(InBuffer, count);
    MarkUnreadable(InBuffer, std::max(InCount, 0), kUnzipInBufferSize);
}

uint32_t TAbUnzipHelper::Decompress() {
    ByteBitsLeft = 0;
    CurrentByte = 0;
    InCount = 0;
    BytesWritten = 0;
    OutCount = 0;
    InputEnded = false;
    if (CompressionMethod >= 2 && CompressionMethod <= 6) {
        window_ = std::make_unique<TabSlidingWindowStream>(*OutStream);
        OutSink = window_.get();
    } else {
        OutSink = OutStream;
    }
    CompressedLeft = CompressedSize;
    InIndex = kUnzipInBufferSize + 1;

    // The output is flushed and the window written back on every exit; a failure there
    // takes the place of one already in flight.
    auto finish = [this] {
        FlushOutput();
        if (window_) {
            auto window = std::move(window_);
            OutSink = OutStream;
            window->Release();
        }
    };
    try {
        if (Decryptor) {
            Decryptor->VerifyHeader();
            CompressedLeft -= kEncryptionHeaderSize;
        }
        Dispatch();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return RunningCrc ^ 0xFFFFFFFF;
}

void TAbUnzipHelper::Dispatch() {
    switch (CompressionMethod) {
    case 0: CopyStored(); break;
    case 1: Unshrink(*this); break;
    case 2:
    case 3:
    case 4:
    case 5: Unreduce(*this); break;
    case 6: Explode(*this); break;
    case 8: Inflate(*this); break;
    default: throw EAbZipInvalidMethod();
    }
}

void TAbUnzipHelper::CrossDiskIfUsedUp() {
    if (!IsSpanned || InStreamRef->Position() != InStreamRef->Size()) return;
    ++CurrentDiskNo;
    // Only the owning archive knows where its other disks are.
    if (OwnerArchive == nullptr) throw EAbZipBadSpanStream();
    bool abort = false;
    OwnerArchive->SwitchToDisk(CurrentDiskNo, InStreamRef, abort);
}

void TAbUnzipHelper::RefillInput() {
    if (CompressedLeft <= 0) {
        InputEnded = true;
        InIndex = InCount + 1;
        return;
    }
    CrossDiskIfUsedUp();
    TStream& in = *InStreamRef;
    int64_t rest = in.Size() - in.Position();
    int64_t chunk = std::min(CompressedLeft, kUnzipInBufferSize);
    bool reachesEnd = chunk >= rest;
    if (reachesEnd) chunk = rest;
    InCount = 0;
    if (chunk > 0) ReadInput(in, static_cast<int32_t>(chunk));
    if (InCount <= 0) {
        InCount = 0;
        throw EAbReadError();
    }
    if (Decryptor) Decryptor->DecryptBlock(InBuffer, InCount);
    CompressedLeft -= InCount;
    InputEnded = !reachesEnd && in.Position() == in.Size();
    CurrentByte = InBuffer[0];
    InIndex = 2;
}

int32_t TAbUnzipHelper::ReadBits(uint8_t count) {
    int32_t result = 0;
    int shift = 0;
    for (;;) {
        if (ByteBitsLeft == 0) {
            NextByte();
            ByteBitsLeft = 8;
        }
        if (count < ByteBitsLeft) {
            result |= (CurrentByte & ((1 << count) - 1)) << shift;
            CurrentByte = static_cast<uint8_t>(CurrentByte >> count);
            ByteBitsLeft = static_cast<uint8_t>(ByteBitsLeft - count);
            return result;
        }
        if (count == ByteBitsLeft) {
            result |= CurrentByte << shift;
            CurrentByte = 0;
            ByteBitsLeft = 0;
            return result;
        }
        // Take what is left of this byte as the low bits and continue with the next.
        result |= CurrentByte << shift;
        shift += ByteBitsLeft;
        count = static_cast<uint8_t>(count - ByteBitsLeft);
        NextByte();
        ByteBitsLeft = 8;
    }
}

void TAbUnzipHelper::WriteToSink(const uint8_t* data, int32_t count) {
    // The declared size bounds the output: a longer stream stops here, before its first
    // byte too many reaches the destination.
    if (int64_t{static_cast<uint32_t>(BytesWritten)} + count > static_cast<uint32_t>(UncompressedSize))
        throw EAbZipSizeMismatch();
    // A short write means lost output: never let it pass.
    if (count > 0 && OutSink->Write(data, count) != count) throw EWriteError();
}

void TAbUnzipHelper::FlushOutput() {
    if (OutCount > 0) {
        WriteToSink(OutBuffer.get(), OutCount);
        BytesWritten += OutCount;
        Crc32Update(RunningCrc, OutBuffer.get(), static_cast<uint32_t>(OutCount));
        OutCount = 0;
    }
    bool abort = false;
    uint8_t percent = PercentDone(BytesWritten, UncompressedSize);
    if (percent != LastProgress) DoProgress(percent, abort);
    if (abort) throw EAbUserAbort();
}

void TAbUnzipHelper::CopyStored() {
    do {
        CrossDiskIfUsedUp();
        TStream& in = *InStreamRef;
        int64_t chunk = std::min(CompressedLeft, kUnzipInBufferSize);
        chunk = std::min<int64_t>(chunk, in.Size() - in.Position());
        InCount = 0;
        if (chunk > 0) {
            ReadInput(in, static_cast<int32_t>(chunk));
            if (InCount <= 0) {
                InCount = 0;
                throw EAbReadError();
            }
            if (Decryptor) Decryptor->DecryptBlock(InBuffer, InCount);
            Crc32Update(RunningCrc, InBuffer, static_cast<uint32_t>(InCount));
        } else if (CompressedLeft > 0) {
            throw EAbReadError();
        }
        WriteToSink(InBuffer, InCount);
        BytesWritten += InCount;
        CompressedLeft -= InCount;
        bool abort = false;
        DoProgress(PercentDone(BytesWritten, UncompressedSize), abort);
        if (abort) throw EAbUserAbort();
    } while (CompressedLeft > 0);
    OutCount = 0;
}

void TAbUnzipHelper::DoProgress(uint8_t progress, bool& abort) {
    if (ProgressHandler && progress != LastProgress) {
        LastProgress = progress;
        ProgressHandler(progress, abort);
    }
}

void TAbUnzipHelper::DoRequestDisk(uint8_t diskNumber, bool& abort) {
    if (DiskRequestHandler) {
        DiskRequestHandler(this, diskNumber, abort);
        return;
    }
    char text[255], caption[80];
    EngineMessages().LoadTextZ(MessageId::InsertDiskNumber, text, sizeof text);
    EngineMessages().LoadTextZ(MessageId::InsertFloppy, caption, sizeof caption);
    std::string message = FormatText(text, {int64_t{diskNumber}}).substr(0, 255);
    UserPrompt().Ask(caption, message, TUserPrompt::bsOk);
}
