/*
 * Checks how TAbArchiveList finds items by name, hashes names and deletes items, and how a single
 * item starts out and matches a mask. The fixture puts each item into the list and into a second
 * vector of pointers, and the two have to stay in step: the list frees an item on Delete but not
 * on Clear, and the fixture frees the rest at the end. A counter shared with the items shows how
 * many have been destroyed. Look-ups return positions, so the expected numbers shift down after a
 * Delete.
 */
#include "archive/ArchiveItem.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts its destructions, so a test can see which items the list freed.
class CountedItem : public TAbStoredItem {
  public:
    // The counter must outlive the item, whose destructor writes to it.
    explicit CountedItem(int* destroyed) : destroyed_(destroyed) {}
    ~CountedItem() override { ++*destroyed_; }

  private:
    int* destroyed_;
};

// Keeps the name outside the stored field, as a format's item does: the list must read it
// through the accessor.
class RecordItem : public TAbStoredItem {
  public:
    // The base class's own name field is left empty, so a list that read the field instead of the
    // accessor would not find this item.
    explicit RecordItem(std::string name) : record_(std::move(name)) {}
    void GetStoredName(std::string& name) const override { name = record_; }

  private:
    std::string record_;
};

// The list does not own its items: the fixture frees whatever the list did not.
class ArchiveListTest : public ::testing::Test {
  protected:
    // This body runs before the members are destroyed, so the items can still count into
    // destroyed_. The list may still hold these pointers when its own destructor runs, so that
    // must not touch them.
    ~ArchiveListTest() override {
        for (TAbArchiveItem* item : owned_) delete item;
    }

    TAbArchiveItem* Add(const std::string& name) {
        auto* item = new CountedItem(&destroyed_);
        item->SetStoredName(name);
        owned_.push_back(item);
        const int32_t index = list_.Add(item);
        // A new item goes to the end, which is why the tests can use the order of adding as the
        // index.
        EXPECT_EQ(index, list_.Count() - 1);
        return item;
    }
    void Delete(int32_t index) {
        // The pointer is fetched first, since after the delete the index stands for the next item.
        // Dropping it from owned_ keeps the fixture from freeing the item a second time; the
        // search compares addresses only and does not read the item.
        TAbArchiveItem* item = list_.ItemAt(index);
        list_.Delete(index);
        owned_.erase(std::find(owned_.begin(), owned_.end(), item));
    }

    TAbArchiveList list_;
    std::vector<TAbArchiveItem*> owned_;
    int destroyed_ = 0;
};

} // namespace

TEST(ArchiveItem, NewItemDefaults) {
    TAbStoredItem item;
    EXPECT_EQ(item.GetPackedSize(), 0u);
    EXPECT_EQ(item.GetUnpackedSize(), 0u);
    EXPECT_EQ(item.GetCrc(), 0u);
    EXPECT_EQ(item.GetExternalAttributes(), 0u);
    EXPECT_EQ(item.StoredName(), "");
    EXPECT_FALSE(item.GetEncrypted());
    EXPECT_EQ(item.GetDosTime(), 0);
    EXPECT_EQ(item.GetDosDate(), 0);
    EXPECT_EQ(item.PendingChange, icNone);
}

TEST(ArchiveList, HashOfValues) {
    struct Case {
        const char* name;
        int32_t bucket;
    };
    // Values from an independent PJW implementation over the upper-cased name.
    const Case cases[] = {
        {"", 0},
        {"A", 65},
        {"a", 65},
        {"AB", 85}, // (65 * 16 + 66) mod 1021
        {"ab", 85},
        {"README.TXT", 31},
        {"maps/world01.dat", 38},
        {"Data\\Worlds\\Forest Of Ash.DAT", 194},
        {"@>", 65}, // 64 * 16 + 62 = 1086, one table length above "A"
    };
    for (const auto& c : cases) EXPECT_EQ(TAbArchiveList::HashOf(c.name), c.bucket) << c.name;
    // Long names fold the high nibble back in and never go negative.
    EXPECT_EQ(TAbArchiveList::HashOf(std::string(300, 'x')), 139);
    // A look-up ignores case, so both spellings must give the same bucket, or a name would be
    // sought in the wrong chain.
    for (const char* name : {"Maps\\Forest.txt", "zz9 plural z alpha", "x.dat"}) {
        std::string upper = name;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(TAbArchiveList::HashOf(name), TAbArchiveList::HashOf(upper)) << name;
    }
}

