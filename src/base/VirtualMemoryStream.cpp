/*
 * Cuts reads and writes at page borders and asks PageFor for each piece's page, which comes from
 * CachedPage or from GetPage; that searches the sorted list and, on a miss, adds a page or
 * recycles the one with the oldest stamp. Dirty pages go through SavePage before they are given up
 * for space, and LoadPage brings them back. SwapExtent marks how far the swap file holds saved
 * pages; whatever lies beyond it and is not in memory counts as zeros. SetSize keeps to that rule
 * when the stream shrinks, so later growth needs no page work.
 */
#include "base/VirtualMemoryStream.h"

#include "base/Exceptions.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <climits>
#include <cstring>

TAbVirtualMemoryStream::TAbVirtualMemoryStream() {
    // make_unique value-initialises the page, so its Data is zeros; it stands for offset 0 without
    // passing through LoadPage.
    auto first = std::make_unique<TPage>();
    first->LastUse = NextUse();
    CachedPage = first.get();
    Pages.push_back(std::move(first));
    SetMemoryLimit(102400);
}

TAbVirtualMemoryStream::~TAbVirtualMemoryStream() {
    CloseSwapFile();
}

// Stamps have to keep rising for the eviction order to hold. At INT32_MAX the listed pages drop to
// 0 and the count restarts at 1, so their earlier order is lost but the next stamp is still the
// newest.
int32_t TAbVirtualMemoryStream::NextUse() {
    if (UseCounter == INT32_MAX) {
        for (auto& page : Pages) page->LastUse = 0;
        UseCounter = 0;
    }
    return ++UseCounter;
}

void TAbVirtualMemoryStream::SetMemoryLimit(int32_t bytes) {
    // Rounded up in 64 bits, so a limit near INT32_MAX cannot overflow: 5000 bytes give 2 pages
    // and a MemoryLimit of 8192, the constructor's 102400 give 25.
    int32_t pages = static_cast<int32_t>((static_cast<int64_t>(bytes) + kPageSize - 1) / kPageSize);
    // At least one page, so that a page can always be provided.
    pages = std::clamp(pages, 1, kMaxPages);
    PageLimit = pages;
    while (static_cast<int32_t>(Pages.size()) > pages) EvictAt(EvictionCandidate());
    MemoryLimit = pages * kPageSize;
}

// Needs a non-empty list. The strict comparison leaves a tie with the lower offset: stamps 5, 3, 3
// give index 1.
size_t TAbVirtualMemoryStream::EvictionCandidate() const {
    size_t end = std::min(Pages.size(), static_cast<size_t>(PageLimit));
    size_t best = 0;
    for (size_t i = 1; i < end; ++i)
        if (Pages[i]->LastUse < Pages[best]->LastUse) best = i;
    return best;
}

void TAbVirtualMemoryStream::EvictAt(size_t index) {
    if (Pages[index]->Dirty) SavePage(*Pages[index]);
    if (CachedPage == Pages[index].get()) CachedPage = nullptr;
    Pages.erase(Pages.begin() + static_cast<std::ptrdiff_t>(index));
}

TAbVirtualMemoryStream::TPage* TAbVirtualMemoryStream::GetPage(int64_t offset) {
    auto found =
        std::lower_bound(Pages.begin(), Pages.end(), offset,
                         [](const auto& page, int64_t o) { return page->StreamOffset < o; });
    size_t index = static_cast<size_t>(found - Pages.begin());
    if (found != Pages.end() && (*found)->StreamOffset == offset) {
        (*found)->LastUse = NextUse();
        CachedPage = found->get();
        return CachedPage;
    }

    std::unique_ptr<TPage> block;
    if (static_cast<int32_t>(Pages.size()) < PageLimit) {
        block = std::make_unique<TPage>();
    } else {
        size_t victim = EvictionCandidate();
        // Saved before it leaves the list: a failed save leaves the stream as it was.
        if (Pages[victim]->Dirty) SavePage(*Pages[victim]);
        block = std::move(Pages[victim]);
        Pages.erase(Pages.begin() + static_cast<std::ptrdiff_t>(victim));
        if (CachedPage == block.get()) CachedPage = nullptr;
        // With pages 0, 4096 and 12288 and a limit of 3, offset 8192 belongs at index 2; recycling
        // page 0 shifts the rest down, so the new page goes in at 1 and the list stays sorted.
        if (victim < index) --index;
    }
    block->StreamOffset = offset;
    block->LastUse = NextUse();
    block->Dirty = 0;
    LoadPage(*block); // a failure frees the block with it
    CachedPage = block.get();
    Pages.insert(Pages.begin() + static_cast<std::ptrdiff_t>(index), std::move(block));
    return CachedPage;
}

void TAbVirtualMemoryStream::LoadPage(TPage& page) {
    if (!SwapFile || page.StreamOffset >= SwapExtent) {
        std::memset(page.Data, 0, sizeof page.Data);
        return;
    }
    if (SwapFile->Seek(page.StreamOffset, soBeginning) != page.StreamOffset)
        throw EAbVMSSeekFail(FileSystem().DisplayPath(SwapPath_));
    // SavePage writes whole pages and SetSize cuts at page borders, so a short read is an error
    // and not the end of the data.
    if (SwapFile->Read(page.Data, kPageSize) != kPageSize)
        throw EAbVMSReadFail(kPageSize, FileSystem().DisplayPath(SwapPath_));
}

