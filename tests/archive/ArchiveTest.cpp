// The format-independent archive: extraction by mask with its events, confirmation,
// failures, abort, the base directory rules and the log file.
#include "archive/Archive.h"
#include "TestSupport.h"
#include "base/Exceptions.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace testing_support;

namespace {

// A format whose catalogue is a list of names and whose extraction is scripted.
class TScriptedArchive : public TAbArchive {
  public:
    // The base class gets an empty memory stream, as the overrides below need no archive bytes.
    // The name reappears at the start of the log's first line.
    explicit TScriptedArchive(std::vector<std::string> names)
        : TAbArchive(std::make_unique<TMemoryStream>(), "scripted.zip"), names_(std::move(names)) {}

    // LoadItems leads here, so a test has to call it before extracting; construction alone leaves
    // the list empty.
    void ReadCatalog() override {
        for (const auto& n : names_) {
            auto* item = new TAbStoredItem;
            item->SetStoredName(n);
            Items.Add(item);
        }
    }
    // The name is recorded before the scripted failure can throw, so extracted counts attempts,
    // including those that failed, and not successes.
    void UnpackItemToFile(int32_t index, const std::string& name) override {
        extracted.push_back(name);
        if (failWith) failWith(index);
    }
    void UnpackItemToStream(int32_t, TStream&) override {}
    void RewriteArchive() override { ++rewrites; }
    void VerifyItemAt(int32_t) override {}

    std::vector<std::string> extracted;
    // Left empty, extraction succeeds; a test that sets it decides by item index what to throw.
    std::function<void(int32_t)> failWith;
    int rewrites = 0;

  private:
    std::vector<std::string> names_;
};

} // namespace

TEST(ArchiveExtraction, ProgressCountsEveryItemAndEachMatchIsConfirmedOnce) {
    TScriptedArchive archive({"maps/a.txt", "maps/a.dat", "b.TXT", "readme.doc"});
    archive.LoadItems();
    std::vector<int> progress;
    int confirms = 0;
    archive.OnArchiveProgress = [&](void*, uint8_t p, bool&) { progress.push_back(p); };
    // The flag arrives as true, so a handler that leaves it alone agrees to the extraction; it has
    // to clear the flag to refuse.
    archive.OnConfirmProcessItem = [&](void*, TAbArchiveItem*, TAbProcessType type, bool& c) {
        EXPECT_EQ(type, pkExtract);
        EXPECT_TRUE(c);
        ++confirms;
    };
    archive.UnpackMatching("*.txt");
    // Progress follows the position in the whole list, not the matches: four items give 25, 50, 75
    // and 100 although only two are unpacked, and a closing 100 follows the loop.
    EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100, 100}));
    EXPECT_EQ(confirms, 2);
    EXPECT_EQ(archive.extracted, (std::vector<std::string>{"maps/a.txt", "b.TXT"}));
}

TEST(ArchiveExtraction, AnArchiveWithoutItemsReportsNothingAndCommitsAnyway) {
    TScriptedArchive archive({});
    archive.LoadItems();
    int reports = 0;
    archive.OnArchiveProgress = [&](void*, uint8_t, bool&) { ++reports; };
    archive.UnpackMatching("*");
    // Neither a report per item nor the closing 100 appears when the list is empty.
    EXPECT_EQ(reports, 0);
    // The test does not set Modified, yet committing the empty archive still rewrites it once.
    archive.Commit();
    EXPECT_EQ(archive.rewrites, 1);
}

