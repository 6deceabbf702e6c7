// Spanned sets on removable disks: every disk of the set has the same name, and the user
// is asked to insert the disk the reader needs. A fake drive plays the disks and a scripted
// prompt plays the user swapping them.
#include "FakeRemovableDrive.h"
#include "ManifestContent.h"
#include "TestSupport.h"
#include "base/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/UserPrompt.h"
#include "zip/ZipArchive.h"
#include "zip/ZipExtract.h"

#include <gtest/gtest.h>

#include <regex>

using namespace testing_support;

namespace {

const std::string kDrivePath = "A:\\maps.zip";

// The user: inserts the disk a prompt asks for (the last one for "the last disk"), and
// answers OK, or Cancel once the script says so.
class TDiskSwappingUser : public TUserPrompt {
  public:
    explicit TDiskSwappingUser(TFakeRemovableDrive& drive) : drive_(drive) {}
    bool Ask(const std::string& caption, const std::string& text, TButtons) override {
        prompts.push_back(caption + "|" + text);
        if (cancelAfter >= 0 && static_cast<int>(prompts.size()) > cancelAfter) return false;
        std::smatch m;
        if (std::regex_search(text, m, std::regex("disk number (\\d+)")))
            drive_.Insert(std::stoi(m[1]) - 1);
        else if (text.find("last disk") != std::string::npos)
            drive_.Insert(lastDisk);
        return true;
    }
    std::vector<std::string> prompts;
    int cancelAfter = -1;
    int lastDisk = 3;

  private:
    TFakeRemovableDrive& drive_;
};

class RemovableDisks : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto& set =
            ManifestFor("spanned/infozip_split64k_first_is_zip/infozip_split64k_first_is_zip.zip");
        // Every disk of the set holds its part under the same name.
        drive = std::make_shared<TFakeRemovableDrive>(dir.path());
        for (size_t disk = 0; disk < set.parts.size(); ++disk)
            std::filesystem::copy_file(FixturePath(set.parts[disk]),
                                       drive->DiskFile(static_cast<int>(disk), "maps.zip"));
        user = std::make_shared<TDiskSwappingUser>(*drive);
        SetFileSystem(drive);
        SetUserPrompt(user);
        entries = set.entries;
    }
    void TearDown() override {
        SetFileSystem(nullptr);
        SetUserPrompt(nullptr);
    }

    TempDir dir;
    std::shared_ptr<TFakeRemovableDrive> drive;
    std::shared_ptr<TDiskSwappingUser> user;
    std::vector<ManifestEntry> entries;
};

} // namespace

TEST_F(RemovableDisks, AsksForTheLastDiskThenForEachEntrysDisk) {
    drive->Insert(0);
    TAbZipArchive archive(kDrivePath, fmOpenRead | fmShareDenyNone);
    archive.LoadItems();
    ASSERT_EQ(user->prompts.size(), 1u);
    EXPECT_EQ(user->prompts[0], "Insert floppy|Insert the last disk in the spanned disk set");
    ASSERT_EQ(archive.Count(), static_cast<int32_t>(entries.size()));
    EXPECT_TRUE(archive.IsSpanned);

    ExpectEntriesAsListed(archive, entries);
    // Entries that cross a disk boundary were read on across the disks.
    bool askedForDisk1 = false;
    for (const auto& p : user->prompts)
        askedForDisk1 =
            askedForDisk1 || p == "Insert floppy|Insert disk number 1 of the spanned disk set";
    EXPECT_TRUE(askedForDisk1);
}

TEST_F(RemovableDisks, AskingAgainUntilTheInsertedDiskHoldsTheEndRecord) {
    drive->Insert(0);
    user->lastDisk = 1; // the user first inserts a wrong disk, then the right one
    int asked = 0;
    TAbZipArchive archive(kDrivePath, fmOpenRead | fmShareDenyNone);
    archive.OnRequestLastDisk = [&](void*, bool&) { drive->Insert(++asked >= 3 ? 3 : 1); };
    archive.LoadItems();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(archive.Count(), static_cast<int32_t>(entries.size()));
}

TEST_F(RemovableDisks, CancelAbortsTheReading) {
    drive->Insert(0);
    user->cancelAfter = 0;
    TAbZipArchive archive(kDrivePath, fmOpenRead | fmShareDenyNone);
    EXPECT_THROW(archive.LoadItems(), EAbUserAbort);
}

TEST_F(RemovableDisks, CancelWhileExtractingFailsThatEntry) {
    drive->Insert(0);
    TAbZipArchive archive(kDrivePath, fmOpenRead | fmShareDenyNone);
    archive.LoadItems();
    user->cancelAfter = static_cast<int>(user->prompts.size());
    TMemoryStream out;
    EXPECT_THROW(ExtractEntryToStream(&archive, archive.ZipItem(0), &out), EAbUserAbort);
}

TEST(FixedDriveImages, MissingImageOfASetIsFileNotFound) {
    TempDir temp;
    const auto& set =
        ManifestFor("spanned/infozip_split64k_first_is_zip/infozip_split64k_first_is_zip.zip");
    // Only the first volume: images 1 to 99 are searched and the first missing one ends it.
    std::filesystem::copy_file(FixturePath(set.parts[0]), temp.path() / "maps.zip");
    TAbZipArchive archive(TFileSystem::FromHostPath((temp.path() / "maps.zip").string()),
                          fmOpenRead | fmShareDenyNone);
    EXPECT_THROW(archive.LoadItems(), EAbFileNotFound);
}

TEST(FixedDriveImages, AnImageHandlerNamesEachDisk) {
    const auto& set =
        ManifestFor("spanned/infozip_split64k_first_is_zip/infozip_split64k_first_is_zip.zip");
    TAbZipArchive archive(TFileSystem::FromHostPath(FixturePath(set.parts[0]).string()),
                          fmOpenRead | fmShareDenyNone);
    std::vector<int32_t> numbers;
    archive.OnRequestImage = [&](void*, int32_t number, std::string& name, bool&) {
        numbers.push_back(number);
        name = TFileSystem::FromHostPath(FixturePath(set.parts.back()).string());
    };
    archive.LoadItems();
    EXPECT_EQ(numbers, std::vector<int32_t>{-1});
    EXPECT_EQ(archive.Count(), static_cast<int32_t>(set.entries.size()));
}
