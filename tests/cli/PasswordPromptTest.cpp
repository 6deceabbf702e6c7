// The password questions of extract and test on a real pseudo-terminal (Python's pty):
// each names its entry, a wrong answer is said with the tries left and asked again for
// the same entry (three tries in all, the engine's count), the right one serves the next
// entries; without a terminal an encrypted entry "needs a password"; a signal at the
// question gives the terminal its echo back.
#include "TerminalRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Words of a line, split at spaces.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// top/a.txt and top/b.txt under AES-256 with "secret" (7-Zip), and a ZipCrypto archive
// whose two entries have passwords of their own (zip).
class PasswordPrompt : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path src = work_.path() / "src";
        fs::create_directories(src / "top");
        WriteFileBytes(src / "top" / "a.txt", BytesOf("first\n"));
        WriteFileBytes(src / "top" / "b.txt", BytesOf("second\n"));
        const std::string in = "cd " + ShellQuoted(src.string()) + " && ";
        ASSERT_EQ(RunCommand(in + "7zz a -tzip -psecret -mem=AES256 ../aes.zip top/a.txt "
                                  "top/b.txt >/dev/null"),
                  0);
        ASSERT_EQ(testing_support::MakeWithDistinctPasswordChecks(
                      in + "zip -q -P one ../two.zip top/a.txt && zip -q -P two ../two.zip "
                           "top/b.txt",
                      (work_.path() / "two.zip").string(), {"one", "two"}),
                  0);
    }

    // The terminal's transcript, then "echo on" or "echo off" as the terminal was left;
    // status set to the program's. answers: one word each; INT sends SIGINT.
    std::string OnTerminal(const std::string& arguments, const std::string& answers,
                           int& status) const {
        std::vector<std::string> argv = Words(arguments);
        argv.insert(argv.begin(), PROGRAM_PATH);
        const TTerminalRun run =
            RunOnTerminal(work_.path(), argv, Words(answers), {"Password for ", {":"}, true});
        status = run.status;
        return run.shown + (run.echoOnAtEnd ? "echo on\n" : "echo off\n");
    }
    fs::path Out() const { return work_.path() / "out"; }

    TempDir work_;
};

} // namespace

TEST_F(PasswordPrompt, AWrongAnswerIsSaidAndAskedAgainForTheSameEntry) {
    int status = 0;
    const std::string shown = OnTerminal("extract aes.zip -d out", "wrong1 wrong2 secret", status);
    SCOPED_TRACE(shown);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Count(shown, "Password for top/a.txt: "), 3);
    EXPECT_NE(shown.find("top/a.txt: wrong password, 2 tries left\n"), std::string::npos);
    EXPECT_NE(shown.find("top/a.txt: wrong password, 1 try left\n"), std::string::npos);
    // The right answer opens the next entry without a question.
    EXPECT_EQ(Count(shown, "Password for top/b.txt"), 0);
    EXPECT_EQ(ReadFileBytes(Out() / "top" / "a.txt"), BytesOf("first\n"));
    EXPECT_EQ(ReadFileBytes(Out() / "top" / "b.txt"), BytesOf("second\n"));
    EXPECT_NE(shown.find("echo on"), std::string::npos);
}

TEST_F(PasswordPrompt, ThreeWrongAnswersFailTheEntryAndTheNextIsAskedAnew) {
    int status = 0;
    const std::string shown = OnTerminal("extract aes.zip -d out", "w1 w2 w3 secret", status);
    SCOPED_TRACE(shown);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Count(shown, "Password for top/a.txt: "), 3);
    EXPECT_NE(shown.find("top/a.txt: Cannot extract file - invalid password"), std::string::npos);
    EXPECT_EQ(Count(shown, "Password for top/b.txt: "), 1);
    EXPECT_FALSE(fs::exists(Out() / "top" / "a.txt"));
    EXPECT_EQ(ReadFileBytes(Out() / "top" / "b.txt"), BytesOf("second\n"));
    // No partial file of the failed entry is left.
    EXPECT_EQ(NamesUnder(Out()), (std::set<std::string>{"top", "top/b.txt"}));
}

TEST_F(PasswordPrompt, EntriesWithPasswordsOfTheirOwnAreEachAskedFor) {
    int status = 0;
    const std::string shown = OnTerminal("test two.zip", "one two", status);
    SCOPED_TRACE(shown);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Count(shown, "Password for top/a.txt: "), 1);
    // The first entry's password was tried first: no "wrong" for an answer not given.
    EXPECT_EQ(Count(shown, "Password for top/b.txt: "), 1);
    EXPECT_EQ(Count(shown, "wrong password"), 0);
    EXPECT_NE(shown.find("No errors detected in 2 entries"), std::string::npos);
}

TEST_F(PasswordPrompt, InterruptedAtTheQuestionTheTerminalEchoesAgain) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "the thread sanitizer runs the handler only after the read returns";
    for (const std::string command : {"extract aes.zip -d out", "test aes.zip"}) {
        int status = 0;
        const std::string shown = OnTerminal(command, "INT", status);
        SCOPED_TRACE(command + "\n" + shown);
        EXPECT_EQ(status, 128 + 2);
        EXPECT_NE(shown.find("Password for top/a.txt: "), std::string::npos);
        EXPECT_NE(shown.find("echo on"), std::string::npos);
        EXPECT_FALSE(fs::exists(Out() / "top" / "a.txt"));
    }
}

TEST_F(PasswordPrompt, WithoutATerminalOrAFileAnEntryNeedsAPassword) {
    const std::string archive = ShellQuoted((work_.path() / "aes.zip").string());
    for (const std::string& command : {"extract " + archive + " -d " + ShellQuoted(Out().string()),
                                      "extract -p " + archive, "test " + archive}) {
        const TCapturedRun run = RunCapturing(ShellQuoted(PROGRAM_PATH) + " " + command);
        SCOPED_TRACE(command);
        EXPECT_EQ(run.status, 1);
        const std::string said = run.err + run.out;
        EXPECT_NE(said.find("top/a.txt: needs a password (use --password-file)"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("top/b.txt: needs a password (use --password-file)"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("invalid password"), std::string::npos);
    }
    // With the file, no question and no failure.
    WriteFileBytes(work_.path() / "pw", BytesOf("secret\n"));
    const TCapturedRun run = RunCapturing(ShellQuoted(PROGRAM_PATH) + " extract -p " + archive +
                                          " --password-file " +
                                          ShellQuoted((work_.path() / "pw").string()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "first\nsecond\n");
}