TEST(ArchiveExtraction, RefusedConfirmationSkipsTheItemButNotItsProgress) {
    TScriptedArchive archive({"a.txt", "b.txt"});
    archive.LoadItems();
    int reports = 0, failures = 0;
    archive.OnArchiveProgress = [&](void*, uint8_t, bool&) { ++reports; };
    archive.OnProcessItemFailure = [&](void*, TAbArchiveItem*, TAbProcessType, TAbErrorClass,
                                       int32_t) { ++failures; };
    archive.OnConfirmProcessItem = [](void*, TAbArchiveItem* item, TAbProcessType, bool& c) {
        c = item->StoredName() != "a.txt";
    };
    archive.UnpackMatching("*.txt");
    EXPECT_EQ(archive.extracted, std::vector<std::string>{"b.txt"});
    // Two items and the closing report make three: the refused item still counts. A refusal is not
    // a failure either, so the failure event stays silent.
    EXPECT_EQ(reports, 3);
    EXPECT_EQ(failures, 0);
}

TEST(ArchiveExtraction, AFailingItemIsReportedAndTheLoopGoesOn) {
    TScriptedArchive archive({"a.txt", "b.txt", "c.txt"});
    archive.LoadItems();
    // Two different kinds of exception, then a success for index 2, show that neither kind stops
    // the loop.
    archive.failWith = [](int32_t index) {
        if (index == 0) throw EAbZipBadCRC();
        if (index == 1) throw EInOutError("disk full", 28);
    };
    std::vector<std::pair<int, int>> failures;
    archive.OnProcessItemFailure = [&](void*, TAbArchiveItem*, TAbProcessType, TAbErrorClass c,
                                       int32_t code) { failures.emplace_back(c, code); };
    archive.UnpackMatching("*");
    // The error class tells where a code comes from. The CRC exception carries its own code 23 as
    // an engine error, while 28 is the number given to EInOutError and is passed on as an I/O
    // result; EAbZipInvalid also has code 28, so the number alone would be ambiguous.
    EXPECT_EQ(failures,
              (std::vector<std::pair<int, int>>{{ecArchiveEngine, 23}, {ecIoResult, 28}}));
    EXPECT_EQ(archive.extracted.size(), 3u);
    // ActiveItem still points to the last item processed after the loop has ended.
    EXPECT_EQ(archive.ActiveItem, archive.Items.ItemAt(2));
}

TEST(ArchiveExtraction, AbortBetweenItemsEndsTheLoopAndKeepsTheArchiveUsable) {
    TScriptedArchive archive({"a.txt", "b.txt", "c.txt"});
    archive.LoadItems();
    // The first of three items reports 33, which already meets the limit. The report comes after
    // the item's extraction, so one name has been recorded when the abort takes effect.
    archive.OnArchiveProgress = [](void*, uint8_t p, bool& abort) { abort = p >= 33; };
    EXPECT_THROW(archive.UnpackMatching("*"), EAbUserAbort);
    EXPECT_EQ(archive.extracted.size(), 1u);
    // An abort between items leaves the state usable, unlike the one inside an item in the next
    // test.
    EXPECT_NO_THROW(archive.CheckUsable());
}

TEST(ArchiveExtraction, AnUnusableArchiveEndsTheLoopAtTheNextMatch) {
    TScriptedArchive archive({"a.txt", "b.dat", "c.txt"});
    archive.LoadItems();
    archive.failWith = [&](int32_t) {
        archive.State = stUnusable; // as the zip format does on an abort inside an item
        throw EAbUserAbort();
    };
    // The abort thrown for a.txt does not itself leave the loop. b.dat does not match and is
    // passed over; c.txt is the next match, and there the unusable state raises EAbNoArchive
    // before anything is unpacked.
    EXPECT_THROW(archive.UnpackMatching("*.txt"), EAbNoArchive);
    EXPECT_EQ(archive.extracted.size(), 1u);
}

