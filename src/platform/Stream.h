// Byte streams: the abstract TStream with its file and memory streams.
#pragma once

#include "platform/Exceptions.h"
#include "platform/TransferBuffer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
  public:
    virtual ~TStream() = default;

    // Copies up to count bytes; returns how many were copied.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Returns how many bytes were written.
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    virtual void SetSize(int64_t newSize);
    // Hands gathered output to the host; raises what the write itself would have raised.
    virtual void Flush() {}
    // Whether what is written stays unseen until the writer is done (a file under a
    // hidden name, thrown away unless completed): then writes may be merged at will.
    virtual bool UnseenUntilDone() const { return false; }
    // The host's reason (errno) for the last write that failed; 0 when there is none.
    virtual int WriteErrorNumber() const { return 0; }

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t position) { Seek(position, soBeginning); }
    virtual int64_t Size();

    // Whole reads and writes: a short read raises EReadError, a short write EWriteError.
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);
    // Copies count bytes from source (all of it from its start when count is 0).
    int64_t CopyFrom(TStream& source, int64_t count);
};

// File open modes, combined with a share mode as in the run-time library.
enum : uint16_t {
    fmCreate = 0xFFFF,
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareDenyNone = 0x0040,
};

// The path names a FIFO, a device or a socket: a stream over it would block or never end.
class ENotRegularFile : public EFOpenError {
  public:
    explicit ENotRegularFile(const std::string& hostPath)
        : EFOpenError("not a regular file"), HostPath(hostPath) {}
    std::string HostPath;
};

// A stream over a host file. The name is a host path.
//
// Position and size live in the object, so that asking for them costs no system call.
// Reads are served from a buffer of kFileStreamBuffer bytes; writes are gathered there and
// reach the file before any move of the position, size query, truncation, read or close
// (or Flush). A gathered write that fails raises EWriteError there, as the write itself
// would have; the destructor only tries. Large reads and writes bypass the buffer.
class TFileStream : public TStream {
  public:
    static constexpr int32_t kFileStreamBuffer = static_cast<int32_t>(TTransferBuffer::kSize);

    // fmCreate creates or truncates (EFCreateError on failure); other modes open an
    // existing file (EFOpenError on failure, ENotRegularFile for a FIFO or a device,
    // refused without waiting for a writer).
    TFileStream(const std::string& hostPath, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    void SetSize(int64_t newSize) override;
    int WriteErrorNumber() const override { return writeError_; }
    int64_t Size() override;
    void Flush() override;

    // Output still gathered is not in the file yet: Flush before using the descriptor for
    // anything that depends on the content.
    int Handle() const { return fd_; }
    // Buffered reads ask the file for at most bytes (1 to kFileStreamBuffer) at a time: for
    // a reader of small pieces here and there, which would touch and copy a whole buffer
    // for each.
    void LimitReadAhead(int32_t bytes) { readAhead_ = std::clamp(bytes, 1, kFileStreamBuffer); }
    const std::string& FileName() const { return path_; }

  protected:
    // Over a descriptor already open; the stream owns it. A negative size is looked up
    // when first needed.
    TFileStream(int descriptor, const std::string& hostPath, int64_t knownSize = -1)
        : fd_(descriptor), path_(hostPath), size_(knownSize) {}
    // Flushes, then gives up the descriptor (the stream is unusable afterwards); returns it.
    int ReleaseHandle() {
        Flush();
        return AbandonHandle();
    }
    // Gives up the descriptor and drops output not yet written: for a file thrown away.
    int AbandonHandle() noexcept;
    // Every read goes to the file: for callers that keep their own cache of it.
    void ReadUnbuffered() { readBuffered_ = false; }

  private:
    int64_t KnownSize();
    uint8_t* BufferMemory();
    // Reads straight from the file at pos_; returns what the file gave.
    int32_t ReadAt(uint8_t* target, int32_t count);
    // Writes straight to the file at offset; returns how much was written.
    int32_t WriteAt(int64_t offset, const uint8_t* source, int32_t count);
    int32_t ReadFromBuffer(uint8_t* target, int32_t count);
    void DropReadBuffer() { readCount_ = 0; }

    int fd_ = -1;
    std::string path_;
    int64_t position_ = 0;
    int64_t size_ = -1;
    TTransferBuffer buffer_;
    // The buffer holds either file bytes from bufferStart_ (readCount_ of them) or output
    // for bufferStart_ onwards (writeCount_ of them), never both.
    int64_t bufferStart_ = 0;
    int32_t readCount_ = 0;
    int32_t writeCount_ = 0;
    int32_t readAhead_ = kFileStreamBuffer;
    bool writeFailed_ = false;
    // errno of the first write the host refused.
    int writeError_ = 0;
    // Opened for reading only: writes are refused at once, not at the flush.
    bool readOnly_ = false;
    bool readBuffered_ = true;
};

// A stream held in memory.
class TMemoryStream : public TStream {
  public:
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    void SetSize(int64_t newSize) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }

    const uint8_t* Memory() const { return data_.data(); }
    std::vector<uint8_t>& Data() { return data_; }

  private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};
