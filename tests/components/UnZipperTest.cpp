/*
 * Drives TAbUnZipper against real archives on disk: a small stored pack built afresh for the
 * fixture class, and prepared files for a bad checksum and for encryption. The tests set handlers
 * and properties, open an archive through SetFileName, unpack by mask, and then look at the
 * events, the exceptions and the files left in the output folder. Opening fires events and moves
 * the meters by itself, so handlers that count it are assigned first and recorded values are
 * cleared before unpacking.
 */
#include "components/UnZipper.h"

#include "TestSupport.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using testing_support::FixturePath;
using testing_support::TempDir;

namespace {

// Tests build host paths with std::filesystem, but the component is given, and gives back, names
// in the form FromHostPath returns. Expected values therefore go through here too.
std::string Engine(const fs::path& path) {
    return TFileSystem::FromHostPath(path.string());
}

// A stored pack made with Info-ZIP zip, so that these tests need no decompressor:
// maps/a.txt, maps/b.dat, c.txt, readme.doc.
class UnZipperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::path src = dir_.path() / "src";
        fs::create_directories(src / "maps");
        std::ofstream(src / "maps" / "a.txt") << "alpha\n";
        std::ofstream(src / "maps" / "b.dat") << "bravo\n";
        std::ofstream(src / "c.txt") << "charlie\n";
        std::ofstream(src / "readme.doc") << "delta\n";
        pack_ = dir_.path() / "pack.zip";
        // Zipping from inside src keeps the stored names relative, and -D leaves out an entry for
        // the maps folder. The catalogue thus holds exactly four items, a count the progress
        // figures below depend on.
        ASSERT_EQ(testing_support::RunCommand("cd '" + src.string() + "' && zip -q -0 -D '" +
                                              pack_.string() +
                                              "' maps/a.txt maps/b.dat c.txt "
                                              "readme.doc"),
                  0);
        out_ = dir_.path() / "out";
        fs::create_directories(out_);
    }

    TempDir dir_;
    fs::path pack_;
    fs::path out_;
};

// Keeps the positions it is sent in order, so a test can check the first (the reset) and the last
// (the end of the run).
class TRecordingMeter : public TAbMeter {
  public:
    using TAbMeter::TAbMeter;
    void DoProgress(uint8_t progress) override { positions.push_back(progress); }
    std::vector<int> positions;
};

TEST(UnZipperDefaults, Table) {
    TAbUnZipper unzip(nullptr);
    EXPECT_EQ(unzip.Version(), "2.04");
    // The setter is accepted but has no effect: the version reads the same afterwards.
    unzip.SetVersion("9.99");
    EXPECT_EQ(unzip.Version(), "2.04");
    EXPECT_EQ(unzip.ExtractOptions(), eoCreateDirs);
    EXPECT_EQ(unzip.PasswordRetries(), 3);
    EXPECT_FALSE(unzip.Logging());
    EXPECT_EQ(unzip.LogFile(), "");
    EXPECT_EQ(unzip.BaseDirectory(), "");
    EXPECT_EQ(unzip.FileName(), "");
    EXPECT_EQ(unzip.Password(), "");
    EXPECT_EQ(unzip.TempDirectory(), "");
    EXPECT_EQ(unzip.OpenArchive(), nullptr);
    EXPECT_EQ(unzip.ItemProgressMeter(), nullptr);
    EXPECT_EQ(unzip.ArchiveProgressMeter(), nullptr);
}

TEST_F(UnZipperTest, OpensExtractsAndRelaysWithItselfAsSender) {
    TAbUnZipper unzip(nullptr);
    std::vector<int> archiveProgress;
    std::vector<std::string> confirmed;
    int changes = 0, loads = 0;
    unzip.OnChange = [&](void* sender) {
        EXPECT_EQ(sender, &unzip);
        ++changes;
    };
    unzip.OnLoad = [&](void* sender) {
        EXPECT_EQ(sender, &unzip);
        ++loads;
    };
    unzip.OnArchiveProgress = [&](void* sender, uint8_t progress, bool&) {
        EXPECT_EQ(sender, &unzip);
        archiveProgress.push_back(progress);
    };
    unzip.OnConfirmProcessItem = [&](void* sender, TAbArchiveItem* item, TAbProcessType type,
                                     bool& confirm) {
        EXPECT_EQ(sender, &unzip);
        EXPECT_EQ(type, pkExtract);
        // confirm arrives already true, so a handler that leaves it alone lets the item through.
        EXPECT_TRUE(confirm);
        confirmed.push_back(item->StoredName());
    };
    unzip.SetFileName(Engine(pack_));
    ASSERT_NE(unzip.ArchiveOf(), nullptr);
    EXPECT_EQ(unzip.ArchiveOf()->Count(), 4);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(loads, 1);
    // The settings went onto the archive.
    EXPECT_EQ(unzip.ArchiveOf()->ExtractOptions, eoCreateDirs);
    EXPECT_EQ(unzip.ArchiveOf()->PasswordRetries, 3);

    // Opening reports progress as well, so its values are dropped to leave those of UnpackFiles
    // alone.
    archiveProgress.clear();
    unzip.SetBaseDirectory(Engine(out_) + "\\");
    EXPECT_EQ(unzip.BaseDirectory(), Engine(out_)); // normalised by the archive
    unzip.UnpackFiles("*.txt");
    EXPECT_EQ(confirmed.size(), 2u);
    // Progress counts all four items of the catalogue, not just the two that match the mask: 1 of
    // 4 is 25, then 50, 75 and 100. One more 100 closes the run.
    EXPECT_EQ(archiveProgress, (std::vector<int>{25, 50, 75, 100, 100}));
    EXPECT_TRUE(fs::exists(out_ / "a.txt"));
    EXPECT_TRUE(fs::exists(out_ / "c.txt"));
    // The mask matched maps/a.txt in spite of its folder, and the file landed directly in out_ as
    // a.txt, because the default options hold eoCreateDirs without eoRestorePath.
    EXPECT_FALSE(fs::exists(out_ / "maps"));
    EXPECT_FALSE(fs::exists(out_ / "b.dat"));
}

