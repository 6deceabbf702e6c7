// Entries decoded on other threads ahead of their turns: the events, failures and files of
// an extraction or a test are those of a run one entry after another, an abort included,
// and nothing is left under a hidden name once the extraction is over.
#include "zip/ZipDecodeAhead.h"

#include "MixedArchive.h"
#include "TestSupport.h"
#include "base/Exceptions.h"
#include "platform/FileSystem.h"
#include "zip/EntryHooks.h"
#include "zip/ZipArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Sets SKARNVEIL_THREADS for the scope.
class TThreadSetting {
  public:
    // The last argument lets setenv replace a value already in the environment, so the count asked
    // for here holds whatever the test process was started with.
    explicit TThreadSetting(const char* value) { ::setenv("SKARNVEIL_THREADS", value, 1); }
    // The variable is removed, not put back to an earlier value.
    ~TThreadSetting() { ::unsetenv("SKARNVEIL_THREADS"); }
};

// What two runs are compared on. Events are kept as text in the order they came, so one vector
// comparison covers their kind, entry, value and order; decodedAhead stands apart because it has
// to differ between the runs.
struct TRunRecord {
    std::vector<std::string> events;
    std::string ending;
    bool decodedAhead = false;
};

// One extraction (restorePaths) or test of the archive at path, with entries decoded ahead
// or not; abortAt names the entry whose first progress value past 40% asks to abort.
TRunRecord RunOnce(const fs::path& path, const fs::path& out, bool test, bool restorePaths,
               bool ahead, const std::string& abortAt = "") {
    // Declared before the archive, whose handlers write into it by reference, so it is still there
    // while the archive is being destroyed.
    TRunRecord record;
    TAbZipArchive archive(TFileSystem::FromHostPath(path.string()), fmOpenRead | fmShareDenyNone);
    TAbEntryHooks hooks;
    hooks.BindTo(archive);
    archive.LoadItems();
    archive.SetBaseDirectory(TFileSystem::FromHostPath(out.string()));
    archive.ExtractOptions = restorePaths ? (eoCreateDirs | eoRestorePath) : 0;
    archive.OnArchiveItemProgress = [&](void*, TAbArchiveItem* item, uint8_t percent, bool& abort) {
        record.events.push_back("progress " + item->StoredName() + " " + std::to_string(percent));
        // The comparison is strict: a value of 40 lets the entry go on and the next higher one
        // asks for the abort. The event is recorded first, so the value that caused the abort is
        // the entry's last progress event in the list.
        abort = item->StoredName() == abortAt && percent > 40;
    };
    archive.OnProcessItemFailure = [&](void*, TAbArchiveItem* item, TAbProcessType,
                                       TAbErrorClass errorClass, int32_t code) {
        // The failure text is read inside the event because the hooks keep it just until the next
        // entry starts. A text belonging to another entry would therefore show up as a difference
        // between the runs.
        record.events.push_back("failure " + item->StoredName() + " " +
                                std::to_string(errorClass) + " " + std::to_string(code) + " " +
                                hooks.LastFailure());
    };
    archive.OnArchiveProgress = [&](void*, uint8_t percent, bool&) {
        record.events.push_back("archive " + std::to_string(percent));
    };
    // Set before decodeAhead is built and, being declared first, removed after it is destroyed, so
    // the setting holds for its whole life. The callers expect "1" to give no decoding ahead and
    // "4" to give it.
    TThreadSetting threads(ahead ? "4" : "1");
    // The same choice of entries goes to decodeAhead and to the loops below, so what is prepared
    // and what is asked for agree. A name ending in a slash is a directory; the test for an empty
    // name comes first because back() needs a character.
    auto isFile = [](const TAbZipItem& item) {
        const std::string name = item.StoredName();
        return !name.empty() && name.back() != '/';
    };
    TAbZipDecodeAhead decodeAhead(archive, test ? TAbZipDecodeAhead::Test : TAbZipDecodeAhead::Extract,
                                  isFile);
    record.decodedAhead = decodeAhead.Running();
    try {
        if (test) {
            for (int32_t i = 0; i < archive.Count(); ++i) {
                archive.ActiveItem = archive.ZipItem(i);
                if (!isFile(*archive.ZipItem(i))) continue;
                try {
                    archive.VerifyItemAt(i);
                    record.events.push_back("tested " + archive.ZipItem(i)->StoredName());
                } catch (const std::exception& e) {
                    record.events.push_back("test failed " + archive.ZipItem(i)->StoredName() +
                                            ": " + e.what());
                    // An abort is noted like other failures and then ends the loop through the
                    // outer catch, which makes it the run's ending. Other exceptions stop here and
                    // the next entry is tested.
                    if (dynamic_cast<const EAbUserAbort*>(&e)) throw;
                }
            }
        } else {
            archive.UnpackWhere([&](int32_t, TAbArchiveItem& item) {
                return isFile(static_cast<TAbZipItem&>(item));
            });
        }
        record.ending = "done";
    } catch (const std::exception& e) { record.ending = std::string("raised: ") + e.what(); }
    // The locals, decodeAhead and the archive among them, are destroyed on return, so the caller
    // looks at the output directory only after both are gone.
    return record;
}

