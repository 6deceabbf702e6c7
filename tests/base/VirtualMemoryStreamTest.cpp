/*
 * Drives a paged stream that keeps up to 25 pages in memory and moves the rest to a swap file. A
 * probe subclass reads the page list, use stamps and dirty flags directly, while content is
 * checked through ordinary Seek, Read and Write calls against seeded patterns or a plain memory
 * stream. Tests that may swap give the stream a temporary folder before their first write, so the
 * folder listing and the process's open descriptors show what became of the swap file. The last
 * test installs a file system that refuses to make that file.
 */
#include "base/VirtualMemoryStream.h"
#include "base/Exceptions.h"
#include "platform/FileSystem.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// The open descriptor of the (unnamed) swap file made in folder, or -1.
int SwapDescriptor(const fs::path& folder) {
    // Appending an empty component ends the prefix in a separator, so folder /tmp/a does not match
    // a file below /tmp/ab.
    const std::string prefix = (folder / "").string();
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        std::string target = fs::read_symlink(e.path(), error).string();
        // Linux adds " (deleted)" to the link target of a descriptor whose file has lost its name,
        // which tells the swap file from a named file in the same folder.
        if (!error && target.rfind(prefix, 0) == 0 && target.find(" (deleted)") != std::string::npos)
            return std::stoi(e.path().filename().string());
    }
    return -1;
}

constexpr int32_t kPage = TAbVirtualMemoryStream::kPageSize;

// Opens the stream's page bookkeeping to the tests.
class TProbeStream : public TAbVirtualMemoryStream {
  public:
    std::vector<int64_t> PagesInMemory() const {
        std::vector<int64_t> offsets;
        for (const auto& page : Pages) offsets.push_back(page->StreamOffset);
        return offsets;
    }
    // Walks the list instead of calling GetPage, so asking neither loads the page nor changes its
    // stamp.
    bool InMemory(int64_t offset) const {
        for (const auto& page : Pages)
            if (page->StreamOffset == offset) return true;
        return false;
    }
    // False means either a clean page or one that is not in memory, so only a true result says
    // something by itself.
    bool IsDirty(int64_t offset) const {
        for (const auto& page : Pages)
            if (page->StreamOffset == offset) return page->Dirty != 0;
        return false;
    }
    int32_t StampOf(int64_t offset) const {
        for (const auto& page : Pages)
            if (page->StreamOffset == offset) return page->LastUse;
        return -1;
    }
    // Sets the last stamp given out: the next page used gets value + 1.
    void SetUseCounter(int32_t value) { UseCounter = value; }
    int32_t Counter() const { return UseCounter; }
    int32_t Limit() const { return PageLimit; }
    // Brings the page at offset in and stamps it, as any read or write of it would.
    void Touch(int64_t offset) { GetPage(offset); }
};

// The same seed gives the same bytes on every run, so tests can compare content without storing it
// and a failure can be repeated.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Leaves the position at the end. On a stream larger than the page limit it also brings swapped
// pages back in and pushes others out, so check which pages are in memory before calling it.
std::vector<uint8_t> ReadAll(TStream& stream) {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
    stream.Seek(0, soBeginning);
    EXPECT_EQ(stream.Read(bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
    return bytes;
}

// Sees names only: a file that is open but already unlinked does not appear, which is why
// SwapDescriptor exists.
std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

std::string EngineFolder(const TempDir& dir) {
    return TFileSystem::FromHostPath(dir.str());
}

// Writes one byte into each of the pages at the given page numbers.
void TouchPagesByWriting(TStream& stream, int first, int last) {
    // Both ends are included, so 0 to 24 writes 25 pages, exactly the limit.
    for (int page = first; page <= last; ++page) {
        stream.Seek(int64_t{page} * kPage, soBeginning);
        uint8_t b = static_cast<uint8_t>(page);
        stream.Write(&b, 1);
    }
}

} // namespace

TEST(VirtualMemoryStream, NewStreamIsEmptyAndReadsNothing) {
    TProbeStream stream;
    uint8_t buffer[16];
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Read(buffer, 16), 0);
    EXPECT_EQ(stream.Seek(100, soBeginning), 100);
    EXPECT_EQ(stream.Read(buffer, 16), 0);
    // Page 0 is in memory even while the size is 0, and reading beyond the end has brought in no
    // other page.
    EXPECT_EQ(stream.PagesInMemory(), std::vector<int64_t>{0});
    EXPECT_EQ(stream.Limit(), 25);
}

