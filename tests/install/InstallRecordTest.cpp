// An install cut short: what is on disk at that moment (the backups and the journal) is
// enough to undo it; records and journals read back whatever the names, and a record
// that fails a check is damaged, never trusted.
#include "install/InstallTexts.h"
#include "install/PackInstall.h"
#include "install/PackJournal.h"
#include "install/PackStore.h"
#include "install/PackUninstall.h"

#include "FakeObserver.h"
#include "TestSupport.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using testing_support::FixturePath;
using testing_support::TempDir;

namespace {

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The real install runs to its end while a copy of the game folder is taken halfway. Recovery then
// works on that copy, which holds what a process killed at that moment would have left behind.
TEST(InstallRecordTest, InstallCutShortCanBeUndone) {
    TempDir work;
    const fs::path game = work.path() / "game", snapshot = work.path() / "snapshot";
    fs::create_directories(game / "Data" / "data");
    // The player's own map, there before the install. Recovery has to bring back exactly this
    // text.
    std::ofstream(game / "Data" / "data" / "forest.txt") << "original";
    TFakeObserver view;
    // The game folder as a crash after the text maps would leave it.
    view.onLog = [&](const std::string& line) {
        // The observer is called while InstallPack is still at work, so the copy catches the maps,
        // the backups and the journal as they stand when this line is logged.
        if (line == InstallTexts::kTextsExtracted)
            fs::copy(game, snapshot, fs::copy_options::recursive);
    };
    ASSERT_EQ(InstallPack(FixturePath("mappack/All_In_One.zip").string(),
                          (game / "Data").string() + "/", {}, view)
                  .result,
              irInstalled);
    // Without this check a log line that never came would leave no snapshot, and the later checks
    // for absent files would pass for nothing.
    ASSERT_TRUE(fs::exists(snapshot));
    // The map already has its final content in the copy, so the cut falls after this map was dealt
    // with.
    ASSERT_EQ(ReadText(snapshot / "Data" / "data" / "forest.txt"), ReadText(game / "Data" / "data" / "forest.txt"));

    // The store is opened on the copy, not on the finished game. An install that was cut short
    // shows as a journal without a record.
    TPackStore store((snapshot / "Data").string());
    EXPECT_TRUE(store.Records().empty());
    ASSERT_EQ(store.JournalNames().size(), 1u);
    ASSERT_TRUE(NeedsRecovery(store));

    const std::vector<std::string> lines = RecoverInterrupted(store);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("All_In_One.zip was interrupted"), std::string::npos) << lines[0];
    EXPECT_EQ(ReadText(snapshot / "Data" / "data" / "forest.txt"), "original");
    EXPECT_FALSE(fs::exists(snapshot / "Data" / "data" / "x.TXT"));
    // The worlds folder and the store were made by the install: they went with it.
    EXPECT_FALSE(fs::exists(snapshot / "Data" / "worlds"));
    EXPECT_FALSE(fs::exists(snapshot / "Data" / ".skarnveil-maps"));
    // The complete listing catches leftovers that the single checks above do not name.
    EXPECT_EQ(testing_support::NamesUnder(snapshot / "Data"),
              (std::set<std::string>{"data", "data/forest.txt"}));
    // With the journal gone a later start finds nothing to undo, so recovery does not run twice
    // over the same folder.
    EXPECT_FALSE(NeedsRecovery(store));
}

TEST(InstallRecordTest, RecordsReadBackWhateverTheNames) {
    TPackRecord record;
    // Tabs separate the fields of a record and line feeds end its lines, so a name holding either
    // must be escaped on writing and restored on reading. The backslash is tried as well.
    record.pack = "odd\tname\\with\nbreaks.zip";
    record.packSha256 = std::string(64, 'a');
    record.time = "2026-01-02 03:04:05";
    record.sequence = 7;
    // Each entry gives the path, the hash of the written map, the hash of the map it replaced and
    // that map's look. An empty third value means that nothing was replaced.
    record.files = {{"data/tab\there.txt", std::string(64, 'b'), "", {}},
                    {"worlds/back\\slash.dat", std::string(64, 'c'), std::string(64, 'd'),
                     {true, 0640, -5, 123}},
                    {"data/readme.doc", std::string(64, 'e'), "", {}}};
    record.folders = {"data"};
    // Only this entry gets a written size and time; the first one keeps its defaults, to be
    // compared further down. The negative seconds stand for a time before 1970.
    record.files[1].writtenSize = 4096;
    record.files[1].writtenSeconds = -7;
    record.files[1].writtenNanoseconds = 999999999;
    const TPackRecord read = ParseRecord(FormatRecord(record));
    EXPECT_EQ(read.pack, record.pack);
    EXPECT_EQ(read.sequence, 7u);
    EXPECT_TRUE(read.complete);
    // The message after the check is evaluated only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_FALSE(read.Damaged()) << read.damage.front();
    EXPECT_EQ(read.folders, record.folders);
    EXPECT_EQ(read.files[1].replacedLook.mode, 0640u);
    EXPECT_EQ(read.files[1].replacedLook.seconds, -5);
    EXPECT_EQ(read.files[1].replacedLook.nanoseconds, 123);
    ASSERT_EQ(read.files.size(), 3u);
    // The written map's size and time come back; a map without them keeps none.
    EXPECT_EQ(read.files[1].writtenSize, 4096);
    EXPECT_EQ(read.files[1].writtenSeconds, -7);
    EXPECT_EQ(read.files[1].writtenNanoseconds, 999999999);
    EXPECT_EQ(read.files[0].writtenSize, -1);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.files[i].path, record.files[i].path);
        EXPECT_EQ(read.files[i].written, record.files[i].written);
        EXPECT_EQ(read.files[i].replaced, record.files[i].replaced);
    }
    // Three files but two maps: data/readme.doc is the one that is neither a .txt nor a .dat file.
    EXPECT_EQ(read.MapCount(), 2);
    EXPECT_TRUE(ParseRecord("something else\n").Damaged());
}

