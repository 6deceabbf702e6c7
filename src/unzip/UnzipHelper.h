// The decompression engine for one zip entry: buffered, decrypted input that crosses the
// disks of a spanned set, the bit reader of the old methods, buffered output with CRC-32
// and progress, and the dispatch to the decompressors.
//
// Input comes from the caller's stream variable, starting at the entry's data; at most
// CompressedSize bytes are taken from it. Output goes to OutSink: the destination itself,
// or for methods 2 to 6 a sliding window over it.
#pragma once

#include "base/Exceptions.h"
#include "platform/Stream.h"
#include "unzip/DiskSwitcher.h"
#include "unzip/crypto/EntryDecryptor.h"
#include "unzip/InputCursor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TabSlidingWindowStream;

// (Progress 0..100, var Abort)
using TAbProgressHandler = std::function<void(uint8_t progress, bool& abort)>;
// (Sender, DiskNumber, var Abort)
using TAbRequestNthDiskEvent = std::function<void(void* sender, uint8_t diskNumber, bool& abort)>;

// An entry whose data gives more or fewer bytes than the size its header declares.
class EAbZipSizeMismatch : public EAbZipException {
  public:
    EAbZipSizeMismatch() : EAbZipException(MessageId::SizeMismatch, {}) {}
};

constexpr int32_t kUnzipOutBufferSize = 32768;

class TAbUnzipHelper;
// A decompressor: reads the entry's data through the frame's input primitives and writes
// its output through PutByte or the output buffer.
using TAbDecompressor = std::function<void(TAbUnzipHelper&)>;

class TAbUnzipHelper {
  public:
    TAbUnzipHelper(std::unique_ptr<TStream>& inStreamRef, TStream* outStream,
                   TAbEntryDecryptor* decryptor);
    virtual ~TAbUnzipHelper();
    TAbUnzipHelper(const TAbUnzipHelper&) = delete;
    TAbUnzipHelper& operator=(const TAbUnzipHelper&) = delete;

    // Decompresses the whole entry; returns the CRC-32 of the output. Output past
    // UncompressedSize is never written (EAbZipSizeMismatch); a shorter output is for the
    // caller to judge (BytesWritten).
    uint32_t Decompress();
    // The same with the given decompressor in place of the one CompressionMethod names:
    // the run state is set up, the encryption header checked, the output flushed and the
    // window written back exactly as for Decompress. CompressionMethod still chooses the
    // output (a sliding window for methods 2 to 6).
    uint32_t DecompressWith(const TAbDecompressor& decompressor);

    // The decompressor of a method; empty for a method the engine does not read.
    static TAbDecompressor DecompressorFor(uint16_t method);
    static bool ReadsMethod(uint16_t method) { return static_cast<bool>(DecompressorFor(method)); }

    // --- Primitives for the decompressors ---

    // Takes the next input byte into CurrentByte. After the entry's data is used up it
    // yields the last byte again with InputEnded set.
    void NextByte() {
        if (run_.Input.Exhausted())
            RefillInput();
        else
            run_.CurrentByte = run_.Input.Next();
    }
    void RefillInput();
    // The next count (1..13) bits, least significant first (methods 1 to 6).
    int32_t ReadBits(uint8_t count);
    void PutByte(uint8_t value) {
        run_.OutBuffer[run_.OutCount++] = value;
        if (run_.OutCount == kUnzipOutBufferSize ||
            run_.BytesWritten + run_.OutCount == settings_.UncompressedSize)
            FlushOutput();
    }
    void FlushOutput();
    // What FlushOutput does with count buffered bytes, for a decompressor that keeps its
    // output in a buffer of its own (OutCount 0): written, counted, checked, reported.
    void FlushFrom(const uint8_t* data, int32_t count);

    // For decoders that take input in runs and write output in blocks (the library
    // adapters). TakeInput makes unread input available, refilling when the last fill is
    // used up; false when the entry's data is used up. InputLeft: more input is to come.
    bool TakeInput();
    bool InputLeft() const { return !run_.Input.Exhausted() || run_.CompressedLeft > 0; }
    // Room for the next output in the output buffer: at least one byte, and never past
    // the declared size while it is still ahead. OutputProduced counts what was written
    // there, flushing where PutByte would.
    uint8_t* OutputRoom(int32_t& room);
    void OutputProduced(int32_t count);

    virtual void DoProgress(uint8_t progress, bool& abort);
    virtual void DoRequestDisk(uint8_t diskNumber, bool& abort);