TEST_F(UnZipperTest, SameNameReopensAndMissingNameClosesTheArchive) {
    TAbUnZipper unzip(nullptr);
    int changes = 0, loads = 0;
    unzip.OnChange = [&](void*) { ++changes; };
    unzip.OnLoad = [&](void*) { ++loads; };
    unzip.SetFileName(Engine(pack_));
    // Setting an unchanged name is not skipped: the archive is opened anew and both events fire a
    // second time.
    unzip.SetFileName(Engine(pack_));
    EXPECT_NE(unzip.OpenArchive(), nullptr);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(loads, 2); // the catalogue was read again

    // A file that does not exist raises nothing here. The previous archive is dropped and OnChange
    // still fires; the error comes as EAbNoArchive from the first call that needs an archive.
    unzip.SetFileName(Engine(dir_.path() / "nothing.zip"));
    EXPECT_EQ(unzip.OpenArchive(), nullptr);
    EXPECT_EQ(changes, 3);
    EXPECT_THROW(unzip.UnpackFiles("*.txt"), EAbNoArchive);
}

TEST_F(UnZipperTest, LoadingAndDesigning) {
    {
        // A FileName from the form description opens the archive while loading; OnChange
        // fires for it and again at the end of loading.
        TAbUnZipper unzip(nullptr);
        int changes = 0;
        unzip.OnChange = [&](void*) { ++changes; };
        unzip.BeginLoading();
        unzip.SetFileName(Engine(pack_));
        EXPECT_NE(unzip.OpenArchive(), nullptr);
        unzip.Loaded();
        // One change comes from SetFileName and one from Loaded.
        EXPECT_EQ(changes, 2);
    }
    {
        TAbUnZipper unzip(nullptr);
        int changes = 0;
        unzip.OnChange = [&](void*) { ++changes; };
        // While designing, the name is only stored: no archive is opened and no event fires.
        unzip.SetDesigning(true);
        unzip.SetFileName(Engine(pack_));
        EXPECT_EQ(unzip.FileName(), Engine(pack_));
        EXPECT_EQ(unzip.OpenArchive(), nullptr);
        EXPECT_EQ(changes, 0);
        unzip.SetLogFile(Engine(dir_.path() / "log.txt"));
        EXPECT_FALSE(unzip.Logging()); // not switched while designing
    }
}

TEST_F(UnZipperTest, LogFileSwitchesLogging) {
    TAbUnZipper unzip(nullptr);
    unzip.SetFileName(Engine(pack_));
    fs::path log = dir_.path() / "unzip.log";
    // Naming a log file is itself the switch. It turns logging on for the component and for the
    // archive already open, and creates the file at once; an empty name turns both off again.
    unzip.SetLogFile(Engine(log));
    EXPECT_TRUE(unzip.Logging());
    EXPECT_TRUE(unzip.ArchiveOf()->Logging());
    EXPECT_TRUE(fs::exists(log));
    unzip.SetLogFile("");
    EXPECT_FALSE(unzip.Logging());
    EXPECT_FALSE(unzip.ArchiveOf()->Logging());
}

