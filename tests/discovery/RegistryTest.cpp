/*
 * Checks that keys and values in the text of a Wine system.reg are found and decoded, and that the
 * default prefix comes from the environment. The fixture writes the sample into a fresh temporary
 * prefix before each of its tests, and the test then builds a reader on that folder. Lookups go
 * through KeyExists, or through SetCurSubKey followed by ReadString, which reads from the key
 * selected last. The line ending test passes changed text straight to FromText instead. The prefix
 * test edits the process environment and puts WINEPREFIX back at its end.
 */
#include "discovery/Registry.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using testing_support::TempDir;

namespace {

// A system.reg as Wine writes it: header, options, timestamps, escaped backslashes,
// values of several types, binary data over continuation lines.
const char* const kSystemReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Quillmere\\Skarnveil\\1.0] 1702633000
#time=1da2e7c3a5b1f20
"AppPath"="C:\\Games\\Skarnveil\\"
"Quoted"="say \"hi\"\tend"
"Accent"="caf\xe9 \x20ac"
"Count"=dword:0000002a
"Expand"=str(2):"%ProgramFiles%\\Skarnveil"
"Blob"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\
  17,18,19
"Multi"=str(7):"a\0b\0"
@="default text"

[Software\\Wow6432Node\\Other\\App] 1702633001
#time=1da2e7c3a5b1f21
"AppPath"="D:\\Other\\"

[System\\Empty] 1702633002
#time=1da2e7c3a5b1f22
)";

// Binary mode keeps the bytes as given, and the stream closes on return, so a reader built
// afterwards finds the whole text.
void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class RegistryTest : public ::testing::Test {
  protected:
    // Runs before the test body, so the file is there when the body builds its reader. GoogleTest
    // makes a new fixture object for each test, hence a new prefix_ too.
    void SetUp() override { WriteText(prefix_.path() / "system.reg", kSystemReg); }
    TempDir prefix_;
};

TEST_F(RegistryTest, KeyExistence) {
    TRegistryReader reg(prefix_.str());
    struct Case {
        const char* key;
        bool exists;
    } cases[] = {
        {"Software\\Quillmere\\Skarnveil\\1.0", true},
        // Parents exist although only the leaf is written, in any letter case.
        {"Software\\Quillmere\\Skarnveil", true},
        {"SOFTWARE\\quillmere", true},
        {"Software\\Quillmere\\Skarnveil\\", true},
        {"Software\\Quillmere\\Skarn", false}, // a name prefix is not a parent key
        {"Software\\Quillmere\\Skarnveil\\2.0", false},
        // Found through the 32-bit view of a 64-bit prefix.
        {"Software\\Other\\App", true},
        {"Software\\Other", true},
        {"System\\Empty", true},
        {"System\\Other", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(reg.KeyExists(c.key), c.exists) << c.key;
}

TEST_F(RegistryTest, ReadStringTable) {
    TRegistryReader reg(prefix_.str());
    reg.SetCurSubKey("Software\\Quillmere\\Skarnveil\\1.0");
    // The sample is a raw string, so its escapes reach the reader undecoded: \x20ac is U+20AC and
    // comes back as the UTF-8 bytes e2 82 ac. A dword is hexadecimal in the file and decimal when
    // read: 2a is 2 * 16 + 10 = 42.
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"AppPath", "C:\\Games\\Skarnveil\\"},
        {"apppath", "C:\\Games\\Skarnveil\\"},
        {"Quoted", "say \"hi\"\tend"},
        {"Accent", "caf\xc3\xa9 \xe2\x82\xac"},
        {"Count", "42"},
        {"Expand", "%ProgramFiles%\\Skarnveil"},
        {"", "default text"},
        // Raw types are not text: the default comes back.
        {"Blob", "<def>"},
        {"Multi", "<def>"},
        {"Missing", "<def>"},
    };
    for (const auto& c : cases) EXPECT_EQ(reg.ReadString(c.name, "<def>"), c.expected) << c.name;
}

TEST_F(RegistryTest, MissingKeyOrPrefixGivesDefault) {
    TRegistryReader reg(prefix_.str());
    reg.SetCurSubKey("Software\\Quillmere\\Nothing");
    EXPECT_EQ(reg.ReadString("AppPath", ""), "");
    reg.SetCurSubKey("Software\\Other\\App");
    EXPECT_EQ(reg.ReadString("AppPath", ""), "D:\\Other\\");

    // A prefix without a system.reg still gives a usable reader, one that has no keys and answers
    // with the default.
    TempDir empty;
    TRegistryReader none(empty.str());
    EXPECT_FALSE(none.KeyExists("Software"));
    none.SetCurSubKey("Software\\Quillmere\\Skarnveil\\1.0");
    EXPECT_EQ(none.ReadString("AppPath", "x"), "x");
}

TEST_F(RegistryTest, WindowsLineEndings) {
    std::string text = kSystemReg;
    std::string crlf;
    // Every line feed gets a carriage return before it, also the one after the backslash that
    // continues the Blob value.
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    TRegistryReader reg = TRegistryReader::FromText(crlf);
    reg.SetCurSubKey("Software\\Quillmere\\Skarnveil\\1.0");
    EXPECT_EQ(reg.ReadString("AppPath", ""), "C:\\Games\\Skarnveil\\");
    EXPECT_EQ(reg.ReadString("Count", ""), "42");
}

TEST(WinePrefixTest, EnvironmentOrHome) {
    const char* saved = std::getenv("WINEPREFIX");
    // A copy is needed because changing the variable may invalidate the pointer getenv returned;
    // afterwards saved is only tested for null.
    std::string keep = saved ? saved : "";
    setenv("WINEPREFIX", "/somewhere/prefix", 1);
    EXPECT_EQ(DefaultWinePrefix(), "/somewhere/prefix");
    unsetenv("WINEPREFIX");
    EXPECT_EQ(DefaultWinePrefix(), std::string(std::getenv("HOME")) + "/.wine");
    // A variable that was not set at the start stays unset, as the unsetenv above left it.
    if (saved) setenv("WINEPREFIX", keep.c_str(), 1);
}

} // namespace
