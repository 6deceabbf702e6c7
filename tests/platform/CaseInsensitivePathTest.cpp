// Names matched as the game sees them under Wine, on real folders.
#include "platform/CaseInsensitivePath.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

TEST(CaseInsensitivePathTest, EntryOfAnyCase) {
    TempDir dir;
    for (const char* name : {"forest.txt", "Lake.txt", "LAKE.txt", "lake.TXT", "Élan.dat"})
        std::ofstream(dir.path() / name) << name;
    struct Case {
        const char* asked;
        const char* found; // empty: none
    } cases[] = {
        {"Forest.TXT", "forest.txt"},
        {"forest.txt", "forest.txt"},
        {"lake.TXT", "lake.TXT"},  // the exact spelling wins
        {"lake.txt", "LAKE.txt"},  // else the first in sorted order
        {"élan.DAT", "Élan.dat"},  // letters beyond ASCII fold too
        {"forest.tx", ""},
        {"river.txt", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExistingEntryFor(dir.str(), c.asked), c.found) << c.asked;
}

TEST(CaseInsensitivePathTest, PathPartsTakeTheirSpellingOnDisk) {
    TempDir dir;
    fs::create_directories(dir.path() / "SKARNVEIL" / "DATA" / "Worlds");
    struct Case {
        std::string asked;
        std::string resolved;
    } cases[] = {
        {dir.str() + "/skarnveil/data/worlds", dir.str() + "/SKARNVEIL/DATA/Worlds"},
        {dir.str() + "/Skarnveil/Data/", dir.str() + "/SKARNVEIL/DATA/"},
        // From the first missing part on, the path stays as given.
        {dir.str() + "/skarnveil/maps/data", dir.str() + "/SKARNVEIL/maps/data"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveCaseInsensitive(c.asked), c.resolved) << c.asked;
}

TEST(CaseInsensitivePathTest, FoldingTable) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"MAP.TXT", "map.txt", true}, {"Straße", "STRAßE", true}, {"Δάσος", "δάσος", true},
        {"Лес", "ЛЕС", true},         {"map", "maps", false},     {"a\xff", "A\xff", true},
        {"a\xff", "a\xfe", false},    {"x.txt", "x.txT ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameNameIgnoringCase(c.a, c.b), c.same) << c.a;
        // The lookup key agrees with the comparison.
        EXPECT_EQ(FoldedName(c.a) == FoldedName(c.b), c.same) << c.a;
    }
}

} // namespace