TEST(VirtualMemoryStream, HolesReadAsZeros) {
    TProbeStream stream;
    std::vector<uint8_t> ten = Pattern(10, 1);
    // With 4096-byte pages, offset 5000 lies 904 bytes into the second page, so the hole covers
    // the whole first page and part of the second.
    stream.Seek(5000, soBeginning);
    EXPECT_EQ(stream.Write(ten.data(), 10), 10);
    EXPECT_EQ(stream.Size(), 5010);
    std::vector<uint8_t> all = ReadAll(stream);
    EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + 5000), std::vector<uint8_t>(5000, 0));
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + 5000, all.end()), ten);
}

TEST(VirtualMemoryStream, WriteAcrossAPageBoundaryDirtiesBothPages) {
    TProbeStream stream;
    std::vector<uint8_t> bytes = Pattern(10, 2);
    // Four of the ten bytes land at the end of page 0 and six at the start of the next page.
    stream.Seek(kPage - 4, soBeginning);
    stream.Write(bytes.data(), 10);
    EXPECT_TRUE(stream.IsDirty(0));
    EXPECT_TRUE(stream.IsDirty(kPage));
    std::vector<uint8_t> back(10);
    stream.Seek(kPage - 4, soBeginning);
    EXPECT_EQ(stream.Read(back.data(), 10), 10);
    EXPECT_EQ(back, bytes);
}

TEST(VirtualMemoryStream, TwoHundredKilobytesUseOneSwapFileThatIsDeletedAfterwards) {
    TempDir swap;
    std::vector<uint8_t> data = Pattern(200 * 1024, 3);
    {
        TProbeStream stream;
        stream.SetSwapFolder(EngineFolder(swap));
        // Chunks of 1000 bytes do not line up with the pages, so some writes straddle two of them.
        // The 204800 bytes take 204 full chunks and a last one of 800.
        for (size_t done = 0; done < data.size(); done += 1000) {
            int32_t n = static_cast<int32_t>(std::min<size_t>(1000, data.size() - done));
            ASSERT_EQ(stream.Write(data.data() + done, n), n);
        }
        // The data fills 50 pages, so half of them must be in the swap file by now.
        EXPECT_EQ(stream.PagesInMemory().size(), 25u);
        // The swap file lost its name as soon as it was opened: a killed process leaves
        // nothing behind.
        EXPECT_TRUE(FilesIn(swap.path()).empty());
        int fd = SwapDescriptor(swap.path());
        ASSERT_GE(fd, 0);
        // Other users of the machine could not read the swap file, had it a name.
        struct stat st;
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
        EXPECT_EQ(st.st_nlink, 0u);

        EXPECT_EQ(ReadAll(stream), data);
    }
    EXPECT_TRUE(FilesIn(swap.path()).empty());
}

