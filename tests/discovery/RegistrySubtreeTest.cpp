// The registry reader keeping only the subtrees asked for.
#include "discovery/Registry.h"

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
using testing_support::TempDir;

namespace {

const char* const kHeader = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                            "#arch=win64\n\n";

std::string Key(const std::string& escapedName, const std::string& appPath) {
    return "[" + escapedName + "] 1702633000\n#time=1da2e7c3a5b1f20\n\"AppPath\"=\"" + appPath +
           "\"\n\"Blob\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,\\\n"
           "  14,15,16,17,18,19\n\n";
}

const std::vector<std::string> kGameSubtrees = {"Software\\Quillmere",
                                                "Software\\Wow6432Node\\Quillmere\\"};

TEST(RegistrySubtrees, OnlyTheAskedSubtreesAreKept) {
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
        EXPECT_EQ(reg.KeyExists(c.key), *c.appPath != '\0') << c.key;
        reg.SetCurSubKey(c.key);
        EXPECT_EQ(reg.ReadString("AppPath", ""), c.appPath) << c.key;
    }
    TRegistryReader all = TRegistryReader::FromText(text);
    all.SetCurSubKey("Software\\QuillmereX\\App");
    EXPECT_EQ(all.ReadString("AppPath", ""), "C:\\X\\");
}

} // namespace
