// The one binding of a zip archive's extraction hooks: each hook runs the engine's own
// extraction and keeps the text of the entry's failure until the next entry starts.
#include "zip/EntryHooks.h"

#include "TestSupport.h"
#include "base/Exceptions.h"
#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"

#include <gtest/gtest.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// readme.txt (its recorded CRC-32 is wrong), then docs/text.txt (intact).
std::unique_ptr<TAbZipArchive> OpenWrongCrcArchive() {
    auto archive = std::make_unique<TAbZipArchive>(
        TFileSystem::FromHostPath(FixturePath("broken/wrong_crc_field.zip").string()),
        fmOpenRead | fmShareDenyNone);
    archive->LoadItems();
    return archive;
}

} // namespace

TEST(EntryHooks, EachHookKeepsTheFailureTextUntilTheNextEntry) {
    TempDir out;
    auto archive = OpenWrongCrcArchive();
    archive->SetBaseDirectory(TFileSystem::FromHostPath(out.str()));
    TAbEntryHooks hooks;
    hooks.BindTo(*archive);
    const std::string crcFailure = EAbZipBadCRC().what();
    TMemoryStream stream;

    struct Case {
        const char* hook;
        std::function<void(int32_t)> run;
    } cases[] = {
        {"tester", [&](int32_t i) { archive->VerifyItemAt(i); }},
        {"stream extractor", [&](int32_t i) { archive->UnpackItemToStream(i, stream); }},
        {"file extractor",
         [&](int32_t i) { archive->UnpackItemToFile(i, archive->ZipItem(i)->StoredName()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hook);
        EXPECT_THROW(c.run(0), EAbZipBadCRC);
        EXPECT_EQ(hooks.LastFailure(), crcFailure);
        EXPECT_NO_THROW(c.run(1));
        EXPECT_EQ(hooks.LastFailure(), "");
    }
    // The failed entry left no file; the good one was written.
    EXPECT_EQ(NamesUnder(out.path()), std::set<std::string>{"text.txt"});
}

TEST(EntryHooks, TheHooksOutliveTheObjectThatBoundThem) {
    auto archive = OpenWrongCrcArchive();
    {
        TAbEntryHooks hooks;
        hooks.BindTo(*archive);
    }
    EXPECT_THROW(archive->VerifyItemAt(0), EAbZipBadCRC);
    EXPECT_NO_THROW(archive->VerifyItemAt(1));
}