TEST_F(ArchiveListTest, EmptyList) {
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_EQ(list_.IndexOfName(""), -1);
    EXPECT_EQ(list_.IndexOfName("a.txt"), -1);
}

TEST_F(ArchiveListTest, IndexOfNameFoldsAsciiCaseAndFindsTheLastAdded) {
    Add("first.txt");
    Add("README.TXT");
    Add("maps/a.txt");
    Add("readme.txt");
    EXPECT_EQ(list_.IndexOfName("Readme.Txt"), 3);
    EXPECT_EQ(list_.IndexOfName("MAPS/A.TXT"), 2);
    EXPECT_EQ(list_.IndexOfName("first.txt"), 0);
    // Look-up is stricter here than NameMatches, which accepts the mask maps\*.txt for maps/a.txt.
    EXPECT_EQ(list_.IndexOfName("maps\\a.txt"), -1) << "separators are not folded";
    EXPECT_EQ(list_.IndexOfName("readme.tx"), -1);
    EXPECT_EQ(list_.IndexOfName("readme.txt "), -1);
}

TEST_F(ArchiveListTest, DifferentNamesInOneBucketStayApart) {
    Add("A");
    Add("@>");
    // The test means something only if the names collide: 65 for "A", and 1086 - 1021 = 65 for
    // "@>". Removing one must then leave the other reachable in the shared chain, at its new
    // index.
    ASSERT_EQ(TAbArchiveList::HashOf("A"), TAbArchiveList::HashOf("@>"));
    EXPECT_EQ(list_.IndexOfName("a"), 0);
    EXPECT_EQ(list_.IndexOfName("@>"), 1);
    Delete(0);
    EXPECT_EQ(list_.IndexOfName("A"), -1);
    EXPECT_EQ(list_.IndexOfName("@>"), 0);
}

TEST_F(ArchiveListTest, DeleteOfTheFirstOfTwoEqualNamesUnlinksExactlyThatItem) {
    Add("README.TXT");
    TAbArchiveItem* second = Add("readme.txt");
    // This is not the item a look-up would give, since that finds the last one added. The survivor
    // must still be found, now at index 0.
    Delete(0);
    EXPECT_EQ(destroyed_, 1) << "Delete frees the item";
    EXPECT_EQ(list_.Count(), 1);
    EXPECT_EQ(list_.ItemAt(0), second);
    EXPECT_EQ(list_.IndexOfName("ReadMe.txt"), 0);
    Delete(0);
    EXPECT_EQ(list_.IndexOfName("readme.txt"), -1);
}

TEST_F(ArchiveListTest, DeleteInTheMiddleOfAChainKeepsTheOthers) {
    Add("a.txt");
    Add("A.TXT");
    Add("A.txt");
    Add("other");
    Delete(1); // the middle of the chain: A.txt -> A.TXT -> a.txt
    EXPECT_EQ(list_.Count(), 3);
    EXPECT_EQ(list_.ItemAt(1)->StoredName(), "A.txt") << "later items move down";
    EXPECT_EQ(list_.IndexOfName("a.txt"), 1);
    // The list now holds a.txt, A.txt and other. Removing A.txt, the one the look-up just gave,
    // has to uncover the older a.txt at 0 and move other to 1.
    Delete(1);
    EXPECT_EQ(list_.IndexOfName("a.txt"), 0);
    EXPECT_EQ(list_.IndexOfName("other"), 1);
    EXPECT_EQ(destroyed_, 2);
}

TEST_F(ArchiveListTest, ClearEmptiesWithoutFreeing) {
    Add("a.txt");
    Add("b.txt");
    // The two items live on in owned_ until the fixture frees them, but neither name may be found
    // any more, and the next Add starts again at index 0.
    list_.Clear();
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_EQ(list_.IndexOfName("a.txt"), -1);
    EXPECT_EQ(list_.IndexOfName("b.txt"), -1);
    EXPECT_EQ(destroyed_, 0);
    Add("c.txt");
    EXPECT_EQ(list_.IndexOfName("C.TXT"), 0);
}