TEST_F(UnZipperTest, BaseDirectoryChecks) {
    TAbUnZipper unzip(nullptr);
    // Without an archive the value is only stored.
    unzip.SetBaseDirectory("C:\\nowhere\\");
    // Neither the folder's existence nor the trailing backslash is looked at yet. An open archive
    // would check the first and strip the second.
    EXPECT_EQ(unzip.BaseDirectory(), "C:\\nowhere\\");
    unzip.SetBaseDirectory(Engine(out_));
    unzip.SetFileName(Engine(pack_));
    // With an archive open the folder must exist. The setter throws before anything is replaced,
    // so the earlier value stays in force.
    EXPECT_THROW(unzip.SetBaseDirectory(Engine(dir_.path() / "missing")), EAbNoSuchDirectory);
    EXPECT_EQ(unzip.BaseDirectory(), Engine(out_));

    // A base directory deleted meanwhile fails the next opening, which keeps the archive.
    fs::remove_all(out_);
    EXPECT_THROW(unzip.SetFileName(Engine(pack_)), EAbNoSuchDirectory);
    EXPECT_NE(unzip.OpenArchive(), nullptr);
}

TEST_F(UnZipperTest, MetersFollowProgressAndLeaveWhenRemoved) {
    // The form owns the three components created on the heap below, so the unzipper is never
    // deleted by hand here.
    TComponent form(nullptr);
    auto* unzip = new TAbUnZipper(&form);
    auto* archiveMeter = new TRecordingMeter(&form);
    auto* itemMeter = new TRecordingMeter(&form);
    unzip->SetArchiveProgressMeter(archiveMeter);
    unzip->SetItemProgressMeter(itemMeter);
    unzip->SetFileName(Engine(pack_));
    // Opening alone has already taken the archive meter from 0 to 100, before anything is
    // unpacked.
    ASSERT_FALSE(archiveMeter->positions.empty());
    EXPECT_EQ(archiveMeter->positions.front(), 0); // reset when the archive was opened
    EXPECT_EQ(archiveMeter->positions.back(), 100);
    unzip->SetBaseDirectory(Engine(out_));
    itemMeter->positions.clear();
    unzip->UnpackFiles("*.dat");
    EXPECT_FALSE(itemMeter->positions.empty());
    EXPECT_EQ(itemMeter->positions.front(), 0); // reset when the item was confirmed

    // Deleting a meter must clear the unzipper's pointer to it, or the next progress report would
    // write to freed memory. The other meter stays attached.
    delete itemMeter;
    EXPECT_EQ(unzip->ItemProgressMeter(), nullptr);
    EXPECT_EQ(unzip->ArchiveProgressMeter(), archiveMeter);
    delete archiveMeter;
    EXPECT_EQ(unzip->ArchiveProgressMeter(), nullptr);
    unzip->UnpackFiles("*.dat"); // no meter left to touch
    // Just the unzipper is left, since each meter also left its owner's list when it was deleted.
    EXPECT_EQ(form.Components().size(), 1u);
}

TEST_F(UnZipperTest, FailedEntryIsReportedWithItsMessage) {
    TAbUnZipper unzip(nullptr);
    std::vector<std::pair<std::string, int32_t>> failures;
    unzip.OnProcessItemFailure = [&](void* sender, TAbArchiveItem* item, TAbProcessType type,
                                     TAbErrorClass errorClass, int32_t errorCode) {
        EXPECT_EQ(sender, &unzip);
        EXPECT_EQ(type, pkExtract);
        EXPECT_EQ(errorClass, ecArchiveEngine);
        EXPECT_FALSE(unzip.ItemFailureMessage().empty());
        failures.emplace_back(item->StoredName(), errorCode);
    };
    unzip.SetFileName(Engine(FixturePath("broken/wrong_crc_field.zip")));
    unzip.SetBaseDirectory(Engine(out_));
    unzip.UnpackFiles("*.txt");
    // A bad entry does not end the run: the failure goes to the handler, UnpackFiles returns
    // normally, and the other matching entry is still written.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, "readme.txt");
    EXPECT_EQ(failures[0].second, 23); // CRC mismatch
    EXPECT_TRUE(fs::exists(out_ / "text.txt"));
}

