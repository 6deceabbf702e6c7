/*
 * Compares a wildcard matcher with a slow recursive one on random short inputs, then limits the
 * time it may take on a long text. The tiny alphabets make matches and repeated stars frequent,
 * and the fixed seed draws the same cases on every run.
 */
#include "base/Utilities.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

namespace {

// The former recursive matcher, kept as the reference for the results.
bool ReferenceMatch(const std::string& t, size_t i, const std::string& p, size_t j) {
    // Positions count from 1. This test comes before the star shortcut, so an empty text does not
    // fit even "*".
    if (t.empty()) return p.empty();
    // Taken only at the start of the mask: "ab" fits "*.*" although it has no dot.
    if (j == 1 && (p == "*.*" || p == "*")) return true;
    if (p.empty()) return i == t.size() + 1;
    for (;;) {
        if (i > t.size() && j > p.size()) return true;
        if (j > p.size()) return false;
        if (p[j - 1] == '*') {
            if (j == p.size()) return true;
            // The star may take nothing (k == i) or all the rest (k one past the end).
            for (size_t k = i; k <= t.size() + 1; ++k)
                if (ReferenceMatch(t, k, p, j + 1)) return true;
            return false;
        }
        if (p[j - 1] == '?' && i <= t.size()) {
            ++i;
            ++j;
        } else if (i <= t.size() && t[i - 1] == p[j - 1]) {
            ++i;
            ++j;
        } else {
            return false;
        }
    }
}

std::string RandomText(std::mt19937& random, const std::string& alphabet, size_t maxLength) {
    std::string text(random() % (maxLength + 1), ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return text;
}

TEST(WildcardMatch, AgreesWithTheRecursiveMatcher) {
    std::mt19937 random(20240611);
    // Texts may hold "*" and "?" themselves; masks "*", "*.*" and "." appear often.
    for (int n = 0; n < 200000; ++n) {
        std::string text = RandomText(random, "ab.*?", 7);
        // Multiples of 100 use "*.*" and the other multiples of 50 use "*".
        std::string mask = n % 50 == 0 ? (n % 100 ? "*" : "*.*") : RandomText(random, "ab.*?", 6);
        ASSERT_EQ(WildcardMatch(text, 1, mask, 1), ReferenceMatch(text, 1, mask, 1))
            << "\"" << text << "\" vs \"" << mask << "\"";
    }
    // Starting positions other than the first, up to one past either end.
    for (int n = 0; n < 50000; ++n) {
        std::string text = RandomText(random, "ab*", 5);
        std::string mask = RandomText(random, "ab*?", 5);
        size_t i = 1 + random() % (text.size() + 2);
        size_t j = 1 + random() % (mask.size() + 1);
        ASSERT_EQ(WildcardMatch(text, i, mask, j), ReferenceMatch(text, i, mask, j))
            << "\"" << text << "\"@" << i << " vs \"" << mask << "\"@" << j;
    }
}

TEST(WildcardMatch, ManyStarsAgainstALongNameAnswerQuickly) {
    const std::string text(10000, 'a');
    auto start = std::chrono::steady_clock::now();
    // The text has no "b", so a matcher that retries every split among the eight stars would run
    // through a huge number of them before failing.
    EXPECT_FALSE(WildcardMatch(text, 1, "*a*a*a*a*a*a*a*b", 1));
    EXPECT_TRUE(WildcardMatch(text + "b", 1, "*a*a*a*a*a*a*a*b", 1));
    EXPECT_FALSE(NameFitsMask("maps\\" + text + ".txt", "*a*a*a*a*a*a*a*b.txt"));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(300));
}

} // namespace