TEST(VirtualMemoryStream, NoSwapFileWhileEverythingFitsInMemory) {
    TempDir swap;
    TProbeStream stream;
    stream.SetSwapFolder(EngineFolder(swap));
    // Exactly the page limit: the boundary case in which nothing has to be evicted yet.
    std::vector<uint8_t> data = Pattern(25 * kPage, 4);
    stream.Write(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(ReadAll(stream), data);
    EXPECT_TRUE(FilesIn(swap.path()).empty());
    EXPECT_EQ(stream.SwapPath(), "");
}

TEST(VirtualMemoryStream, LeastRecentlyUsedPageIsEvictedFirst) {
    TempDir swap;
    TProbeStream stream;
    stream.SetSwapFolder(EngineFolder(swap));
    TouchPagesByWriting(stream, 0, 24);
    // Page 0 was used long ago; reading it again makes page 1 the oldest.
    uint8_t b;
    stream.Seek(0, soBeginning);
    stream.Read(&b, 1);
    // All 25 places are taken, so page 25 can only come in by pushing out the page with the lowest
    // stamp, now page 1.
    TouchPagesByWriting(stream, 25, 25);
    EXPECT_TRUE(stream.InMemory(0));
    EXPECT_FALSE(stream.InMemory(kPage));
    TouchPagesByWriting(stream, 26, 26);
    EXPECT_FALSE(stream.InMemory(2 * kPage));
    // The evicted pages come back from the swap file with their content.
    stream.Seek(kPage, soBeginning);
    stream.Read(&b, 1);
    // The variable still held 0 from page 0, so a 1 here proves that the read delivered page 1's
    // own byte.
    EXPECT_EQ(b, 1);
}

TEST(VirtualMemoryStream, UseCounterWrapResetsEveryStamp) {
    TempDir swap;
    TProbeStream stream;
    stream.SetSwapFolder(EngineFolder(swap));
    TouchPagesByWriting(stream, 0, 24);
    // Page 3 then gets INT32_MAX - 1 and page 7 gets INT32_MAX, which leaves no higher stamp for
    // the next use.
    stream.SetUseCounter(INT32_MAX - 2);
    stream.Touch(3 * kPage);
    stream.Touch(7 * kPage);
    EXPECT_EQ(stream.StampOf(7 * kPage), INT32_MAX);
    stream.Touch(5 * kPage); // the counter wraps here
    // On the wrap the stamps drop to 0 and counting starts again, so the page that caused it gets
    // 1 and ranks as newer than the others.
    EXPECT_EQ(stream.Counter(), 1);
    EXPECT_EQ(stream.StampOf(5 * kPage), 1);
    EXPECT_EQ(stream.StampOf(7 * kPage), 0);
    EXPECT_EQ(stream.StampOf(3 * kPage), 0);

    // The 24 pages stamped 0 go first, in list order; page 5 outlives pages 3 and 7
    // although those were used later before the wrap.
    stream.Touch(25 * kPage);
    EXPECT_FALSE(stream.InMemory(0));
    EXPECT_TRUE(stream.InMemory(kPage));
    // These 23 pages and page 25 push out the 24 pages stamped 0. They carry stamps 2 to 25
    // themselves, so page 5 with stamp 1 is the next to go.
    for (int page = 26; page <= 48; ++page) stream.Touch(int64_t{page} * kPage);
    EXPECT_TRUE(stream.InMemory(5 * kPage));
    EXPECT_FALSE(stream.InMemory(3 * kPage));
    EXPECT_FALSE(stream.InMemory(7 * kPage));
    stream.Touch(49 * kPage);
    EXPECT_FALSE(stream.InMemory(5 * kPage));
}

TEST(VirtualMemoryStream, SeekOrigins) {
    TProbeStream stream;
    std::vector<uint8_t> data = Pattern(100, 5);
    stream.Write(data.data(), 100);
    EXPECT_EQ(stream.Seek(10, soBeginning), 10);
    EXPECT_EQ(stream.Seek(5, soCurrent), 15);
    EXPECT_EQ(stream.Seek(-20, soEnd), 80);
    try {
        stream.Seek(0, 3);
        FAIL() << "origin 3 accepted";
    } catch (const EAbVMSInvalidOrigin& e) {
        EXPECT_EQ(e.ErrorCode, 201);
        EXPECT_STREQ(e.what(), "VMS: invalid origin 3, should be 0, 1, 2");
    }
    // The rejected seek must not move the position from the 80 reached before it.
    EXPECT_EQ(stream.Position(), 80);
}

TEST(VirtualMemoryStream, ShrinkingThenGrowingReadsZerosNotOldContent) {
    TempDir swap;
    TProbeStream stream;
    stream.SetSwapFolder(EngineFolder(swap));
    std::vector<uint8_t> data = Pattern(60 * kPage, 6);
    stream.Write(data.data(), static_cast<int32_t>(data.size()));
    // The cut falls inside page 1: its first 100 bytes stay valid, while the remainder of that
    // page and the later pages, some already in the swap file, hold old data that must not
    // reappear.
    stream.SetSize(kPage + 100);
    EXPECT_EQ(stream.Size(), kPage + 100);
    EXPECT_EQ(stream.Position(), kPage + 100);

    // Grow again far beyond; push the pages near the end out to the swap file.
    stream.Seek(59 * kPage, soBeginning);
    uint8_t one = 1;
    stream.Write(&one, 1);
    // These 31 pages exceed the limit, so the page just written and the earlier ones have to go
    // through the swap file and come back from it.
    TouchPagesByWriting(stream, 70, 100);

    std::vector<uint8_t> all = ReadAll(stream);
    EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + kPage + 100),
              std::vector<uint8_t>(data.begin(), data.begin() + kPage + 100));
    for (int64_t i = kPage + 100; i < 59 * kPage; ++i)
        ASSERT_EQ(all[static_cast<size_t>(i)], 0) << "offset " << i;
    EXPECT_EQ(all[59 * kPage], 1);
}