TEST_F(UnZipperTest, FailureMessageIsTheEntrysOwnAndClearedForTheNextEntry) {
    TAbUnZipper unzip(nullptr);
    std::vector<std::string> seenAtFailure, seenAtConfirm;
    unzip.OnProcessItemFailure = [&](void*, TAbArchiveItem*, TAbProcessType, TAbErrorClass,
                                     int32_t) {
        seenAtFailure.push_back(unzip.ItemFailureMessage());
    };
    // Confirmation comes before an entry is processed, so reading the message here shows whether
    // the previous entry's failure has been cleared by then.
    unzip.OnConfirmProcessItem = [&](void*, TAbArchiveItem*, TAbProcessType, bool&) {
        seenAtConfirm.push_back(unzip.ItemFailureMessage());
    };
    unzip.SetFileName(Engine(FixturePath("broken/wrong_crc_field.zip")));
    unzip.SetBaseDirectory(Engine(out_));
    // readme.txt fails its CRC-32 check, docs/text.txt then extracts.
    unzip.UnpackFiles("*.txt");
    EXPECT_EQ(seenAtFailure, std::vector<std::string>{EAbZipBadCRC().what()});
    // The first value is empty because nothing has failed yet, the second because the message of
    // readme.txt was wiped before docs/text.txt was confirmed.
    EXPECT_EQ(seenAtConfirm, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(unzip.ItemFailureMessage(), "");
    EXPECT_TRUE(fs::exists(out_ / "text.txt"));
}

TEST_F(UnZipperTest, OverwriteConfirmationCanRename) {
    TAbUnZipper unzip(nullptr);
    unzip.SetFileName(Engine(pack_));
    unzip.SetBaseDirectory(Engine(out_));
    // This file occupies the target name, which is what makes the extraction ask.
    std::ofstream(out_ / "c.txt") << "old";
    std::vector<std::string> asked;
    unzip.OnConfirmOverwrite = [&](std::string& name, bool& confirm) {
        EXPECT_TRUE(confirm);
        asked.push_back(name);
        // The name is passed by reference, so assigning to it redirects the output while confirm
        // stays true. The file already there must keep its content, as the end of the test checks.
        name = Engine(out_ / "c-new.txt");
    };
    unzip.UnpackFiles("c.txt");
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(fs::exists(out_ / "c-new.txt"));
    std::ifstream old(out_ / "c.txt");
    std::string text((std::istreambuf_iterator<char>(old)), {});
    EXPECT_EQ(text, "old");
}

TEST_F(UnZipperTest, PasswordRequestUpdatesThePassword) {
    // Encrypted stored entries from Info-ZIP zip, kept as a fixture: the wrong password
    // must fail the one-byte check, which a fresh archive's random header would pass
    // once in 256 runs.
    const fs::path pack = FixturePath("encryption/infozip_zipcrypto_stored.zip");
    TAbUnZipper unzip(nullptr);
    unzip.SetPassword("wrong");
    int asked = 0;
    unzip.OnNeedPassword = [&](void* sender, std::string& newPassword) {
        EXPECT_EQ(sender, &unzip);
        ++asked;
        newPassword = "secret";
    };
    unzip.SetFileName(Engine(pack));
    unzip.SetBaseDirectory(Engine(out_));
    unzip.UnpackFiles("*.txt");
    // One request is enough, because the answer replaces the password on both the component and
    // the open archive.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(unzip.Password(), "secret");
    EXPECT_EQ(unzip.ArchiveOf()->Password, "secret");
    EXPECT_TRUE(fs::exists(out_ / "readme.txt"));
}

} // namespace

// Links are the extraction's to make only when asked: by default (as the installer
// extracts) a link entry is a file holding its target, and no link is ever made.
TEST(UnZipperLinks, MadeOnlyWhenTheOptionsAskForThem) {
    TempDir dir;
    fs::path src = dir.path() / "src";
    fs::create_directories(src);
    std::ofstream(src / "a.txt") << "alpha\n";
    fs::create_symlink("a.txt", src / "link.txt");
    fs::path pack = dir.path() / "links.zip";
    // -y stores the link itself. Without it zip would follow the link and store a second copy of
    // alpha, and no option could bring a link back.
    ASSERT_EQ(testing_support::RunCommand("cd '" + src.string() + "' && zip -qy '" +
                                          pack.string() + "' a.txt link.txt"),
              0);
    struct Case {
        TAbExtractOptions options;
        bool link;
    };
    for (Case c : {Case{eoCreateDirs, false}, Case{eoCreateDirs | eoRestorePath, false},
                   Case{eoCreateDirs | eoRestorePath | eoRestoreLinks | eoRestoreFolders, true}}) {
        SCOPED_TRACE(c.options);
        // The option values differ from row to row, so each run gets its own empty folder and
        // never meets a file from an earlier one.
        fs::path out = dir.path() / ("out" + std::to_string(c.options));
        fs::create_directories(out);
        TAbUnZipper unzip(nullptr);
        unzip.SetFileName(Engine(pack));
        // The archive is already open at this point, so the setter has to pass the options on to
        // it; the last row fails if they stay on the component.
        unzip.SetExtractOptions(c.options);
        unzip.SetBaseDirectory(Engine(out));
        unzip.UnpackFiles("*.txt");
        // is_symlink looks at the link itself. When no link is made, the file holds the five bytes
        // a.txt, the target's name, and not the content of that file.
        EXPECT_EQ(fs::is_symlink(out / "link.txt"), c.link);
        if (c.link)
            EXPECT_EQ(fs::read_symlink(out / "link.txt"), "a.txt");
        else
            EXPECT_EQ(testing_support::ReadFileBytes(out / "link.txt"),
                      testing_support::BytesOf("a.txt"));
    }
}
