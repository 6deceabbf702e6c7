// Files made below a trusted folder: the hidden temporary file goes away unless committed,
// a commit replaces (never follows) a link, and folder walks never pass through a link.
#include "platform/SafeFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;
namespace fs = std::filesystem;

TEST(PendingFile, WithoutCommitNothingStays) {
    TempDir temp;
    WriteFileBytes(temp.path() / "map.dat", BytesOf("old"));
    {
        TFolderHandle folder = TFolderHandle::OpenTrusted(temp.str());
        TPendingFile file(folder, "map.dat");
        EXPECT_EQ(file.TemporaryName().rfind(".map.dat.partial-", 0), 0u);
        EXPECT_TRUE(fs::exists(temp.path() / file.TemporaryName()));
        file.WriteBuffer("new data", 8);
    }
    EXPECT_EQ(ReadFileBytes(temp.path() / "map.dat"), BytesOf("old"));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

// Unnamed files show no name at all until they take their final one (durably).
TEST(PendingFile, AnUnnamedFileAppearsOnlyUnderItsFinalName) {
    TempDir temp;
    WriteFileBytes(temp.path() / "set.zip", BytesOf("old"));
    TFolderHandle folder = TFolderHandle::OpenTrusted(temp.str());
    {
        TPendingFile discarded(folder, "set.zip", TPendingFile::Unnamed);
        discarded.WriteBuffer("lost", 4);
        EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
    }
    TPendingFile file(folder, "set.zip", TPendingFile::Unnamed);
    file.WriteBuffer("new", 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
    file.Commit(true);
    EXPECT_EQ(ReadFileBytes(temp.path() / "set.zip"), BytesOf("new"));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST(PendingFile, CommitReplacesALinkInsteadOfWritingThroughIt) {
    TempDir temp;
    fs::create_directories(temp.path() / "in");
    WriteFileBytes(temp.path() / "victim", BytesOf("keep"));
    fs::create_symlink(temp.path() / "victim", temp.path() / "in" / "map.dat");
    TFolderHandle folder = TFolderHandle::OpenTrusted((temp.path() / "in").string());
    TPendingFile file(folder, "map.dat");
    file.WriteBuffer("new", 3);
    file.SetMode(0640);
    file.Commit();
    EXPECT_EQ(ReadFileBytes(temp.path() / "victim"), BytesOf("keep"));
    EXPECT_FALSE(fs::is_symlink(temp.path() / "in" / "map.dat"));
    EXPECT_EQ(ReadFileBytes(temp.path() / "in" / "map.dat"), BytesOf("new"));
    EXPECT_EQ(fs::status(temp.path() / "in" / "map.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(FolderWalk, PartsBelowTheTrustedFolderAreNeverLinks) {
    TempDir temp;
    fs::create_directories(temp.path() / "outside");
    fs::create_directories(temp.path() / "base" / "real");
    fs::create_directory_symlink(temp.path() / "outside", temp.path() / "base" / "link");
    WriteFileBytes(temp.path() / "base" / "file", BytesOf("x"));
    TFolderHandle base = TFolderHandle::OpenTrusted((temp.path() / "base").string());

    EXPECT_TRUE(base.OpenBelow({"real"}, false).has_value());
    EXPECT_FALSE(base.OpenBelow({"missing", "deeper"}, false).has_value());
    EXPECT_TRUE(base.OpenBelow({"new", "deeper"}, true).has_value());
    EXPECT_TRUE(fs::is_directory(temp.path() / "base" / "new" / "deeper"));
    for (const std::vector<std::string>& parts :
         {std::vector<std::string>{"link"}, {"link", "sub"}, {"file", "sub"}, {".."}})
        EXPECT_THROW(base.OpenBelow(parts, true), ELinkInPath) << parts[0];
    EXPECT_TRUE(fs::is_empty(temp.path() / "outside"));
    EXPECT_EQ(base.KindOf("link"), TNameKind::Link);
    EXPECT_EQ(base.KindOf("file"), TNameKind::File);
    EXPECT_EQ(base.KindOf("nothing"), TNameKind::Missing);
}
