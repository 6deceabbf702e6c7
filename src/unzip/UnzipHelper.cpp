#include "unzip/UnzipHelper.h"

#include "base/Exceptions.h"
#include "base/MessageIds.h"
#include "base/StringResource.h"
#include "base/Utilities.h"
#include "platform/TransferBuffer.h"
#include "platform/UserPrompt.h"
#include "unzip/SlidingWindowStream.h"
#include "unzip/crypto/ZDecoder.h"

#include <algorithm>

TAbUnzipHelper::TAbUnzipHelper(std::unique_ptr<TStream>& inStreamRef, TStream* outStream,
                               TAbEntryDecryptor* decryptor)
    : InStreamRef(inStreamRef) {
    run_.OutStream = outStream;
    run_.Decryptor = decryptor;
    run_.OutBuffer.reset(new uint8_t[kUnzipOutBufferSize]());
    settings_.CompressedSize = inStreamRef ? inStreamRef->Size() : 0;
}

// Out of line: the window's type is complete only here.
TAbUnzipHelper::~TAbUnzipHelper() = default;

void TAbUnzipHelper::ReadInput(TStream& in, int32_t count) {
    if (count <= 0 || run_.Input.Fill(in, count) <= 0) {
        run_.Input.Clear();
        throw EAbReadError();
    }
    if (run_.Decryptor) run_.Decryptor->DecryptBlock(run_.Input.Filled(), run_.Input.FilledCount());
}

uint32_t TAbUnzipHelper::Decompress() {
    return DecompressWith(Dispatch);
}