// Each field is checked as it is read: a record that fails one is damaged, and what it
// names outside data/ and worlds/ is never taken in.
TEST(InstallRecordTest, ARecordThatFailsACheckIsDamaged) {
    const std::string hash(64, 'a');
    // A valid start up to the sequence line. Cases that add a line to it can be damaged only by
    // what they add.
    const std::string head = "skarnveil-maps pack record 2\npack\tp.zip\nsha256\t" + hash +
                             "\ntime\t2026-01-02 03:04:05\nsequence\t3\n";
    // The fields after the path are the written hash, the replaced hash, and the replaced map's
    // mode and time, with a dash where there is none.
    const std::string good = "file\tdata/ok.txt\t" + hash + "\t-\t-\t-\n";
    // The binary case passes its length of 6 because the zero byte inside would otherwise end the
    // string. The mode 9999 has digits that an octal number cannot have. Counting the word file
    // itself, a line has six fields, or eight with the written size and time; seven is neither.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"CRLF line ends", "skarnveil-maps pack record 2\r\npack\tp.zip\r\nsequence\t3\r\n"},
        {"an unknown line", head + good + "owner\tsomeone\n"},
        {"binary bytes", head + std::string("\x01\xff\x00zz\n", 6)},
        {"a bad sequence", "skarnveil-maps pack record 2\npack\tp.zip\nsequence\t-1\n"},
        {"a path out of the game", head + "file\t../../outside/sentinel.txt\t" + hash + "\t-\t-\t-\n"},
        {"a path below a map", head + "file\tdata/sub/x.txt\t" + hash + "\t-\t-\t-\n"},
        {"a parent folder", head + "file\tdata/..\t" + hash + "\t-\t-\t-\n"},
        {"another folder", head + "file\tsaves/x.txt\t" + hash + "\t-\t-\t-\n"},
        {"a replaced hash that is a path",
         head + "file\tdata/Frost.txt\t" + hash + "\t../../../../outside/secret.txt\t0644\t1.000000000\n"},
        {"a short hash", head + "file\tdata/ok.txt\tabc\t-\t-\t-\n"},
        {"an unknown version", "skarnveil-maps pack record 3\npack\tp.zip\n"},
        {"a bad mode", head + "file\tdata/ok.txt\t" + hash + "\t" + hash + "\t9999\t1.000000000\n"},
        {"no pack", "skarnveil-maps pack record 2\nsequence\t3\n"},
        {"a negative written size", head + "file\tdata/ok.txt\t" + hash + "\t-\t-\t-\t-5\t1.000000000\n"},
        {"a written time without its nanoseconds",
         head + "file\tdata/ok.txt\t" + hash + "\t-\t-\t-\t5\t1\n"},
        {"seven fields", head + "file\tdata/ok.txt\t" + hash + "\t-\t-\t-\t5\n"},
    };
    for (const auto& c : cases) {
        const TPackRecord read = ParseRecord(c.text);
        EXPECT_TRUE(read.Damaged()) << c.what;
        // Damage does not have to empty the list of files, but whatever is left in it must be a
        // path a record may name. An empty list passes too.
        for (const auto& file : read.files)
            EXPECT_TRUE(IsRecordPath(file.path) && file.path.find("..") == std::string::npos) << c.what;
    }
    // The counterpart to the cases: the shared start with a proper line is accepted, so the damage
    // above is not caused by the start.
    EXPECT_FALSE(ParseRecord(head + good).Damaged());
    // A record the transaction's first version wrote (six fields) reads as before.
    const TPackRecord six = ParseRecord(head + good);
    ASSERT_EQ(six.files.size(), 1u);
    // -1 marks a size that was not recorded, which keeps it apart from a real size of 0.
    EXPECT_EQ(six.files[0].writtenSize, -1);
    // The eight-field form is accepted when the size is not negative and the time has its nine
    // digits of nanoseconds.
    EXPECT_FALSE(ParseRecord(head + "file\tdata/ok.txt\t" + hash + "\t-\t-\t-\t5\t1.000000000\n").Damaged());
}

