// The one progress bar of the command line: drawn in place, only for work that lasts,
// wiped before other lines.
#include "cli/ProgressBar.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

using namespace std::chrono_literals;

TEST(ProgressBar, ShortWorkDrawsNothing) {
    std::ostringstream out;
    {
        TProgressBar bar(out, true, 10s);
        bar.Show(50, "maps/forest.txt");
        bar.Clear();
    }
    EXPECT_EQ(out.str(), "");
}

TEST(ProgressBar, LongWorkIsDrawnInPlaceAndWipedAtTheEnd) {
    std::ostringstream out;
    {
        TProgressBar bar(out, true, 20ms);
        bar.Show(10, "early");
        std::this_thread::sleep_for(40ms);
        bar.Show(50, "maps/forest.txt");
        bar.Show(50, "maps/forest.txt"); // unchanged: not drawn again
    }
    EXPECT_EQ(out.str(), "\r[" + std::string(20, '#') + std::string(20, '.') +
                             "] 50% maps/forest.txt\033[K\r\033[K");
}

TEST(ProgressBar, LongNamesKeepTheirEndAndWholeCharacters) {
    std::ostringstream out;
    TProgressBar bar(out, true);
    // 40 two-byte characters, then the end that tells the files apart.
    std::string name;
    for (int i = 0; i < 40; ++i) name += "\xc3\xa9";
    name += "/end.txt";
    bar.Show(100, name);
    const std::string shown = out.str();
    EXPECT_NE(shown.find("] 100% ..."), std::string::npos) << shown;
    EXPECT_NE(shown.find("/end.txt\033[K"), std::string::npos) << shown;
    // No character cut in two: after "..." comes the first byte of one.
    const size_t dots = shown.find("...");
    EXPECT_NE(static_cast<unsigned char>(shown[dots + 3]) & 0xC0, 0x80) << shown;
}

TEST(ProgressBar, NothingWithoutATerminal) {
    std::ostringstream out;
    TProgressBar bar(out, false);
    bar.Show(100, "x");
    bar.Clear();
    EXPECT_EQ(out.str(), "");
}
