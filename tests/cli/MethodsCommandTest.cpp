// The newer methods and AES as a user meets them on the command line: `test` reads bzip2,
// LZMA and XZ entries, names a method it refuses, and `extract` with a password file
// writes AES entries as the plain files are, without ever showing the password.
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Arguments go to the shell as given, so callers quote each path. Output, errors and status come
// back separately.
TCapturedRun RunProgram(const std::string& arguments) {
    return RunCapturing(ShellQuoted(PROGRAM_PATH) + " " + arguments);
}

} // namespace

TEST(MethodsCommand, TestReadsLibraryMethodsAndNamesARefusedOne) {
    struct Case {
        const char* fixture;
        int status;
        // Pieces of text that must each appear somewhere in the output or the errors, not whole
        // lines.
        std::vector<std::string> lines;
    };
    // Listing and reading differ: list names PPMd as a method, while test refuses a PPMd entry
    // with status 1 and gives the method's number and name.
    const Case cases[] = {
        {"unsupported/7zip_bzip2.zip", 0, {"docs/text.txt", "readme.txt"}},
        {"unsupported/infozip_bzip2.zip", 0, {"docs/text.txt"}},
        {"unsupported/python_lzma.zip", 0, {"docs/text.txt"}},
        {"unsupported/7zip_lzma.zip", 0, {"docs/text.txt"}},
        {"methods/7zip_xz.zip", 0, {"docs/text.txt"}},
        {"unsupported/sc_ppmd.zip", 1,
         {"exe/test.exe", "Cannot extract file - unsupported compression method (98, PPMd)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        TCapturedRun run = RunProgram("test " + ShellQuoted(FixturePath(c.fixture).string()));
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        const std::string all = run.out + run.err;
        for (const auto& text : c.lines) EXPECT_NE(all.find(text), std::string::npos) << all;
        // A readable archive must also show no sign of a refusal, so an entry passed over with a
        // message fails even when the status is 0.
        if (c.status == 0) {
            EXPECT_EQ(all.find("Cannot"), std::string::npos) << all;
            EXPECT_EQ(all.find("newer version"), std::string::npos) << all;
        }
    }
}

TEST(MethodsCommand, ExtractWritesAesEntriesAsThePlainFilesAre) {
    TempDir temp;
    const fs::path plain = temp.path() / "plain";
    // The expected files come from unzip and a plain deflate archive, so the program is not
    // compared with itself. That archive and the AES fixtures must hold the same files.
    ASSERT_EQ(RunCommand("unzip -q " +
                         ShellQuoted(FixturePath("deflate/infozip_l6_default.zip").string()) +
                         " -d " + ShellQuoted(plain.string())),
              0);
    const fs::path password = temp.path() / "password";
    // The line end is part of the file but must not be taken as part of the password, or the
    // entries would not decrypt.
    WriteFileBytes(password, BytesOf("SECRET\n"));
    for (const char* fixture : {"methods/7zip_aes256_bzip2.zip", "methods/7zip_aes128_deflate.zip"}) {
        SCOPED_TRACE(fixture);
        const fs::path out = temp.path() / "out";
        // Both fixtures unpack to the same folder. Without this, files left by the first could
        // pass for the second's.
        fs::remove_all(out);
        TCapturedRun run = RunProgram("extract " + ShellQuoted(FixturePath(fixture).string()) +
                                      " --restore-paths --password-file " +
                                      ShellQuoted(password.string()) + " -d " +
                                      ShellQuoted(out.string()));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        for (const char* name : {"readme.txt", "docs/text.txt", "data/one.txt", "data/empty.txt",
                                 "data/random.bin"})
            EXPECT_EQ(ReadFileBytes(out / name), ReadFileBytes(plain / name)) << name;
        EXPECT_EQ((run.out + run.err).find("SECRET"), std::string::npos);
    }
}

TEST(MethodsCommand, AWrongPasswordWritesNothingAndIsNeverShown) {
    TempDir temp;
    const fs::path password = temp.path() / "password";
    WriteFileBytes(password, BytesOf("Hunter2-wrong\n"));
    const fs::path out = temp.path() / "out";
    TCapturedRun run = RunProgram(
        "extract " + ShellQuoted(FixturePath("methods/7zip_aes256_store.zip").string()) +
        " --password-file " + ShellQuoted(password.string()) + " -j -d " +
        ShellQuoted(out.string()));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string all = run.out + run.err;
    EXPECT_NE(all.find("invalid password"), std::string::npos) << all;
    // Looks for just the first part of the password, so a shortened form of it fails too.
    EXPECT_EQ(all.find("Hunter2"), std::string::npos) << all;
    // The folder may be absent or empty; both mean nothing was written. Even a partial file left
    // behind would fail.
    if (fs::exists(out)) {
        EXPECT_TRUE(NamesUnder(out).empty());
    }
}
