// Checks an archive's entries against a fixture manifest's: every entry the manifest calls
// "ok" extracts to its listed content.
#pragma once

#include "TestSupport.h"
#include "platform/Stream.h"
#include "zip/ZipArchive.h"
#include "zip/ZipExtract.h"

#include <gtest/gtest.h>

#include <vector>

inline void ExpectEntriesAsListed(TAbZipArchive& archive,
                                  const std::vector<testing_support::ManifestEntry>& entries) {
    ASSERT_EQ(archive.Count(), static_cast<int32_t>(entries.size()));
    for (int32_t i = 0; i < archive.Count(); ++i) {
        const testing_support::ManifestEntry& e = entries[static_cast<size_t>(i)];
        if (e.expect != "ok") continue;
        TMemoryStream out;
        ExtractEntryToStream(&archive, archive.ZipItem(i), &out);
        EXPECT_EQ(testing_support::Sha256Hex(
                      std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size())),
                  e.sha256)
            << e.name;
    }
}
