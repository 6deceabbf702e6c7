#include "zip/ZipItem.h"
#include "zip/ZipOverlap.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct TSpanCase {
    uint16_t disk;
    uint32_t offset;
    uint32_t packed;
};

std::vector<std::unique_ptr<TAbZipItem>> ItemsOf(const std::vector<TSpanCase>& spans) {
    std::vector<std::unique_ptr<TAbZipItem>> items;
    for (const TSpanCase& s : spans) {
        auto item = std::make_unique<TAbZipItem>();
        item->SetStoredName("e" + std::to_string(items.size()));
        item->SetStartDisk(s.disk);
        item->SetLocalHeaderOffset(s.offset);
        item->SetPackedSize(s.packed);
        items.push_back(std::move(item));
    }
    return items;
}

void BuildFrom(TAbZipOverlapTable& table, const std::vector<std::unique_ptr<TAbZipItem>>& items) {
    table.Build(items.size(), [&items](size_t i) { return items[i].get(); });
}

// The rule stated plainly: in catalogue order, an entry is refused when it overlaps an
// entry kept before it, and the one it names is the kept entry that starts last before
// its end.
std::vector<std::string> ExpectedVerdicts(const std::vector<TSpanCase>& spans) {
    std::vector<std::string> verdicts;
    std::vector<size_t> kept;
    for (size_t i = 0; i < spans.size(); ++i) {
        const uint64_t start = spans[i].offset, end = start + 30 + spans[i].packed;
        const TSpanCase* best = nullptr;
        size_t bestIndex = 0;
        for (size_t k : kept) {
            const TSpanCase& other = spans[k];
            const uint64_t otherEnd = uint64_t{other.offset} + 30 + other.packed;
            if (other.disk == spans[i].disk && other.offset < end && otherEnd > start &&
                (!best || other.offset > best->offset))
                best = &other, bestIndex = k;
        }
        verdicts.push_back(best ? "e" + std::to_string(bestIndex) : "");
        if (!best) kept.push_back(i);
    }
    return verdicts;
}

void ExpectTableMatchesRule(const std::vector<TSpanCase>& spans) {
    auto items = ItemsOf(spans);
    TAbZipOverlapTable table;
    BuildFrom(table, items);
    std::vector<std::string> expected = ExpectedVerdicts(spans);
    for (size_t i = 0; i < items.size(); ++i) {
        ASSERT_TRUE(table.Describes(items[i].get(), items.size())) << i;
        ASSERT_EQ(table.OverlappedEntryOf(items[i].get()), expected[i]) << "entry " << i;
    }
}

} // namespace

TEST(OverlapTable, SmallCatalogues) {
    const std::vector<std::vector<TSpanCase>> cases = {
        {},
        {{0, 0, 10}, {0, 40, 10}, {0, 80, 0}},          // back to back: all kept
        {{0, 0, 100}, {0, 50, 10}, {0, 0, 100}},        // inside, and the very same span
        {{0, 100, 10}, {0, 0, 10}, {0, 0, 200}},        // descending, then one over both
        {{0, 0, 100}, {1, 0, 100}, {1, 10, 5}},         // other disk: compared there only
        {{0, 0, 10}, {0, 39, 10}, {0, 40, 10}},         // one byte into the first span
        {{0, 0xFFFFFF00u, 0xFFFFFFFFu}, {0, 0xFFFFFFF0u, 1}}, // ends past 4 GiB
    };
    for (const auto& spans : cases) ExpectTableMatchesRule(spans);
}

// Thousands of entries cross the table's word and group boundaries; random spans in
// random order, dense enough that many overlap.
TEST(OverlapTable, LargeRandomCataloguesFollowTheRule) {
    std::mt19937 random(12345);
    for (size_t count : {63u, 64u, 65u, 4095u, 4096u, 4097u, 9000u}) {
        std::vector<TSpanCase> spans;
        for (size_t i = 0; i < count; ++i)
            spans.push_back({static_cast<uint16_t>(random() % 2),
                             static_cast<uint32_t>(random() % (count * 60)),
                             static_cast<uint32_t>(random() % 40)});
        ExpectTableMatchesRule(spans);
    }
}

TEST(OverlapTable, AChangedSpanOrCatalogueIsNoLongerDescribed) {
    auto items = ItemsOf({{0, 0, 10}, {0, 40, 10}});
    TAbZipOverlapTable table;
    BuildFrom(table, items);
    EXPECT_FALSE(table.Describes(items[0].get(), 3));
    items[1]->SetPackedSize(11);
    EXPECT_FALSE(table.Describes(items[1].get(), 2));
    items[0]->SetLocalHeaderOffset(1);
    EXPECT_FALSE(table.Describes(items[0].get(), 2));
    TAbZipItem stranger;
    EXPECT_FALSE(table.Describes(&stranger, 2));
}