TEST(InstallRecordTest, JournalReadsBackAndEndsAtALineCutShort) {
    TJournal journal;
    journal.pack = ".dot\tname.zip";
    journal.sequence = 4;
    std::string text = FormatJournalHead(journal);
    // For data/a.txt the order is plan, replace, write. The look in the Replace step holds the
    // mode and time of the old map, and the Write step carries the hash of the new one.
    const std::vector<TJournalStep> steps = {
        {TJournalStep::StoreMade, "", "", {}},
        {TJournalStep::Map, "data/a.txt", "", {}},
        {TJournalStep::Folder, "worlds", "", {}},
        {TJournalStep::Replace, "data/a.txt", std::string(64, 'b'), {true, 0600, 1577836800, 5}},
        {TJournalStep::Write, "data/a.txt", std::string(64, 'c'), {}},
    };
    // Steps are simply appended after the head, so a journal can grow line by line and a kill can
    // spoil only its end.
    for (const auto& step : steps) text += FormatJournalStep(step);
    // A kill in the middle of the next line.
    text += "write\tworlds/b.dat\t0123";
    // The last line has no line feed and a hash of only four digits. It is dropped without
    // counting as damage, and the five whole steps remain.
    const TJournal read = ParseJournal(text);
    EXPECT_TRUE(read.damage.empty()) << read.damage.front();
    EXPECT_EQ(read.pack, journal.pack);
    ASSERT_EQ(read.steps.size(), steps.size());
    EXPECT_EQ(read.steps[3].look.mode, 0600u);
    EXPECT_EQ(read.steps[3].look.nanoseconds, 5);
    EXPECT_EQ(read.steps[4].sha256, std::string(64, 'c'));
    // A line that did get its line feed has no such excuse: a path leading out of the game makes
    // the journal damaged.
    EXPECT_FALSE(ParseJournal(FormatJournalHead(journal) + "write\t../x.txt\t" +
                              std::string(64, 'c') + "\n")
                     .damage.empty());
}

// An escaped character becomes a percent sign and its two hexadecimal digits: the dot is 2E, the
// backslash 5C, the slash 2F. Only a leading dot is escaped, so .maps.zip keeps its second dot and
// two dots become %2E. with the last one unchanged. The result is neither a hidden name nor the
// parent folder, and it holds no separator.
TEST(InstallRecordTest, StoreNamesOfOddPacksAreEscaped) {
    EXPECT_EQ(StoreNameOf("All_In_One.zip"), "All_In_One.zip");
    EXPECT_EQ(StoreNameOf(".maps.zip"), "%2Emaps.zip");
    EXPECT_EQ(StoreNameOf("a\\b/c.zip"), "a%5Cb%2Fc.zip");
    EXPECT_EQ(StoreNameOf(".."), "%2E.");
}

} // namespace

namespace {

// What a kill leaves between a map's hidden file and its rename: the partials of the
// maps the journal planned go, any other hidden file stays.
TEST(InstallRecordTest, RecoveryRemovesOnlyThePartialsOfPlannedMaps) {
    TempDir work;
    const fs::path data = work.path() / "Data";
    fs::create_directories(data / "data");
    fs::create_directories(data / ".skarnveil-maps" / "packs");
    // The first name belongs to a planned map and has the six-character ending of a partial. The
    // second has an ending of four characters, and the third has a proper ending but belongs to a
    // map the journal does not name.
    for (const char* name : {".Frost.txt.partial-AbC123", ".Frost.txt.partial-keep",
                             ".Other.txt.partial-XyZ789", "Frost.txt"})
        std::ofstream(data / "data" / name) << name;
    TJournal journal;
    journal.pack = "p.zip";
    journal.sequence = 1;
    // The stream is a temporary that closes at the end of the statement, so the journal is
    // complete on disk before the store is opened.
    std::ofstream(data / ".skarnveil-maps" / "packs" / "p.zip.journal")
        << FormatJournalHead(journal) << FormatJournalStep({TJournalStep::Map, "data/Frost.txt", "", {}});
    TPackStore store(data.string());
    const std::vector<std::string> lines = RecoverInterrupted(store);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("interrupted"), std::string::npos) << lines[0];
    // Frost.txt itself stays, since the journal only planned it and has no Replace or Write step
    // for it.
    EXPECT_EQ(testing_support::NamesUnder(data / "data"),
              (std::set<std::string>{".Frost.txt.partial-keep", ".Other.txt.partial-XyZ789",
                                     "Frost.txt"}));
    EXPECT_TRUE(store.JournalNames().empty());
}

} // namespace