// Random reads and writes agree with a plain memory stream.
TEST(VirtualMemoryStream, AgreesWithAMemoryStreamUnderRandomAccess) {
    TempDir swap;
    TProbeStream stream;
    stream.SetSwapFolder(EngineFolder(swap));
    TMemoryStream reference;
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
        // Positions span 90 pages against 25 in memory, and a count can reach almost three pages,
        // so steps mix swapping, holes, boundary crossings and reads past the end. The fixed seed
        // makes a reported step number reproducible.
        int64_t position = random() % (90 * kPage);
        int32_t count = static_cast<int32_t>(random() % (3 * kPage));
        if (random() % 2) {
            std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(count), step);
            if (position > reference.Size()) {
                // The memory stream does not zero-fill holes on its own.
                reference.SetSize(position);
            }
            stream.Seek(position, soBeginning);
            reference.Seek(position, soBeginning);
            ASSERT_EQ(stream.Write(bytes.data(), count), count);
            reference.Write(bytes.data(), count);
        } else {
            // Both buffers start as zeros, so after a short read the parts left unfilled are equal
            // too and the vectors can be compared whole.
            std::vector<uint8_t> a(static_cast<size_t>(count)), b(static_cast<size_t>(count));
            stream.Seek(position, soBeginning);
            reference.Seek(position, soBeginning);
            int32_t na = stream.Read(a.data(), count);
            int32_t nb = reference.Read(b.data(), count);
            ASSERT_EQ(na, nb) << "step " << step;
            ASSERT_EQ(a, b) << "step " << step;
        }
        ASSERT_EQ(stream.Size(), reference.Size());
    }
}

TEST(VirtualMemoryStream, ShortSwapFileReadReachesTheCaller) {
    TempDir swap;
    TProbeStream stream;
    stream.SetSwapFolder(EngineFolder(swap));
    // Writes 50 pages: 0 to 24 end up in the swap file, 25 to 49 stay in memory as dirty pages.
    TouchPagesByWriting(stream, 0, 49);
    // Reading pages 0 to 24 back leaves only clean pages in memory, so that the next
    // page brought in saves nothing that would grow the swap file again.
    uint8_t b;
    for (int page = 0; page <= 24; ++page) {
        stream.Seek(int64_t{page} * kPage, soBeginning);
        stream.Read(&b, 1);
    }
    ASSERT_FALSE(stream.InMemory(25 * kPage));
    // The file has no name to open it by, so it is emptied through the stream's own descriptor. If
    // none is found, ftruncate fails on -1 and the test stops here.
    ASSERT_EQ(::ftruncate(SwapDescriptor(swap.path()), 0), 0);
    stream.Seek(25 * kPage, soBeginning);
    try {
        stream.Read(&b, 1);
        FAIL() << "short swap read passed";
    } catch (const EAbVMSReadFail& e) {
        EXPECT_EQ(e.ErrorCode, 204);
        EXPECT_EQ(std::string(e.what()), "VMS: Failed to read 4096 bytes from swap file " +
                                             FileSystem().HostPath(stream.SwapPath()));
    }
}

namespace {

// A file system on which no swap file can be made.
class TNoSwapFileSystem : public TFileSystem {
  public:
    std::unique_ptr<TStream> CreateUnlinkedFile(const std::string&, std::string&) override {
        throw EFOpenError("refused");
    }
};

// Ties the replacement to a scope, so that leaving the test early, by a failed assertion or an
// exception, does not leave the refusing file system in place for later tests.
struct TFileSystemGuard {
    explicit TFileSystemGuard(std::shared_ptr<TFileSystem> fake) { SetFileSystem(fake); }
    ~TFileSystemGuard() { SetFileSystem(nullptr); }
};

} // namespace

TEST(VirtualMemoryStream, SwapFileThatCannotBeOpenedFailsTheWriteAndIsRemoved) {
    TempDir swap;
    TFileSystemGuard guard(std::make_shared<TNoSwapFileSystem>());
    {
        TProbeStream stream;
        stream.SetSwapFolder(EngineFolder(swap));
        // Five pages more than fit in memory, so the write cannot finish without asking for a swap
        // file.
        std::vector<uint8_t> data = Pattern(30 * kPage, 8);
        try {
            stream.Write(data.data(), static_cast<int32_t>(data.size()));
            FAIL() << "write passed without a swap file";
        } catch (const EAbVMSErrorOpenSwap& e) {
            EXPECT_EQ(e.ErrorCode, 202);
            // Only the start of the message is compared, up to the folder, because the file's own
            // name is not known to the test.
            EXPECT_NE(std::string(e.what()).find("VMS: Cannot open swap file " + swap.str()),
                      std::string::npos);
        }
        EXPECT_TRUE(FilesIn(swap.path()).empty());
    }
    EXPECT_TRUE(FilesIn(swap.path()).empty());
}
