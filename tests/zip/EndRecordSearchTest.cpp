// The end-record search reads many windows at a time; it must answer exactly as the walk
// of one 28/32-byte window per read does, wherever signatures lie.
#include "zip/ZipRecords.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// One window per read: [Size-28, Size), then [Size-28k, Size-28k+32).
int64_t WindowByWindow(TStream& stream) {
    static const uint8_t signature[4] = {'P', 'K', 5, 6};
    int64_t size = stream.Size();
    uint8_t buffer[32];
    int32_t length = 28;
    for (int64_t d = 28; d < size; d += 28) {
        int64_t p = stream.Seek(-d, soEnd);
        int32_t got = stream.Read(buffer, length);
        int32_t i = FindBytes(buffer, got, signature, 4);
        length = 32;
        if (i != -1) return p + i;
    }
    return -1;
}

} // namespace

TEST(EndRecordSearch, AnswersAsTheWindowByWindowWalk) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 400; ++round) {
        size_t size = random() % (round < 300 ? 400 : 200000);
        TMemoryStream stream;
        stream.Data().resize(size);
        for (auto& b : stream.Data()) b = static_cast<uint8_t>(random() % 4 == 0 ? 'P' : random());
        int plants = static_cast<int>(random() % 4);
        for (int i = 0; i < plants && size >= 4; ++i) {
            size_t at = random() % (size - 3);
            std::copy_n("PK\x05\x06", 4, stream.Data().begin() + static_cast<long>(at));
        }
        int64_t expected = WindowByWindow(stream);
        int64_t found = FindEndOfDirectory(stream);
        ASSERT_EQ(found, expected) << "size " << size << " round " << round;
        if (found >= 0) {
            EXPECT_EQ(stream.Position(), found);
        }
    }
}
