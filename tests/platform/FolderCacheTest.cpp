// Folders kept open for many files: found as a walk finds them (never through a link), a
// missing one is looked for again, and a kept one stays the folder it was.
#include "platform/FolderCache.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;
namespace fs = std::filesystem;

TEST(FolderCache, FindsFoldersAsAWalkDoesAndLooksAgainForMissingOnes) {
    TempDir temp;
    fs::create_directories(temp.path() / "outside");
    fs::create_directories(temp.path() / "base" / "a" / "b");
    fs::create_directory_symlink(temp.path() / "outside", temp.path() / "base" / "link");
    WriteFileBytes(temp.path() / "base" / "file", BytesOf("x"));
    TFolderCache folders((temp.path() / "base").string());

    const auto ab = folders.Open({"a", "b"}, false);
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->identity, IdentityOfPath((temp.path() / "base" / "a" / "b").string()));
    EXPECT_EQ(folders.Open({"a", ".", "b"}, false)->identity, ab->identity);
    EXPECT_EQ(folders.Open({}, false)->identity, IdentityOfPath((temp.path() / "base").string()));

    EXPECT_FALSE(folders.Open({"later"}, false));
    fs::create_directory(temp.path() / "base" / "later");
    EXPECT_TRUE(folders.Open({"later"}, false)) << "a missing folder is not remembered";
    EXPECT_TRUE(folders.Open({"made", "deep"}, true));
    EXPECT_TRUE(fs::is_directory(temp.path() / "base" / "made" / "deep"));

    for (const std::vector<std::string>& parts :
         {std::vector<std::string>{"link"}, {"link", "sub"}, {"file", "sub"}, {".."}})
        EXPECT_THROW(folders.Open(parts, true), ELinkInPath) << parts[0];
    EXPECT_TRUE(fs::is_empty(temp.path() / "outside"));
}

// Once found, a folder whose name is given to a link is still the folder found: nothing
// is written through the link.
TEST(FolderCache, AKeptFolderIsNotFollowedToWhereItsNameNowPoints) {
    TempDir temp;
    fs::create_directories(temp.path() / "outside");
    fs::create_directories(temp.path() / "base" / "maps");
    TFolderCache folders((temp.path() / "base").string());
    const auto maps = folders.Open({"maps"}, false);
    ASSERT_TRUE(maps);
    fs::rename(temp.path() / "base" / "maps", temp.path() / "base" / "moved");
    fs::create_directory_symlink(temp.path() / "outside", temp.path() / "base" / "maps");
    const auto again = folders.Open({"maps"}, false);
    ASSERT_TRUE(again);
    TPendingFile file(again->handle, "x.map");
    file.WriteBuffer("map", 3);
    file.Commit();
    EXPECT_TRUE(fs::is_empty(temp.path() / "outside"));
    EXPECT_EQ(ReadFileBytes(temp.path() / "base" / "moved" / "x.map"), BytesOf("map"));
}
