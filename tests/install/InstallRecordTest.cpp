// An install cut short: what is on disk at that moment (the backups and the running
// record) is enough to undo it.
#include "install/InstallTexts.h"
#include "install/PackInstall.h"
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

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(InstallRecordTest, InstallCutShortCanBeUndone) {
    TempDir work;
    const fs::path game = work.path() / "game", snapshot = work.path() / "snapshot";
    fs::create_directories(game / "Data" / "data");
    std::ofstream(game / "Data" / "data" / "forest.txt") << "original";
    TFakeObserver view;
    // The game folder as a crash after the text maps would leave it.
    view.onLog = [&](const std::string& line) {
        if (line == InstallTexts::kTextsExtracted)
            fs::copy(game, snapshot, fs::copy_options::recursive);
    };
    ASSERT_EQ(InstallPack(FixturePath("mappack/All_In_One.zip").string(),
                          (game / "Data").string() + "/", {}, view)
                  .result,
              irInstalled);
    ASSERT_TRUE(fs::exists(snapshot));
    ASSERT_EQ(ReadText(snapshot / "Data" / "data" / "forest.txt"), ReadText(game / "Data" / "data" / "forest.txt"));

    TPackStore store((snapshot / "Data").string());
    const std::vector<TPackRecord> records = store.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].complete);
    // It claims no file as written, yet names every file the install may touch.
    EXPECT_EQ(records[0].MapCount(), 0);
    EXPECT_EQ(records[0].files.size(), 4u);

    const TUninstallOutcome outcome = UninstallPack(store, records[0]);
    EXPECT_TRUE(outcome.kept.empty());
    EXPECT_EQ(ReadText(snapshot / "Data" / "data" / "forest.txt"), "original");
    EXPECT_FALSE(fs::exists(snapshot / "Data" / "data" / "x.TXT"));
    EXPECT_TRUE(fs::is_empty(snapshot / "Data" / "worlds"));
    EXPECT_TRUE(store.Records().empty());
    EXPECT_TRUE(fs::is_empty(snapshot / "Data" / ".skarnveil-maps" / "backups"));
}

TEST(InstallRecordTest, RecordsReadBackWhateverTheNames) {
    TPackRecord record;
    record.pack = "odd\tname\\with\nbreaks.zip";
    record.packSha256 = std::string(64, 'a');
    record.time = "2026-01-02 03:04:05";
    record.sequence = 7;
    record.complete = true;
    record.files = {{"data/tab\there.txt", std::string(64, 'b'), ""},
                    {"worlds/back\\slash.dat", std::string(64, 'c'), std::string(64, 'd')},
                    {"data/readme.doc", std::string(64, 'e'), ""}};
    const TPackRecord read = ParseRecord(FormatRecord(record));
    EXPECT_EQ(read.pack, record.pack);
    EXPECT_EQ(read.sequence, 7u);
    EXPECT_TRUE(read.complete);
    ASSERT_EQ(read.files.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.files[i].path, record.files[i].path);
        EXPECT_EQ(read.files[i].written, record.files[i].written);
        EXPECT_EQ(read.files[i].replaced, record.files[i].replaced);
    }
    EXPECT_EQ(read.MapCount(), 2);
    EXPECT_THROW(ParseRecord("something else\n"), EInOutError);
}

} // namespace
