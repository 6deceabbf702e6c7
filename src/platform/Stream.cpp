/*
 * Builds whole reads, whole writes and copying on the virtual Read, Write and Seek, then supplies
 * a stream over a file descriptor and one over a byte vector. The file stream reads and writes at
 * explicit offsets (pread, pwrite), so position_ alone says where it stands. Its single block
 * holds either bytes read ahead or gathered output: Read flushes before it fills the block, and
 * Write drops what was read before it gathers.
 */
#include "platform/Stream.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void TStream::SetSize(int64_t) {
    throw EStreamError("Stream does not support SetSize");
}

int64_t TStream::Size() {
    // Relies on Seek returning the new position; the old one is put back before returning.
    int64_t here = Seek(0, soCurrent);
    int64_t end = Seek(0, soEnd);
    Seek(here, soBeginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError(WriteErrorNumber());
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // The extra byte keeps the buffer non-empty when there is nothing to copy. A count of 150000
    // passes in pieces of 65536, 65536 and 18928.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 65536)) + 1);
    int64_t left = count;
    while (left > 0) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(left, 65536));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

TFileStream::TFileStream(const std::string& hostPath, uint16_t mode) : path_(hostPath) {
    // Compared whole, before the mask below: the low two bits of fmCreate are 3, which would
    // otherwise open for reading.
    if (mode == fmCreate) {
        fd_ = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0)
            throw EFCreateError("Cannot create file \"" + hostPath + "\". " + std::strerror(errno));
        size_ = 0;
        return;
    }
    int flags = O_CLOEXEC;
    // Only the low two bits choose the access, so share bits drop out: 0x0042 & 3 is 2, read and
    // write.
    switch (mode & 3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default:
        flags |= O_RDONLY;
        readOnly_ = true;
        break;
    }
    // Non-blocking, so that opening a FIFO does not wait for a writer; reads stay blocking.
    fd_ = ::open(hostPath.c_str(), flags | O_NONBLOCK);
    if (fd_ < 0)
        throw EFOpenError("Cannot open file \"" + hostPath + "\". " + std::strerror(errno));
    struct stat st {};
    // Opening a directory for reading succeeds on POSIX systems, so it has to be turned away here.
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        // Taken before close, which may change errno.
        int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd_);
        fd_ = -1;
        throw EFOpenError("Cannot open file \"" + hostPath + "\". " + std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw ENotRegularFile(hostPath);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = static_cast<int64_t>(st.st_size);
}

TFileStream::~TFileStream() {
    if (fd_ < 0) return;
    try {
        Flush();
    } catch (const EWriteError&) {
        // A destructor cannot report; callers that care flush first.
    }
    ::close(fd_);
}

int TFileStream::AbandonHandle() noexcept {
    // With both counts at zero, a later Flush has nothing to write and no read is served from the
    // released block.
    writeCount_ = 0;
    readCount_ = 0;
    buffer_.Release();
    int fd = fd_;
    fd_ = -1;
    return fd;
}

uint8_t* TFileStream::BufferMemory() {
    return buffer_.Data();
}

int64_t TFileStream::KnownSize() {
    // Negative means not looked up yet. After the first lookup Read, Write and SetSize keep the
    // value current.
    if (size_ < 0) {
        struct stat st {};
        size_ = ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    }
    return size_;
}

int32_t TFileStream::ReadAt(uint8_t* target, int32_t count) {
    // A regular file gives less than asked only at its end: no second call to hear so.
    for (;;) {
        ssize_t n = ::pread(fd_, target, static_cast<size_t>(count), static_cast<off_t>(position_));
        if (n < 0 && errno == EINTR) continue;
        // A failed read gives 0 bytes, just as the end of the file does; ReadBuffer raises
        // EReadError for either.
        return n < 0 ? 0 : static_cast<int32_t>(n);
    }
}

