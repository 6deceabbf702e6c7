#include "discovery/Registry.h"

#include <gtest/gtest.h>

#include <string>

// Wine writes characters outside printable ASCII as UTF-16 code units; the reader gives
// UTF-8. A pair is one character; a high surrogate without its partner is dropped and a
// low one without its partner is kept as it stands.
TEST(RegistryUnicode, EscapedUtf16UnitsBecomeUtf8) {
    struct Case {
        const char* escaped;
        std::string text;
    };
    const Case cases[] = {
        {R"(caf\xe9)", "caf\xC3\xA9"},
        {R"(\x7ff|\x800|\xffff)", "\xDF\xBF|\xE0\xA0\x80|\xEF\xBF\xBF"},
        {R"(\xd83d\xde00)", "\xF0\x9F\x98\x80"},
        {R"(\xdbff\xdfff)", "\xF4\x8F\xBF\xBF"},
        {R"(\xd800x)", "x"},
        {R"(\xdc00x)", "\xED\xB0\x80x"},
        {R"(\xd800\x41)", "A"},
    };
    for (const auto& c : cases) {
        TRegistryReader reg = TRegistryReader::FromText(
            std::string("WINE REGISTRY Version 2\n\n[Software\\\\Test] 1\n\"Value\"=\"") +
            c.escaped + "\"\n");
        reg.SetCurSubKey("Software\\Test");
        EXPECT_EQ(reg.ReadString("Value", "missing"), c.text) << c.escaped;
    }
}