struct Source {
    const char* what;
    std::function<fs::path(const fs::path& temp)> make;
};

const std::vector<Source>& Sources() {
    static const std::vector<Source> sources = {
        {"mixed entries",
         [](const fs::path& temp) {
             fs::path path = temp / "mixed.zip";
             // An EXPECT, since the ASSERT macros return without a value and do not compile in a
             // function that returns a path.
             EXPECT_EQ(MakeMixedArchive(path), 0);
             return path;
         }},
        {"overlapping entries",
         [](const fs::path&) { return FixturePath("broken/overlap_bomb_8x1MiB.zip"); }},
        {"wrong CRC field", [](const fs::path&) { return FixturePath("broken/wrong_crc_field.zip"); }},
    };
    return sources;
}

} // namespace

TEST(DecodeAhead, EventsFilesAndFailuresAreThoseOfOneEntryAtATime) {
    for (const auto& source : Sources()) {
        for (bool test : {false, true}) {
            for (bool restorePaths : {true, false}) {
                // Three sources, extraction or test, with paths or without: twelve combinations of
                // two runs each, named here so that a failure tells which one it was.
                SCOPED_TRACE(std::string(source.what) + (test ? " test" : " extract") +
                             (restorePaths ? " with paths" : ""));
                TempDir temp;
                const fs::path archive = source.make(temp.path());
                // Each run has a directory of its own, so the second cannot meet files the first
                // one wrote.
                fs::create_directories(temp.path() / "one");
                fs::create_directories(temp.path() / "ahead");
                TRunRecord one = RunOnce(archive, temp.path() / "one", test, restorePaths, false);
                TRunRecord ahead = RunOnce(archive, temp.path() / "ahead", test, restorePaths, true);
                // These two checks give the comparison its meaning: if both runs decoded one entry
                // after another, everything below would agree without proving anything.
                EXPECT_FALSE(one.decodedAhead);
                EXPECT_TRUE(ahead.decodedAhead);
                EXPECT_EQ(one.ending, ahead.ending);
                EXPECT_EQ(one.events, ahead.events);
                EXPECT_EQ(TreeSnapshot(temp.path() / "one"), TreeSnapshot(temp.path() / "ahead"));
            }
        }
    }
}

TEST(DecodeAhead, AnAbortEndsAtTheSameEventAndLeavesNoHiddenFile) {
    TempDir temp;
    const fs::path archive = temp.path() / "mixed.zip";
    ASSERT_EQ(MakeMixedArchive(archive), 0);
    for (bool test : {false, true}) {
        SCOPED_TRACE(test ? "test" : "extract");
        // Both passes share one temporary directory, so the names keep them apart: t or e for test
        // or extract, and 1 or 4 for the thread setting RunOnce uses.
        const fs::path one = temp.path() / (test ? "t1" : "e1");
        const fs::path ahead = temp.path() / (test ? "t4" : "e4");
        fs::create_directories(one);
        fs::create_directories(ahead);
        TRunRecord sequential = RunOnce(archive, one, test, true, false, "dir/a20.txt");
        TRunRecord parallel = RunOnce(archive, ahead, test, true, true, "dir/a20.txt");
        // Had the abort not been met in either run, both would end in "done" and still compare
        // equal.
        EXPECT_NE(sequential.ending, "done");
        EXPECT_EQ(sequential.ending, parallel.ending);
        EXPECT_EQ(sequential.events, parallel.events);
        EXPECT_EQ(TreeSnapshot(one), TreeSnapshot(ahead));
        // Equal trees are not enough, as a hidden file left behind by both runs would pass the
        // comparison above.
        for (const auto& name : NamesUnder(ahead))
            EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
        if (!test) {
            // Entry a19 was finished before the abort, a20 was stopped past 40 percent, and a21
            // may already have been decoded on another thread but its turn had not come, so it
            // must not appear.
            EXPECT_TRUE(fs::exists(ahead / "dir" / "a19.txt"));
            EXPECT_FALSE(fs::exists(ahead / "dir" / "a20.txt"));
            EXPECT_FALSE(fs::exists(ahead / "dir" / "a21.txt"));
        }
    }
}