int32_t TFileStream::WriteAt(int64_t offset, const uint8_t* source, int32_t count) {
    int32_t done = 0;
    // pwrite may take only part of the bytes, so the rest is offered again until all are written
    // or a call gives nothing.
    while (done < count) {
        ssize_t n = ::pwrite(fd_, source + done, static_cast<size_t>(count - done),
                             static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && writeError_ == 0) writeError_ = errno;
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

void TFileStream::Flush() {
    if (writeCount_ > 0) {
        const int32_t count = writeCount_;
        // Cleared before the write, so that output which failed is not written a second time by
        // the next Flush.
        writeCount_ = 0;
        if (WriteAt(bufferStart_, buffer_.Data(), count) != count) writeFailed_ = true;
    }
    // Once output is lost, the file is not what was written: every later flush says so.
    if (writeFailed_) throw EWriteError(writeError_);
}

int32_t TFileStream::ReadFromBuffer(uint8_t* target, int32_t count) {
    // With 500 bytes held from offset 1000, position 1200 gives at most 300 bytes; positions below
    // 1000 or from 1500 on give none.
    if (readCount_ == 0 || position_ < bufferStart_ || position_ >= bufferStart_ + readCount_)
        return 0;
    const auto offset = static_cast<int32_t>(position_ - bufferStart_);
    const int32_t n = std::min(count, readCount_ - offset);
    std::memcpy(target, buffer_.Data() + offset, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || position_ < 0) return 0;
    // Gathered output must reach the file first: the read may cover it, and filling the block
    // would overwrite it.
    Flush();
    auto* target = static_cast<uint8_t*>(buffer);
    int32_t done = ReadFromBuffer(target, count);
    while (done < count) {
        const int32_t left = count - done;
        // Large requests go straight to the caller's memory.
        if (left >= kFileStreamBuffer / 4 || !readBuffered_) {
            const int32_t n = ReadAt(target + done, left);
            position_ += n;
            done += n;
            break;
        }
        bufferStart_ = position_;
        readCount_ = ReadAt(BufferMemory(), readAhead_);
        done += ReadFromBuffer(target + done, left);
        // A short fill means the end of the file. Otherwise the loop refills: with a read-ahead of
        // 4096, a request for 10000 takes three fills and uses 1808 bytes of the last.
        if (readCount_ < readAhead_) break;
    }
    // The file may have grown under us: what it gave counts.
    if (size_ >= 0 && position_ > size_) size_ = position_;
    return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    if (count <= 0 || position_ < 0 || readOnly_ || fd_ < 0) return 0;
    const auto* source = static_cast<const uint8_t*>(buffer);
    // Looked up before size_ is raised below: from -1, writing 10 bytes at the start of a
    // 5000-byte file would make the size 10.
    KnownSize();
    DropReadBuffer();
    // Gathered output always ends at position_, since moving, reading and resizing flush it first;
    // new bytes can therefore simply be appended. With 200000 gathered, 70000 more exceed the
    // block's 262144, so the block is flushed and the 70000 go straight to the file.
    if (writeCount_ > 0 && writeCount_ + count > kFileStreamBuffer) Flush();
    int32_t done;
    if (writeCount_ == 0 && count >= kFileStreamBuffer / 4) {
        done = WriteAt(position_, source, count);
    } else {
        if (writeCount_ == 0) bufferStart_ = position_;
        std::memcpy(BufferMemory() + writeCount_, source, static_cast<size_t>(count));
        writeCount_ += count;
        done = count;
    }
    position_ += done;
    size_ = std::max(size_, position_);
    return done;
}

int64_t TFileStream::Seek(int64_t offset, int origin) {
    // Asking for the position does not flush, so Position() between small writes leaves them
    // gathered.
    if (origin == soCurrent && offset == 0) return position_;
    Flush();
    int64_t base = origin == soCurrent ? position_ : origin == soEnd ? KnownSize() : 0;
    int64_t target = base + offset;
    if (target < 0) return -1;
    position_ = target;
    return position_;
}

int64_t TFileStream::Size() {
    Flush();
    return KnownSize();
}

void TFileStream::SetSize(int64_t newSize) {
    // Output flushed after the truncation could lengthen the file again, and bytes read earlier
    // may lie beyond the new end.
    Flush();
    DropReadBuffer();
    if (::ftruncate(fd_, static_cast<off_t>(newSize)) != 0)
        throw EInOutError(std::strerror(errno), errno);
    size_ = newSize;
    if (position_ > newSize) position_ = newSize;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
    int64_t size = Size();
    if (count <= 0 || position_ < 0 || position_ >= size) return 0;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size - position_));
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0 || position_ < 0) return 0;
    size_t end = static_cast<size_t>(position_) + static_cast<size_t>(count);
    // Writing past the end fills the gap with zeros: 3 bytes at position 10 of a 4-byte stream
    // make it 13 bytes long.
    if (end > data_.size()) data_.resize(end);
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, int origin) {
    // A negative position is kept, unlike in the file stream; Read and Write then return 0.
    switch (origin) {
    case soBeginning: position_ = offset; break;
    case soCurrent: position_ += offset; break;
    case soEnd: position_ = Size() + offset; break;
    default: break;
    }
    return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
    data_.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
    if (position_ > newSize) position_ = newSize;
}