uint32_t TAbUnzipHelper::DecompressWith(const TAbDecompressor& decompressor) {
    run_.ByteBitsLeft = 0;
    run_.CurrentByte = 0;
    run_.Input.Clear();
    run_.BytesWritten = 0;
    run_.OutCount = 0;
    run_.InputEnded = false;
    if (settings_.CompressionMethod >= 2 && settings_.CompressionMethod <= 6) {
        window_ = std::make_unique<TabSlidingWindowStream>(*run_.OutStream);
        run_.OutSink = window_.get();
    } else {
        run_.OutSink = run_.OutStream;
    }
    run_.CompressedLeft = settings_.CompressedSize;

    // The output is flushed and the window written back on every exit; a failure there
    // takes the place of one already in flight.
    auto finish = [this] {
        FlushOutput();
        if (window_) {
            auto window = std::move(window_);
            run_.OutSink = run_.OutStream;
            window->Release();
        }
        // Output a file stream gathered reaches the file here, so that its failure
        // surfaces from the entry that wrote it.
        if (run_.OutStream) run_.OutStream->Flush();
    };
    try {
        if (run_.Decryptor) {
            run_.Decryptor->VerifyHeader();
            run_.CompressedLeft -= run_.Decryptor->HeaderSize() + run_.Decryptor->TrailerSize();
            // No room for the trailer: the packed size cannot be the entry's.
            if (run_.Decryptor->TrailerSize() > 0 && run_.CompressedLeft < 0)
                throw EAbZipDamagedData();
        }
        try {
            decompressor(*this);
        } catch (const EAbZipException&) {
            ExplainByTrailer();
            throw;
        }
        if (run_.Decryptor && run_.Decryptor->TrailerSize() > 0) FinishDecryption();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return run_.RunningCrc ^ 0xFFFFFFFF;
}

TAbDecompressor TAbUnzipHelper::DecompressorFor(uint16_t method) {
    switch (method) {
    case 0: return [](TAbUnzipHelper& helper) { helper.CopyStored(); };
    case 1: return Unshrink;
    case 2:
    case 3:
    case 4:
    case 5: return Unreduce;
    case 6: return Explode;
    case 8: return Inflate;
    case 9: return Inflate64;
    case 12: return UnBzip2;
    case 14: return UnLzma;
    case 93: return UnZstd;
    case 95: return UnXz;
    default: return nullptr;
    }
}

void TAbUnzipHelper::Dispatch(TAbUnzipHelper& helper) {
    const TAbDecompressor decompressor = DecompressorFor(helper.settings_.CompressionMethod);
    if (!decompressor) RefuseMethod(helper.settings_.CompressionMethod);
    decompressor(helper);
}

// The trailer vouches for every encrypted byte, also those the decompressor left unread.
void TAbUnzipHelper::FinishDecryption() {
    while (run_.CompressedLeft > 0) {
        run_.Input.Exhaust();
        TakeInput();
    }
    std::unique_ptr<uint8_t[]> trailer(new uint8_t[run_.Decryptor->TrailerSize()]);
    int32_t got = 0;
    while (got < run_.Decryptor->TrailerSize()) {
        CrossDiskIfUsedUp();
        int32_t n = InStreamRef->Read(trailer.get() + got, run_.Decryptor->TrailerSize() - got);
        if (n <= 0) throw EAbReadError();
        got += n;
    }
    run_.Decryptor->CheckTrailer(trailer.get());
}

// Data that fails to decode behind a password that passed the verifier is most often the
// work of a wrong password: the trailer, when there is one, tells which.
void TAbUnzipHelper::ExplainByTrailer() {
    if (!run_.Decryptor || run_.Decryptor->TrailerSize() == 0) return;
    try {
        FinishDecryption();
    } catch (const EAbZipBadAuthentication&) {
        throw;
    } catch (const std::exception&) {
        // The first failure stands.
    }
}

bool TAbUnzipHelper::TakeInput() {
    if (!run_.Input.Exhausted()) return true;
    if (run_.CompressedLeft <= 0) return false;
    CrossDiskIfUsedUp();
    TStream& in = *InStreamRef;
    int64_t chunk =
        std::min<int64_t>({run_.CompressedLeft, kUnzipInBufferSize, in.Size() - in.Position()});
    ReadInput(in, static_cast<int32_t>(chunk));
    run_.CompressedLeft -= run_.Input.FilledCount();
    return true;
}

uint8_t* TAbUnzipHelper::OutputRoom(int32_t& room) {
    room = kUnzipOutBufferSize - run_.OutCount;
    int64_t toSize = int64_t{settings_.UncompressedSize} - run_.BytesWritten - run_.OutCount;
    if (toSize > 0 && toSize < room) room = static_cast<int32_t>(toSize);
    return run_.OutBuffer.get() + run_.OutCount;
}

void TAbUnzipHelper::OutputProduced(int32_t count) {
    if (count <= 0) return;
    run_.OutCount += count;
    if (run_.OutCount == kUnzipOutBufferSize ||
        run_.BytesWritten + run_.OutCount == settings_.UncompressedSize)
        FlushOutput();
}

void TAbUnzipHelper::CrossDiskIfUsedUp() {
    if (!settings_.IsSpanned || InStreamRef->Position() != InStreamRef->Size()) return;
    ++settings_.CurrentDiskNo;
    // Only the owning archive knows where its other disks are.
    if (settings_.OwnerArchive == nullptr) throw EAbZipBadSpanStream();
    bool abort = false;
    settings_.OwnerArchive->SwitchToDisk(settings_.CurrentDiskNo, InStreamRef, abort);
}

void TAbUnzipHelper::RefillInput() {
    if (run_.CompressedLeft <= 0) {
        run_.InputEnded = true;
        run_.Input.Exhaust();
        return;
    }
    CrossDiskIfUsedUp();
    TStream& in = *InStreamRef;
    int64_t rest = in.Size() - in.Position();
    int64_t chunk = std::min<int64_t>(run_.CompressedLeft, kUnzipInBufferSize);
    bool reachesEnd = chunk >= rest;
    if (reachesEnd) chunk = rest;
    ReadInput(in, static_cast<int32_t>(chunk));
    run_.CompressedLeft -= run_.Input.FilledCount();
    run_.InputEnded = !reachesEnd && in.Position() == in.Size();
    run_.CurrentByte = run_.Input.Next();
}

int32_t TAbUnzipHelper::ReadBits(uint8_t count) {
    int32_t result = 0;
    int shift = 0;
    for (;;) {
        if (run_.ByteBitsLeft == 0) {
            NextByte();
            run_.ByteBitsLeft = 8;
        }
        if (count < run_.ByteBitsLeft) {
            result |= (run_.CurrentByte & ((1 << count) - 1)) << shift;
            run_.CurrentByte = static_cast<uint8_t>(run_.CurrentByte >> count);
            run_.ByteBitsLeft = static_cast<uint8_t>(run_.ByteBitsLeft - count);
            return result;
        }
        if (count == run_.ByteBitsLeft) {
            result |= run_.CurrentByte << shift;
            run_.CurrentByte = 0;
            run_.ByteBitsLeft = 0;
            return result;
        }
        // Take what is left of this byte as the low bits and continue with the next.
        result |= run_.CurrentByte << shift;
        shift += run_.ByteBitsLeft;
        count = static_cast<uint8_t>(count - run_.ByteBitsLeft);
        NextByte();
        run_.ByteBitsLeft = 8;
    }
}

// A caller that does not know the size gives a negative one: the output may then reach
// what a 32-bit size holds.
int64_t TAbUnzipHelper::OutputLimit() const {
    return settings_.UncompressedSize >= 0
               ? settings_.UncompressedSize
               : int64_t{static_cast<uint32_t>(settings_.UncompressedSize)};
}

void TAbUnzipHelper::CheckDeclaredSize(int32_t count) const {
    // The declared size bounds the output: a longer stream stops here, before its first
    // byte too many reaches the destination.
    if (run_.BytesWritten + count > OutputLimit()) throw EAbZipSizeMismatch();
}

void TAbUnzipHelper::WriteOut(const uint8_t* data, int32_t count) {
    // A short write means lost output: never let it pass.
    if (count > 0 && run_.OutSink->Write(data, count) != count)
        throw EWriteError(run_.OutSink->WriteErrorNumber());
}

void TAbUnzipHelper::WriteToSink(const uint8_t* data, int32_t count) {
    CheckDeclaredSize(count);
    WriteOut(data, count);
}

void TAbUnzipHelper::FlushOutput() {
    if (run_.OutCount > 0) {
        WriteToSink(run_.OutBuffer.get(), run_.OutCount);
        run_.BytesWritten += run_.OutCount;
        Crc32Update(run_.RunningCrc, run_.OutBuffer.get(), static_cast<uint32_t>(run_.OutCount));
        run_.OutCount = 0;
    }
    ReportProgress();
}

void TAbUnzipHelper::FlushFrom(const uint8_t* data, int32_t count) {
    if (count > 0) {
        WriteToSink(data, count);
        run_.BytesWritten += count;
        Crc32Update(run_.RunningCrc, data, static_cast<uint32_t>(count));
    }
    ReportProgress();
}

void TAbUnzipHelper::ReportProgress() {
    bool abort = false;
    uint8_t percent = PercentDone(run_.BytesWritten, settings_.UncompressedSize);
    if (percent != run_.LastProgress) DoProgress(percent, abort);
    if (abort) throw EAbUserAbort();
}

void TAbUnzipHelper::CopyStored() {
    if (run_.Decryptor)
        CopyStoredInPieces();
    else
        CopyStoredInBlocks();
}

void TAbUnzipHelper::CopyStoredInPieces() {
    do {
        CrossDiskIfUsedUp();
        TStream& in = *InStreamRef;
        int64_t chunk = std::min<int64_t>(run_.CompressedLeft, kUnzipInBufferSize);
        chunk = std::min<int64_t>(chunk, in.Size() - in.Position());
        run_.Input.Clear();
        if (chunk > 0) {
            ReadInput(in, static_cast<int32_t>(chunk));
            Crc32Update(run_.RunningCrc, run_.Input.Filled(),
                        static_cast<uint32_t>(run_.Input.FilledCount()));
        } else if (run_.CompressedLeft > 0) {
            throw EAbReadError();
        }
        const int32_t count = run_.Input.FilledCount();
        run_.Input.Exhaust();
        WriteToSink(run_.Input.Filled(), count);
        run_.BytesWritten += count;
        run_.CompressedLeft -= count;
        bool abort = false;
        DoProgress(PercentDone(run_.BytesWritten, settings_.UncompressedSize), abort);
        if (abort) throw EAbUserAbort();
    } while (run_.CompressedLeft > 0);
    run_.OutCount = 0;
}

// Large blocks straight from the archive to the destination. Progress, the size check
// and abort still happen at the input buffer's steps (kUnzipInBufferSize), as in the
// piecewise copy, and the bytes written before each of them are the same: writes between
// two reported steps are merged (all of a block's, for a sink unseen until done). A sink
// that is seen meanwhile gets at most kUnzipOutBufferSize bytes a write, as from the
// output buffer: a tester's ring holds no more.
void TAbUnzipHelper::CopyStoredInBlocks() {
    const auto blockSize = static_cast<size_t>(
        std::clamp<int64_t>(run_.CompressedLeft, 1, static_cast<int64_t>(TTransferBuffer::kSize)));
    TTransferBuffer transfer;
    uint8_t* const block = transfer.Data();
    // A sink nobody reads before it is done takes each block whole.
    const bool wholeBlocks = run_.OutSink->UnseenUntilDone();
    do {
        CrossDiskIfUsedUp();
        TStream& in = *InStreamRef;
        int64_t want = std::min<int64_t>(run_.CompressedLeft, static_cast<int64_t>(blockSize));
        want = std::min<int64_t>(want, in.Size() - in.Position());
        int32_t got = 0;
        if (want > 0) {
            got = in.Read(block, static_cast<int32_t>(want));
            if (got <= 0) throw EAbReadError();
            Crc32Update(run_.RunningCrc, block, static_cast<uint32_t>(got));
        } else if (run_.CompressedLeft > 0) {
            throw EAbReadError();
        }
        int32_t written = 0;
        int32_t step = 0;
        do {
            const int32_t count = std::min(got - step, kUnzipInBufferSize);
            if (run_.BytesWritten + count > OutputLimit()) {
                WriteOut(block + written, step - written);
                CheckDeclaredSize(count);
            }
            step += count;
            run_.BytesWritten += count;
            run_.CompressedLeft -= count;
            const uint8_t percent = PercentDone(run_.BytesWritten, settings_.UncompressedSize);
            if (!wholeBlocks && ((settings_.ProgressHandler && percent != run_.LastProgress) ||
                                 step - written >= kUnzipOutBufferSize)) {
                WriteOut(block + written, step - written);
                written = step;
            }
            bool abort = false;
            DoProgress(percent, abort);
            if (abort) throw EAbUserAbort();
        } while (step < got);
        WriteOut(block + written, got - written);
    } while (run_.CompressedLeft > 0);
    run_.OutCount = 0;
}

void TAbUnzipHelper::DoProgress(uint8_t progress, bool& abort) {
    if (settings_.ProgressHandler && progress != run_.LastProgress) {
        run_.LastProgress = progress;
        settings_.ProgressHandler(progress, abort);
    }
}

void TAbUnzipHelper::DoRequestDisk(uint8_t diskNumber, bool& abort) {
    if (settings_.DiskRequestHandler) {
        settings_.DiskRequestHandler(this, diskNumber, abort);
        return;
    }
    char text[255], caption[80];
    EngineMessages().LoadTextZ(MessageId::InsertDiskNumber, text, sizeof text);
    EngineMessages().LoadTextZ(MessageId::InsertFloppy, caption, sizeof caption);
    std::string message = FormatText(text, {int64_t{diskNumber}}).substr(0, 255);
    UserPrompt().Ask(caption, message, TUserPrompt::bsOk);
}