    // --- The caller's configuration, set before Decompress ---
    // The declared size; a negative one is unknown (the output may then reach what a
    // 32-bit size holds).
    int64_t UncompressedSize() const { return settings_.UncompressedSize; }
    void SetUncompressedSize(int64_t size) { settings_.UncompressedSize = size; }
    // What is taken from the input stream at most; its size from the current position
    // until set.
    int64_t CompressedSize() const { return settings_.CompressedSize; }
    void SetCompressedSize(int64_t size) { settings_.CompressedSize = size; }
    uint16_t CompressionMethod() const { return settings_.CompressionMethod; }
    void SetCompressionMethod(uint16_t method) { settings_.CompressionMethod = method; }
    // Method 6's dictionary (1: 4 KB, 2: 8 KB) and number of trees (2 or 3).
    uint8_t ImplodeWindowCode() const { return settings_.ImplodeWindowCode; }
    void SetImplodeWindowCode(uint8_t code) { settings_.ImplodeWindowCode = code; }
    uint8_t ImplodeTreeCount() const { return settings_.ImplodeTreeCount; }
    void SetImplodeTreeCount(uint8_t count) { settings_.ImplodeTreeCount = count; }
    void SetProgressHandler(TAbProgressHandler handler) {
        settings_.ProgressHandler = std::move(handler);
    }
    void SetDiskRequestHandler(TAbRequestNthDiskEvent handler) {
        settings_.DiskRequestHandler = std::move(handler);
    }
    // A spanned set: input that runs out at the end of a disk goes on on the next one,
    // which owner switches to; the disk the input starts on, and after a run the one it
    // ended on.
    void SetSpanning(TAbDiskSwitcher* owner, uint16_t currentDisk) {
        settings_.IsSpanned = true;
        settings_.OwnerArchive = owner;
        settings_.CurrentDiskNo = currentDisk;
    }
    uint16_t CurrentDiskNo() const { return settings_.CurrentDiskNo; }

    // --- What a run leaves to be read ---
    int64_t BytesWritten() const { return run_.BytesWritten; }
    int32_t OutCount() const { return run_.OutCount; }
    bool InputEnded() const { return run_.InputEnded; }
    uint8_t CurrentByte() const { return run_.CurrentByte; }
    // Bits of CurrentByte still unread, and the place of the next input byte in the
    // current fill: where the bit reader stands.
    uint8_t ByteBitsLeft() const { return run_.ByteBitsLeft; }
    int32_t InputPosition() const { return run_.Input.Position(); }
    bool InputExhausted() const { return run_.Input.Exhausted(); }
    TStream* OutSink() const { return run_.OutSink; }

  private:
    // The decompressors are the frame's own operations: they work on its run state.
    friend void Inflate(TAbUnzipHelper&);
    friend void Inflate64(TAbUnzipHelper&);
    friend void Explode(TAbUnzipHelper&);
    friend void Unshrink(TAbUnzipHelper&);
    friend void Unreduce(TAbUnzipHelper&);
    friend void UnBzip2(TAbUnzipHelper&);
    friend void UnLzma(TAbUnzipHelper&);
    friend void UnZstd(TAbUnzipHelper&);
    friend void UnXz(TAbUnzipHelper&);
    friend class TAbLegacyBitReader;
    friend class TAbHistoryOutput;
    friend class TAbBackReferenceOutput;
    friend class TAbUnshrinkOutput;
    friend class TLzmaStream;

    struct TSettings {
        int64_t UncompressedSize = 0;
        int64_t CompressedSize = 0;
        uint16_t CompressionMethod = 8;
        uint8_t ImplodeWindowCode = 0;
        uint8_t ImplodeTreeCount = 0;
        TAbProgressHandler ProgressHandler;
        TAbRequestNthDiskEvent DiskRequestHandler;
        bool IsSpanned = false;
        TAbDiskSwitcher* OwnerArchive = nullptr;
        uint16_t CurrentDiskNo = 0;
    };
    struct TRunState {
        TStream* OutSink = nullptr;
        TStream* OutStream = nullptr;
        uint32_t RunningCrc = 0xFFFFFFFF;
        TAbEntryDecryptor* Decryptor = nullptr;
        uint8_t LastProgress = 0;
        std::unique_ptr<uint8_t[]> OutBuffer;
        int64_t BytesWritten = 0;
        int32_t OutCount = 0;
        TInputCursor Input;
        int64_t CompressedLeft = 0;
        bool InputEnded = false;
        uint8_t CurrentByte = 0;
        uint8_t ByteBitsLeft = 0;
    };

    // Fills Input with up to count bytes of in, decrypted; nothing to read (count 0) or a
    // read that brings nothing is EAbReadError.
    void ReadInput(TStream& in, int32_t count);
    static void Dispatch(TAbUnzipHelper& helper);
    void CopyStored();
    void CopyStoredInPieces();
    void CopyStoredInBlocks();
    int64_t OutputLimit() const;
    void CheckDeclaredSize(int32_t count) const;
    void WriteOut(const uint8_t* data, int32_t count);
    void CrossDiskIfUsedUp();
    void FinishDecryption();
    void ExplainByTrailer();
    void WriteToSink(const uint8_t* data, int32_t count);
    void ReportProgress();

    TSettings settings_;
    TRunState run_;
    std::unique_ptr<TStream>& InStreamRef;
    std::unique_ptr<TabSlidingWindowStream> window_;
};

// The decompressors, each in a file of its own under methods/.
void Inflate(TAbUnzipHelper& helper);  // method 8
void Inflate64(TAbUnzipHelper& helper); // method 9, the 64 KB variant
void Explode(TAbUnzipHelper& helper);  // method 6
void Unshrink(TAbUnzipHelper& helper); // method 1
void Unreduce(TAbUnzipHelper& helper); // methods 2 to 5
void UnBzip2(TAbUnzipHelper& helper);  // method 12
void UnLzma(TAbUnzipHelper& helper);   // method 14
void UnZstd(TAbUnzipHelper& helper);   // method 93
void UnXz(TAbUnzipHelper& helper);     // method 95
// Refuses a method the engine does not read: EAbZipUnsupportedMethod naming it.
[[noreturn]] void RefuseMethod(uint16_t method);
