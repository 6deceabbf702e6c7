/*
 * Runs the terminal prompt over string streams in place of a console, and checks which typed
 * answers count as consent and how the question is written.
 */
#include "cli/TerminalPrompt.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(TerminalPromptTest, AnswersTable) {
    struct Case {
        const char* typed;
        bool ok;
    } cases[] = {
        {"\n", true}, // Enter takes the default button
        {"ok\n", true},      {"O\n", true},          {"c\n", false},
        {"Cancel\n", false}, {"maybe\nno\n", false}, // asked again until the answer is understood
        {"", false},                                 // end of input: nobody answers
    };
    for (const auto& c : cases) {
        std::istringstream in(c.typed);
        std::ostringstream out;
        TTerminalPrompt prompt(in, out);
        EXPECT_EQ(prompt.Ask("Skarnveil maps", "Insert the last disk", TUserPrompt::bsOkCancel),
                  c.ok)
            << c.typed;
        // rfind limited to position 0 is a prefix test: the question must open the output, and
        // whatever follows it is left free.
        EXPECT_EQ(out.str().rfind("Skarnveil maps: Insert the last disk\n", 0), 0u);
    }
}

// With bsOk alone, end of input still gives true, whereas under bsOkCancel it gives false.
TEST(TerminalPromptTest, MessageWithOkOnly) {
    std::istringstream in("");
    std::ostringstream out;
    TTerminalPrompt prompt(in, out);
    EXPECT_TRUE(prompt.Ask("Caption", "Done", TUserPrompt::bsOk));
    EXPECT_NE(out.str().find("Caption: Done"), std::string::npos);
}

} // namespace
