// extract on a terminal asks before it replaces a file of the user's: the program runs on
// a real pseudo-terminal (Python's pty) that types the answers as the questions come.
#include "TerminalRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct TPromptCase {
    std::string answers;
    int questions;       // overwrite questions asked
    bool forestReplaced; // out/maps/forest.txt
    bool readmeReplaced; // out/readme.doc
    std::string renamedTo = "";
};

class OverwritePrompt : public ::testing::TestWithParam<TPromptCase> {};

std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

} // namespace

TEST_P(OverwritePrompt, AnswersDecideWhichFilesAreReplaced) {
    const TPromptCase& c = GetParam();
    TempDir work;
    const fs::path out = work.path() / "out";
    fs::create_directories(out / "maps");
    WriteFileBytes(out / "maps" / "forest.txt", BytesOf("mine\n"));
    WriteFileBytes(out / "readme.doc", BytesOf("mine\n"));
    // Each question (the overwrite one, then the new name) takes the next answer.
    std::vector<std::string> answers;
    std::istringstream words(c.answers);
    for (std::string word; words >> word;) answers.push_back(word);
    const TTerminalRun run = RunOnTerminal(
        work.path(),
        {PROGRAM_PATH, "extract", FixturePath("mappack/All_In_One.zip").string(), "-d", out.string()},
        answers, {"", {"[r]ename:", "new name:"}});
    const std::string& shown = run.shown;
    const int status = run.status;
    SCOPED_TRACE(c.answers + "\n" + shown);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Count(shown, "? [y]es, [n]o, [A]ll, [N]one, [r]ename:"), c.questions);
    EXPECT_NE(shown.find("replace " + out.string() + "/maps/forest.txt?"), std::string::npos);
    EXPECT_EQ(Text(out / "maps" / "forest.txt") != "mine\n", c.forestReplaced);
    EXPECT_EQ(Text(out / "readme.doc") != "mine\n", c.readmeReplaced);
    // Entries with no file in the way are written without a question.
    EXPECT_EQ(fs::file_size(out / "worlds" / "Big.DAT"), 132846u);
    if (!c.renamedTo.empty()) { EXPECT_EQ(fs::file_size(out / "maps" / c.renamedTo), 6000u); }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OverwritePrompt,
    ::testing::Values(TPromptCase{"n y", 2, false, true}, TPromptCase{"y n", 2, true, false},
                      TPromptCase{"A", 1, true, true}, TPromptCase{"N", 1, false, false},
                      TPromptCase{"maybe n n", 3, false, false},
                      TPromptCase{"r forest-new.txt n", 2, false, false, "forest-new.txt"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });
