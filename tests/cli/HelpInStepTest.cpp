// The manual page (docs/skarnveil-maps.1) and the shell completions (completions/) kept
// in step with the program's --help: a man page section for every command the main help
// lists, every option of "COMMAND --help" in that command's section, the exit statuses;
// every command and every long option in both completions.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The page as plain text: roff's escaped dashes and font changes removed.
std::string ManPageText() {
    fs::path page = fs::path(FIXTURES_DIR).parent_path().parent_path() / "docs" / "skarnveil-maps.1";
    std::ifstream in(page);
    std::stringstream text;
    text << in.rdbuf();
    std::string plain = std::regex_replace(text.str(), std::regex(R"(\\-)"), "-");
    return std::regex_replace(plain, std::regex(R"(\\f[BIRP])"), "");
}

std::string SourceFile(const std::string& relative) {
    std::ifstream in(fs::path(FIXTURES_DIR).parent_path().parent_path() / relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of the page from ".SS name" up to the next section heading.
std::string CommandSection(const std::string& page, const std::string& name) {
    std::string heading = "\n.SS " + name + "\n";
    size_t start = page.find(heading);
    if (start == std::string::npos) return "";
    size_t end = page.find("\n.S", start + heading.size());
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Help(const std::string& arguments) {
    TCapturedRun run = RunCapturing(ShellQuoted(PROGRAM_PATH) + " " + arguments);
    EXPECT_EQ(run.status, 0) << arguments << ": " << run.err;
    return run.out;
}

// The lines of a help text's section ("Commands:", "Options:") up to its blank line.
std::vector<std::string> HelpSection(const std::string& help, const std::string& title) {
    std::vector<std::string> lines;
    std::istringstream in(help);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == title) {
            inside = true;
        } else if (inside) {
            if (line.empty()) break;
            lines.push_back(line);
        }
    }
    return lines;
}

// Command names: the first word of each line that starts with two spaces and a letter.
std::vector<std::string> CommandsOf(const std::string& help) {
    std::vector<std::string> names;
    std::regex first(R"(^  ([a-z][a-z-]*)( |$))");
    for (const std::string& line : HelpSection(help, "Commands:")) {
        std::smatch match;
        if (std::regex_search(line, match, first)) names.push_back(match[1]);
    }
    return names;
}

// Option names a help lists, "-h, --help" giving both.
std::vector<std::string> OptionsOf(const std::string& help) {
    std::vector<std::string> options;
    std::regex option(R"((?:^  |, )(--?[A-Za-z][A-Za-z0-9-]*))");
    for (const std::string& line : HelpSection(help, "Options:")) {
        for (auto it = std::sregex_iterator(line.begin(), line.end(), option);
             it != std::sregex_iterator(); ++it)
            options.push_back((*it)[1]);
    }
    return options;
}

bool MentionsOption(const std::string& text, const std::string& option) {
    std::regex word("(^|[^A-Za-z0-9-])" + std::regex_replace(option, std::regex("-"), "\\-") +
                    "([^A-Za-z0-9-]|$)");
    return std::regex_search(text, word);
}

TEST(ManPage, HasASectionForEveryCommandWithEveryOptionOfItsHelp) {
    const std::string page = ManPageText();
    ASSERT_FALSE(page.empty());
    std::vector<std::string> commands = CommandsOf(Help("--help"));
    ASSERT_FALSE(commands.empty()) << "the main help lists no commands";
    for (const std::string& command : commands) {
        std::string section = CommandSection(page, command);
        ASSERT_FALSE(section.empty()) << "no section for " << command;
        std::vector<std::string> options = OptionsOf(Help(command + " --help"));
        EXPECT_FALSE(options.empty()) << command;
        for (const std::string& option : options)
            EXPECT_TRUE(MentionsOption(section, option))
                << command << " --help lists " << option << ", its section does not";
    }
}

TEST(ManPage, ListsTheMainOptionsAndTheExitStatuses) {
    const std::string page = ManPageText();
    for (const std::string& option : OptionsOf(Help("--help")))
        EXPECT_TRUE(MentionsOption(page.substr(page.find("\n.SH OPTIONS")), option)) << option;
    size_t status = page.find("\n.SH EXIT STATUS");
    ASSERT_NE(status, std::string::npos);
    for (const char* code : {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n"})
        EXPECT_NE(page.find(code, status), std::string::npos) << code;
    EXPECT_NE(page.find("--version"), std::string::npos);
    EXPECT_NE(page.find(".TH SKARNVEIL-MAPS 1"), std::string::npos);
}

// The page names the version the program reports, so an old page is noticed.
TEST(ManPage, NamesTheProgramsVersion) {
    std::string version = Help("--version");
    ASSERT_EQ(version.rfind("skarnveil-maps ", 0), 0u) << version;
    version = version.substr(15, version.find('\n') - 15);
    EXPECT_NE(ManPageText().find("\"skarnveil-maps " + version + "\""), std::string::npos)
        << version;
}

class Completion : public ::testing::TestWithParam<std::string> {};

TEST_P(Completion, OffersEveryCommandAndLongOption) {
    const std::string script = SourceFile(GetParam());
    ASSERT_FALSE(script.empty()) << GetParam();
    for (const std::string& command : CommandsOf(Help("--help"))) {
        EXPECT_TRUE(MentionsOption(script, command)) << command;
        for (const std::string& option : OptionsOf(Help(command + " --help"))) {
            if (option.rfind("--", 0) == 0 && option.size() > 2) {
                EXPECT_TRUE(MentionsOption(script, option)) << command << " " << option;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, Completion,
                         ::testing::Values("completions/skarnveil-maps.bash",
                                           "completions/_skarnveil-maps"),
                         [](const auto& info) {
                             return std::string(info.param.find("bash") != std::string::npos
                                                    ? "Bash"
                                                    : "Zsh");
                         });

} // namespace
