// Byte streams: the abstract TStream with its file and memory streams.
#pragma once

#include "platform/Exceptions.h"

#include <cstdint>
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
class TFileStream : public TStream {
  public:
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
    int64_t Size() override;

    int Handle() const { return fd_; }
    const std::string& FileName() const { return path_; }

  protected:
    // Over a descriptor already open; the stream owns it.
    TFileStream(int descriptor, const std::string& hostPath) : fd_(descriptor), path_(hostPath) {}
    // Gives up the descriptor (the stream is unusable afterwards); returns it.
    int ReleaseHandle() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
    std::string path_;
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
