// The registry reader keeping only the subtrees asked for.
#include "discovery/Registry.h"

#include "RegistryText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::FixturePath;
using registry_text::Key;
using registry_text::kHeader;
using testing_support::TempDir;

namespace {

// One entry ends with a backslash and the other does not; the cases below expect both to select
// their subtree.
const std::vector<std::string> kGameSubtrees = {"Software\\Quillmere",
                                                "Software\\Wow6432Node\\Quillmere\\"};

TEST(RegistrySubtrees, OnlyTheAskedSubtreesAreKept) {
    // Four backslashes in the source are two in the text, which is the escaped form of one. The
    // last key is written in lower case, so it is kept only if the filter ignores case.
    std::string text = std::string(kHeader) + Key("Software\\\\Other\\\\App", "C:\\\\Other\\\\") +
                       Key("Software\\\\Quillmere\\\\Skarnveil\\\\1.0", "C:\\\\Game\\\\") +
                       Key("Software\\\\QuillmereX\\\\App", "C:\\\\X\\\\") +
                       Key("software\\\\wow6432node\\\\quillmere\\\\Tool", "C:\\\\Tool\\\\");
    TRegistryReader reg = TRegistryReader::FromText(text, kGameSubtrees);
    struct Case {
        const char* key;
        const char* appPath; // empty: not kept
    } cases[] = {
        {"Software\\Quillmere\\Skarnveil\\1.0", "C:\\Game\\"},
        {"SOFTWARE\\QUILLMERE\\SKARNVEIL\\1.0", "C:\\Game\\"},
        {"Software\\Quillmere\\Tool", "C:\\Tool\\"}, // through the 32-bit twin
        {"Software\\Other\\App", ""},
        {"Software\\QuillmereX\\App", ""}, // a longer name is another subtree
    };
    for (const auto& c : cases) {
        // An empty appPath serves both checks: the key must not exist, and the read must give back
        // its empty default.
        EXPECT_EQ(reg.KeyExists(c.key), *c.appPath != '\0') << c.key;
        reg.SetCurSubKey(c.key);
        EXPECT_EQ(reg.ReadString("AppPath", ""), c.appPath) << c.key;
    }
    // The same text read without a list still has QuillmereX, so its absence above comes from the
    // filter and not from the parsing.
    TRegistryReader all = TRegistryReader::FromText(text);
    all.SetCurSubKey("Software\\QuillmereX\\App");
    EXPECT_EQ(all.ReadString("AppPath", ""), "C:\\X\\");
}

} // namespace
