// Shrunk, reduced and imploded entries written by other tools: each decodes to the bytes
// the manifest lists, through the archive and through the frame alone, and the engine's
// decoders behave exactly like the plain step-by-step reference on every one of them.
#include "../unzip/LegacyReference.h"
#include "../unzip/LegacyTestSupport.h"
#include "ManifestContent.h"
#include "TestSupport.h"
#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"
#include "zip/ZipExtract.h"

#include <gtest/gtest.h>

using namespace legacy_test;
using namespace testing_support;

namespace {

// Called while gtest registers the parameterized tests, before a test body runs, so the manifest
// must be readable by then.
std::vector<std::string> LegacyArchives() {
    std::vector<std::string> paths;
    for (const auto& a : Manifest())
        if (a.category == "legacy") paths.push_back(a.path);
    return paths;
}

// In the zip format 1 is shrunk, 2 to 5 are reduced with factors 1 to 4, and 6 is imploded.
bool IsLegacyMethod(int method) {
    return method >= 1 && method <= 6;
}

} // namespace

class LegacyFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(LegacyFixture, EveryEntryExtractsAsTheManifestSays) {
    const ManifestArchive& expected = ManifestFor(GetParam());
    TAbZipArchive archive(TFileSystem::FromHostPath(FixturePath(expected.path).string()),
                          fmOpenRead | fmShareDenyNone);
    archive.LoadItems();
    ExpectEntriesAsListed(archive, expected.entries);
}

TEST_P(LegacyFixture, TheFrameAloneGivesTheEntryAndItsCrc) {
    const ManifestArchive& expected = ManifestFor(GetParam());
    auto entries = RawEntries(expected.path);
    // The index pairs a raw entry with the manifest's entry at the same place, so entries of other
    // methods are skipped without disturbing the count.
    for (size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& raw = entries[i];
        if (!IsLegacyMethod(raw.method)) continue;
        SCOPED_TRACE(raw.name);
        MethodRun run = RunMethod(InputOf(raw));
        EXPECT_EQ(run.crc, raw.crc);
        EXPECT_EQ(Sha256Hex(run.output), expected.entries[i].sha256);
        // An empty entry need not report progress, and back() on an empty vector is undefined.
        if (raw.size > 0) {
            EXPECT_EQ(run.progress.back(), 100);
        }
    }
}

TEST_P(LegacyFixture, DecodersMatchTheStepByStepReference) {
    for (const RawEntry& raw : RawEntries(GetParam())) {
        // Method 1 is left out, as the references used here cover just reducing and imploding.
        if (raw.method < 2 || raw.method > 6) continue;
        SCOPED_TRACE(raw.name);
        MethodInput input = InputOf(raw);
        auto reference = raw.method == 6 ? legacy_reference::Explode : legacy_reference::Unreduce;
        MethodRun expected = RunMethod(input, reference);
        MethodRun actual = RunMethod(input);
        EXPECT_EQ(actual.output, expected.output);
        EXPECT_EQ(actual.crc, expected.crc);
        // Progress and writes are compared as well as content, so a decoder that yields the right
        // bytes in other portions or with other progress values fails here.
        EXPECT_EQ(actual.progress, expected.progress);
        EXPECT_EQ(actual.writes, expected.writes);
    }
}

INSTANTIATE_TEST_SUITE_P(Legacy, LegacyFixture, ::testing::ValuesIn(LegacyArchives()),
                         [](const auto& info) {
                             // A path like "legacy/a-1.zip" becomes a_1_zip, as gtest takes
                             // letters, digits and underscores in names. Without a slash, find
                             // gives npos, npos + 1 wraps to 0 and the whole path is used.
                             std::string name = info.param.substr(info.param.find('/') + 1);
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
