// A seekable stream that keeps its content in 4096-byte pages, holds at most a fixed
// number of them in memory and moves the least recently used ones to a swap file.
// The zip writer builds a whole new archive image in one, so that rewriting a large
// archive needs neither a second full copy in memory nor a fixed temporary file.
#pragma once

#include "platform/Stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TAbVirtualMemoryStream : public TStream {
  public:
    static constexpr int32_t kPageSize = 4096;
    static constexpr int32_t kMaxPages = 256;

    TAbVirtualMemoryStream();
    // Closes the swap file, which has had no name since it was opened.
    ~TAbVirtualMemoryStream() override;
    TAbVirtualMemoryStream(const TAbVirtualMemoryStream&) = delete;
    TAbVirtualMemoryStream& operator=(const TAbVirtualMemoryStream&) = delete;

    void SetSize(int64_t newSize) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    // Raises EAbVMSInvalidOrigin for an origin other than 0, 1 or 2.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Size() override { return Size_; }

    // Folder of the swap file; takes effect when set before the first eviction.
    const std::string& SwapFolder() const { return SwapFolder_; }
    void SetSwapFolder(const std::string& folder) { SwapFolder_ = folder; }
    // The name the swap file was made with (for messages; it is removed at once), else
    // empty.
    const std::string& SwapPath() const { return SwapPath_; }

  protected:
    struct TPage {
        int64_t StreamOffset = 0;
        int32_t LastUse = 0;
        uint32_t Dirty = 0;
        uint8_t Data[kPageSize];
    };

    int32_t NextUse();
    void SetMemoryLimit(int32_t bytes);
    // The page that starts at offset (a multiple of kPageSize), loaded if need be.
    TPage* GetPage(int64_t offset);

    TPage* CachedPage = nullptr;
    int32_t UseCounter = 0;
    int32_t MemoryLimit = 0;
    int32_t PageLimit = 0;
    // Sorted by ascending StreamOffset.
    std::vector<std::unique_ptr<TPage>> Pages;

  private:
    size_t EvictionCandidate() const;
    void EvictAt(size_t index);
    void LoadPage(TPage& page);
    void SavePage(const TPage& page);
    void OpenSwapFile();
    void CloseSwapFile();
    TPage* PageFor(int64_t offset);

    int64_t Position_ = 0;
    int64_t Size_ = 0;
    std::string SwapFolder_;
    std::string SwapPath_;
    int64_t SwapExtent = 0;
    std::unique_ptr<TStream> SwapFile;
};