void TAbVirtualMemoryStream::SavePage(const TPage& page) {
    if (!SwapFile) OpenSwapFile();
    if (SwapFile->Seek(page.StreamOffset, soBeginning) != page.StreamOffset)
        throw EAbVMSSeekFail(FileSystem().DisplayPath(SwapPath_));
    if (SwapFile->Write(page.Data, kPageSize) != kPageSize)
        throw EAbVMSWriteFail(kPageSize, FileSystem().DisplayPath(SwapPath_));
    // Raised only after a full write, so a failed save does not make LoadPage read that part of
    // the file.
    SwapExtent = std::max(SwapExtent, page.StreamOffset + kPageSize);
}

void TAbVirtualMemoryStream::OpenSwapFile() {
    const std::string prefix = MakeTempFileName(SwapFolder_, false);
    try {
        SwapFile = FileSystem().CreateUnlinkedFile(DirectoryPart(prefix) + "VMS", SwapPath_);
    } catch (const std::exception&) {
        SwapFile.reset();
        throw EAbVMSErrorOpenSwap(
            FileSystem().DisplayPath(SwapPath_.empty() ? DirectoryPart(prefix) : SwapPath_));
    }
    SwapExtent = 0;
}

// The name was removed when the file was opened; it may belong to another file by now.
void TAbVirtualMemoryStream::CloseSwapFile() {
    SwapFile.reset();
    SwapPath_.clear();
}

TAbVirtualMemoryStream::TPage* TAbVirtualMemoryStream::PageFor(int64_t offset) {
    // A hit needs no new stamp: CachedPage was the last page stamped and so already has the
    // highest one.
    if (CachedPage && CachedPage->StreamOffset == offset) return CachedPage;
    return GetPage(offset);
}

int32_t TAbVirtualMemoryStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || Position_ < 0 || Position_ >= Size_) return 0;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, Size_ - Position_));
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t position = Position_;
    // From position 4000, 200 bytes take 96 from page 0 and 104 from page 4096. Position_ moves
    // only after the loop, so a failing page load leaves it where it was.
    for (int32_t left = n; left > 0;) {
        int64_t inPage = position % kPageSize;
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(left, kPageSize - inPage));
        TPage* page = PageFor(position - inPage);
        std::memcpy(out, page->Data + inPage, static_cast<size_t>(piece));
        out += piece;
        position += piece;
        left -= piece;
    }
    Position_ += n;
    return n;
}

int32_t TAbVirtualMemoryStream::Write(const void* buffer, int32_t count) {
    // Nothing can be stored before the stream's start; the short count reports it.
    if (count <= 0 || Position_ < 0) return 0;
    auto* in = static_cast<const uint8_t*>(buffer);
    int64_t position = Position_;
    for (int32_t left = count; left > 0;) {
        int64_t inPage = position % kPageSize;
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(left, kPageSize - inPage));
        TPage* page = PageFor(position - inPage);
        std::memcpy(page->Data + inPage, in, static_cast<size_t>(piece));
        // Set before the next PageFor, which may recycle this page and saves it only if it is
        // dirty.
        page->Dirty = 1;
        in += piece;
        position += piece;
        left -= piece;
    }
    Position_ += count;
    Size_ = std::max(Size_, Position_);
    return count;
}

// No range check: at a negative position Read and Write return 0; past the end Read returns 0
// while Write extends the stream from there.
int64_t TAbVirtualMemoryStream::Seek(int64_t offset, int origin) {
    switch (origin) {
    case soBeginning: Position_ = offset; break;
    case soCurrent: Position_ += offset; break;
    case soEnd: Position_ = Size_ + offset; break;
    default: throw EAbVMSInvalidOrigin(origin);
    }
    return Position_;
}

void TAbVirtualMemoryStream::SetSize(int64_t newSize) {
    newSize = std::max<int64_t>(newSize, 0);
    if (newSize < Size_) {
        std::erase_if(Pages, [&](const std::unique_ptr<TPage>& page) {
            if (page->StreamOffset < newSize) return false;
            if (CachedPage == page.get()) CachedPage = nullptr;
            return true;
        });
        int64_t rounded = (newSize + kPageSize - 1) / kPageSize * kPageSize;
        if (rounded < SwapExtent) {
            SwapExtent = rounded;
            // Cut saved pages off the file too, so that a later growth reads zeros there
            // and not the bytes of the old content.
            if (SwapFile) SwapFile->SetSize(SwapExtent);
        }
        // Likewise the bytes behind the new end inside its page.
        int64_t inPage = newSize % kPageSize;
        // For a new size of 5000, rounded is 8192, pageOffset 4096 and inPage 904, so bytes 904 to
        // 4095 of that page are cleared. A page neither in memory nor below SwapExtent already
        // counts as zeros and is not created for this.
        int64_t pageOffset = newSize - inPage;
        bool pageExists =
            (CachedPage && CachedPage->StreamOffset == pageOffset) || pageOffset < SwapExtent ||
            std::any_of(Pages.begin(), Pages.end(),
                        [&](const auto& page) { return page->StreamOffset == pageOffset; });
        if (inPage != 0 && pageExists) {
            TPage* page = PageFor(pageOffset);
            std::memset(page->Data + inPage, 0, static_cast<size_t>(kPageSize - inPage));
            page->Dirty = 1;
        }
    }
    Size_ = newSize;
    if (Position_ > newSize) Position_ = newSize;
}