TEST_F(ArchiveListTest, ItemsAddedAfterALookUpAreFoundToo) {
    Add("a.txt");
    // This miss comes first on purpose: the name table exists from here on, so the items added
    // below have to be entered into it as they arrive.
    EXPECT_EQ(list_.IndexOfName("b.txt"), -1);
    Add("B.TXT");
    Add("a.TXT");
    EXPECT_EQ(list_.IndexOfName("b.txt"), 1);
    EXPECT_EQ(list_.IndexOfName("A.txt"), 2);
}

// The first look-up makes the name table: extraction workers may ask at the same moment.
TEST_F(ArchiveListTest, LookUpsFromSeveralThreadsAtOnceAgree) {
    for (int i = 0; i < 3000; ++i) Add("maps/world" + std::to_string(i) + ".dat");
    // Each thread counts in its own element, so no lock is needed, and the results are checked
    // only after all threads have been joined.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([this, t, &wrong] {
            // Starting at t with a step of 97 gives the threads different names: thread 0 asks for
            // 0, 97, 194 and so on, thread 1 for 1, 98, 195. The number in a name is also its
            // index.
            for (int i = static_cast<int>(t); i < 3000; i += 97)
                if (list_.IndexOfName("MAPS/WORLD" + std::to_string(i) + ".DAT") != i) ++wrong[t];
        });
    for (std::thread& thread : threads) thread.join();
    for (int count : wrong) EXPECT_EQ(count, 0);
}

TEST_F(ArchiveListTest, ItemAtOutOfRange) {
    Add("a");
    Add("b");
    struct Case {
        int32_t index;
        const char* text;
    };
    const Case cases[] = {
        {5, "List index out of bounds (5)"},
        {2, "List index out of bounds (2)"},
        {-1, "List index out of bounds (-1)"},
    };
    for (const auto& c : cases) {
        try {
            list_.ItemAt(c.index);
            ADD_FAILURE() << c.index << ": no exception";
        } catch (const EListError& e) { EXPECT_STREQ(e.what(), c.text); }
        // The list is called directly, because the fixture's Delete would already throw in ItemAt.
        // A refused delete must neither remove nor free anything, as the counts below confirm.
        EXPECT_THROW(list_.Delete(c.index), EListError);
    }
    EXPECT_EQ(list_.Count(), 2);
    EXPECT_EQ(destroyed_, 0);
}

TEST(ArchiveList, NamesAreReadThroughTheAccessor) {
    TAbArchiveList list;
    RecordItem item("Maps/Forest.TXT");
    list.Add(&item);
    EXPECT_EQ(list.IndexOfName("maps/forest.txt"), 0);
    EXPECT_TRUE(item.NameMatches("maps\\*.txt"));
    // The item lives on the stack and is destroyed before the list, so the list has to let go of
    // it first. Delete would not do, as it frees the item.
    list.Clear();
}

TEST(ArchiveItem, NameMatchesTable) {
    struct Case {
        const char* stored;
        const char* mask;
        bool match;
    };
    // A mask without a folder matches in any folder, while one with a folder must match from the
    // start of the path: data\*.dat does not take x/data/x.dat. For a.txt.txt the star has to
    // reach past the first .txt.
    const Case cases[] = {
        {"x.dat", "C:\\*.DAT", true}, // drive and its backslash are dropped
        {"maps/a.txt", "maps\\*.txt", true},
        {"a.txt", "maps\\*.txt", false},
        {"a.txt.txt", "*.txt", true},
        {"a.txt.bak", "*.txt", false},
        {"maps/", "*.txt", false}, // folder entry: empty file part
        {"maps/a.TXT", "*.txt", true},
        {"maps\\a.txt", "maps/*.txt", true},
        {"x.dat", "\\\\srv\\share\\*.dat", true}, // UNC share dropped
        {"x/data/x.dat", "data\\*.dat", false},
        {"a", "", false},
        {"Data/Worlds/w.dat", "*\\*\\*.DAT", true},
    };
    for (const auto& c : cases) {
        TAbStoredItem item;
        item.SetStoredName(c.stored);
        EXPECT_EQ(item.NameMatches(c.mask), c.match) << c.stored << " vs " << c.mask;
    }
}
