// Which Data folder a folder given for the game means, on real folders.
#include "install/DataFolder.h"

#include "TestSupport.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

TEST(DataFolderMeant, EachKindOfFolderGiven) {
    TempDir work;
    const fs::path root = fs::canonical(work.path());
    // A game with its Data folder spelt in upper case and a data/ folder inside it.
    fs::create_directories(root / "Game" / "DATA" / "data");
    // A Data folder reached by a name of another case than its own.
    fs::create_directories(root / "Lower" / "data");
    // A folder that already holds the installer's store or a worlds folder.
    fs::create_directories(root / "Store" / ".skarnveil-maps");
    fs::create_directories(root / "Worlds" / "WORLDS");
    // A fresh game folder without Data.
    fs::create_directories(root / "Fresh");
    // A file named Data is no Data folder.
    fs::create_directories(root / "FileData");
    std::ofstream(root / "FileData" / "Data") << "not a folder";
    struct Case {
        const char* what;
        fs::path given;
        fs::path meant;
    } cases[] = {
        {"the game folder", root / "Game", root / "Game" / "DATA"},
        {"its Data folder", root / "Game" / "DATA", root / "Game" / "DATA"},
        {"its Data folder in another case", root / "Game" / "data", root / "Game" / "DATA"},
        {"with a final slash", root / "Game" / "", root / "Game" / "DATA"},
        {"a data child is the Data folder", root / "Lower", root / "Lower" / "data"},
        {"a folder holding the store", root / "Store", root / "Store"},
        {"a folder holding worlds", root / "Worlds", root / "Worlds"},
        {"a fresh game folder", root / "Fresh", root / "Fresh" / "Data"},
        {"a Data folder still to be made", root / "Fresh" / "Data", root / "Fresh" / "Data"},
        {"a file named Data", root / "FileData", root / "FileData" / "Data"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataFolderMeant(c.given.string()), c.meant.string() + "/") << c.what;
}

TEST(DataFolderMeant, AFolderThatDoesNotExistIsRefusedAndNotMade) {
    TempDir work;
    const fs::path root = fs::canonical(work.path());
    fs::create_directories(root / "Skarnveil");
    for (const fs::path& typo : {root / "Skarnvel", root / "Skarnvel" / "Data"}) {
        try {
            DataFolderMeant(typo.string());
            ADD_FAILURE() << typo << " was taken";
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), "the game folder " + typo.string() + " does not exist");
        }
    }
    EXPECT_FALSE(fs::exists(root / "Skarnvel"));
}

} // namespace