TEST(ArchiveExtraction, TheFilterSeesEveryItemInOrderAndChoosesWhatIsUnpacked) {
    TScriptedArchive archive({"a.txt", "b/", "c.dat", "d.txt"});
    archive.LoadItems();
    std::vector<std::pair<int32_t, std::string>> seen;
    std::vector<int> progress;
    archive.OnArchiveProgress = [&](void*, uint8_t p, bool&) { progress.push_back(p); };
    // One item is refused by name and another by index, so both arguments must belong to the same
    // item. Refused items still advance the progress, as with a mask.
    archive.UnpackWhere([&](int32_t index, TAbArchiveItem& item) {
        seen.emplace_back(index, item.StoredName());
        return item.StoredName() != "b/" && index != 2;
    });
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, std::string>>{
                        {0, "a.txt"}, {1, "b/"}, {2, "c.dat"}, {3, "d.txt"}}));
    EXPECT_EQ(archive.extracted, (std::vector<std::string>{"a.txt", "d.txt"}));
    EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100, 100}));
}

TEST(ArchiveExtraction, AFailureHandlerTakesWhatEscapesAnItemAndTheLoopGoesOn) {
    TScriptedArchive archive({"a.txt", "b.txt", "c.txt"});
    archive.LoadItems();
    // The exception comes from the confirmation handler and not from unpacking, so it is not
    // handled as an ordinary item failure and reaches the handler given to UnpackWhere. a.txt is
    // missing from extracted because confirmation comes first.
    archive.OnConfirmProcessItem = [](void*, TAbArchiveItem* item, TAbProcessType, bool&) {
        if (item->StoredName() == "a.txt") throw EInOutError("log disk full", 28);
    };
    auto all = [](int32_t, TAbArchiveItem&) { return true; };
    std::vector<std::string> failures;
    archive.UnpackWhere(all, [&](TAbArchiveItem& item, const std::exception& e) {
        failures.push_back(item.StoredName() + ": " + e.what());
    });
    EXPECT_EQ(failures, std::vector<std::string>{"a.txt: log disk full"});
    EXPECT_EQ(archive.extracted, (std::vector<std::string>{"b.txt", "c.txt"}));

    // Without a handler the same failure ends the loop.
    archive.extracted.clear();
    // a.txt fails first again, and this time the exception leaves UnpackWhere before b.txt is
    // reached. The list was cleared above so that it shows this run alone.
    EXPECT_THROW(archive.UnpackWhere(all), EInOutError);
    EXPECT_TRUE(archive.extracted.empty());
}

TEST(ArchiveExtraction, WithAFailureHandlerAnUnusableArchiveEndsTheLoopAtTheNextMatch) {
    TScriptedArchive archive({"a.txt", "b.txt", "c.txt"});
    archive.LoadItems();
    archive.failWith = [&](int32_t) {
        archive.State = stUnusable;
        throw EAbUserAbort();
    };
    int reported = 0;
    archive.OnProcessItemFailure = [&](void*, TAbArchiveItem*, TAbProcessType, TAbErrorClass,
                                       int32_t) { ++reported; };
    std::vector<std::string> failures;
    // Two channels are involved: the abort inside a.txt goes to OnProcessItemFailure, and the
    // unusable state found at b.txt goes to the handler passed here. The loop then ends quietly,
    // without trying c.txt.
    EXPECT_NO_THROW(archive.UnpackWhere([](int32_t, TAbArchiveItem&) { return true; },
                                        [&](TAbArchiveItem& item, const std::exception& e) {
                                            failures.push_back(item.StoredName() + ": " + e.what());
                                        }));
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(failures, std::vector<std::string>{"b.txt: " + std::string(EAbNoArchive().what())});
    EXPECT_EQ(archive.extracted, std::vector<std::string>{"a.txt"});
}

TEST(ArchiveBaseDirectory, IsNormalisedAndValidated) {
    TempDir temp;
    TScriptedArchive archive({});
    std::string dir = TFileSystem::FromHostPath(temp.str());
    archive.SetBaseDirectory(dir + "\\");
    EXPECT_EQ(archive.BaseDirectory(), dir);
    archive.SetBaseDirectory("Z:\\");
    EXPECT_EQ(archive.BaseDirectory(), "Z:\\");
    EXPECT_THROW(archive.SetBaseDirectory(dir + "\\missing"), EAbNoSuchDirectory);
    // A rejected directory leaves the previous one in force.
    EXPECT_EQ(archive.BaseDirectory(), "Z:\\");
    EXPECT_THROW(archive.SetBaseDirectory(dir + "\\*"), EAbNoSuchDirectory);
    archive.SetBaseDirectory("");
    EXPECT_EQ(archive.BaseDirectory(), "");
}

TEST(ArchiveBaseDirectory, AVanishedFolderFailsTheNextExtraction) {
    TempDir temp;
    std::filesystem::create_directory(temp.path() / "gone");
    TScriptedArchive archive({"a.txt"});
    archive.LoadItems();
    archive.SetBaseDirectory(TFileSystem::FromHostPath((temp.path() / "gone").string()));
    // The folder existed when it was set, so only a second check at extraction can notice the
    // loss. It has to come before the first item, as nothing may have been unpacked.
    std::filesystem::remove(temp.path() / "gone");
    EXPECT_THROW(archive.UnpackMatching("*"), EAbNoSuchDirectory);
    EXPECT_TRUE(archive.extracted.empty());
}

TEST(ArchiveLog, StartsWithTheLoggingLineAndLogsEachConfirmedItem) {
    TempDir temp;
    auto log = temp.path() / "archive.log";
    TScriptedArchive archive({"maps\\a.txt", "b.dat"});
    archive.LoadItems();
    archive.SetLogFile(TFileSystem::FromHostPath(log.string()));
    archive.SetLogging(true);
    archive.UnpackMatching("*.txt");
    // Logging is switched off before the file is read, so the lines found are the whole log. b.dat
    // did not match and leaves none, which is why a third line must be missing.
    archive.SetLogging(false);
    std::ifstream in(log);
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_FALSE(std::getline(in, third));
    EXPECT_EQ(first.rfind("scripted.zip logging ", 0), 0u) << first;
    EXPECT_EQ(second.rfind("maps\\a.txt extracted ", 0), 0u) << second;
    // getline removes the line feed, so a carriage return left at the end shows that lines end in
    // CR LF.
    EXPECT_EQ(second.back(), '\r');
}

TEST(ArchiveLog, NoFileWithoutANameAndBadStreamWhenItCannotBeCreated) {
    TempDir temp;
    TScriptedArchive archive({});
    archive.SetLogging(true);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    // The parent folders do not exist, so the log file cannot be created. Error 21 is the code of
    // EAbBadStream.
    archive.SetLogFile(TFileSystem::FromHostPath((temp.path() / "no" / "such" / "x.log").string()));
    try {
        archive.SetLogging(true);
        FAIL();
    } catch (const EAbException& e) { EXPECT_EQ(e.ErrorCode, 21); }
}

TEST(ArchiveLoad, AFailingCatalogueStillFiresOnLoadOnce) {
    class TFailing : public TScriptedArchive {
      public:
        TFailing() : TScriptedArchive({"a"}) {}
        // The catalogue is read in full before the throw, so the item stays in the list, as the
        // count of 1 shows, and the exception still reaches the caller of LoadItems.
        void ReadCatalog() override {
            TScriptedArchive::ReadCatalog();
            throw EAbZipInvalid();
        }
    } archive;
    int loads = 0;
    archive.OnLoad = [&](void*) { ++loads; };
    EXPECT_THROW(archive.LoadItems(), EAbZipInvalid);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(archive.Count(), 1);
    // Half a catalogue is nothing to extract from or to write back.
    EXPECT_EQ(archive.State, stUnusable);
    // Index 0 is valid, so the refusal comes from the state and not from the range.
    EXPECT_THROW(archive.UnpackAt(0, ""), EAbNoArchive);
    // Marks the archive as changed, so that its unusable state has to be what keeps Commit from
    // rewriting it.
    archive.Modified = true;
    archive.Commit();
    EXPECT_EQ(archive.rewrites, 0);
}
