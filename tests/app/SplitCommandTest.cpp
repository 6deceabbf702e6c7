// The split command run as a program: the set it writes lists and extracts like the
// archive it came from; what cannot become a readable set is refused untouched.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Single quotes keep spaces and other shell characters literal; the path itself must hold no
// single quote.
std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Standard error is merged into the output, so a message is found whichever stream it was written
// to.
int RunProgram(const std::string& arguments, std::string* output = nullptr) {
    return RunCommand(std::string(PROGRAM_PATH) + " " + arguments + " 2>&1", output);
}

// Subfolders are searched too, so a stray file at any depth is seen. Sorting is needed for a
// stable result, because the iterator's order is unspecified.
std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// The size is passed on as text, suffix included. A volume count of 1 means that the archive fits
// the limit and stays a single file.
struct TSplitCase {
    std::string fixture;
    std::string size;
    int volumes;
};

class SplitCommand : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(SplitCommand, SetListsAndExtractsLikeTheArchive) {
    const TSplitCase& c = GetParam();
    const ManifestArchive& expected = ManifestFor(c.fixture);
    TempDir dir;
    // The split replaces maps.zip, so an untouched copy is kept under another name to list for
    // comparison.
    fs::path original = dir.path() / "original.zip";
    fs::path path = dir.path() / "maps.zip";
    fs::copy_file(FixturePath(c.fixture), original);
    fs::copy_file(FixturePath(c.fixture), path);

    std::string output;
    ASSERT_EQ(RunProgram("split " + Quote(path) + " --volume-size " + c.size, &output), 0)
        << output;
    // The comma belongs to the search text: without it "1 volume" would also be found in "1
    // volumes".
    EXPECT_NE(output.find(std::to_string(c.volumes) + (c.volumes == 1 ? " volume," : " volumes,")),
              std::string::npos)
        << output;
    EXPECT_EQ(fs::exists(dir.path() / "maps.z01"), c.volumes > 1);

    std::string before, after;
    ASSERT_EQ(RunProgram("list --tsv " + Quote(original), &before), 0);
    ASSERT_EQ(RunProgram("list --tsv " + Quote(path), &after), 0) << after;
    // The two archives differ in name and often in volume count, so equality also needs a listing
    // that shows neither.
    EXPECT_EQ(after, before);

    fs::path out = dir.path() / "out";
    fs::create_directory(out);
    // The exit status is not checked here. The entries decide instead, one by one, and those the
    // manifest does not mark ok are passed over.
    RunProgram("extract " + Quote(path) + " -d " + Quote(out) + " --restore-paths", &output);
    for (const auto& e : expected.entries) {
        if (e.expect != "ok") continue;
        fs::path file = out / e.name;
        // A missing file ends the test here, before its bytes are read for the hash.
        ASSERT_TRUE(fs::exists(file)) << e.name << "\n" << output;
        EXPECT_EQ(Sha256Hex(ReadFileBytes(file)), e.sha256) << e.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SplitCommand,
                         ::testing::Values(TSplitCase{"mappack/All_In_One.zip", "1M", 1},
                                           TSplitCase{"mappack/All_In_One.zip", "20k", 4},
                                           TSplitCase{"deflate/infozip_l0_store.zip", "64k", 4},
                                           TSplitCase{"deflate/infozip_l9.zip", "10000", 7},
                                           TSplitCase{"deflate/python_deflate_mixed.zip", "8k", 8}),
                         [](const auto& info) {
                             // googletest wants unique names of letters, digits and underscores.
                             // The size tells the two All_In_One cases apart: the second becomes
                             // mappack_All_In_One_zip_20k.
                             std::string name = info.param.fixture + "_" + info.param.size;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// In the cases below, status 1 goes with an archive that cannot be split as asked and status 2
// with a size the command line does not accept.
struct TRefusalCase {
    std::string fixture; // empty: the first part of the spanned fixture set
    std::string size;
    int status;
    std::string message;
};

class SplitRefusal : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(SplitRefusal, LeavesEveryFileAsItWas) {
    const TRefusalCase& c = GetParam();
    TempDir dir;
    fs::path path;
    if (c.fixture.empty()) {
        const auto& set =
            ManifestFor("spanned/infozip_split64k_first_is_zip/infozip_split64k_first_is_zip.zip");
        // All parts are copied side by side under their bare names, so that the first one is met
        // as a member of a whole set and not as a lone file.
        for (const auto& part : set.parts)
            fs::copy_file(FixturePath(part), dir.path() / fs::path(part).filename());
        path = dir.path() / fs::path(set.parts[0]).filename();
    } else {
        path = dir.path() / "maps.zip";
        fs::copy_file(FixturePath(c.fixture), path);
    }
    // Mapping each path to its hash lets one comparison catch a changed file, a deleted one and a
    // new one left behind, such as a volume begun before the refusal.
    std::map<fs::path, std::string> before;
    for (const auto& f : FilesIn(dir.path())) before[f] = Sha256Hex(ReadFileBytes(f));

    std::string output;
    EXPECT_EQ(RunProgram("split " + Quote(path) + " --volume-size " + c.size, &output), c.status);
    EXPECT_NE(output.find(c.message), std::string::npos) << output;

    std::map<fs::path, std::string> after;
    for (const auto& f : FilesIn(dir.path())) after[f] = Sha256Hex(ReadFileBytes(f));
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitRefusal,
    ::testing::Values(TRefusalCase{"", "64k", 1, "Cannot update an existing spanned disk set"},
                      TRefusalCase{"sfx/sfx_mz1024_adjusted.zip", "8k", 1,
                                   "Cannot make a self-extracting spanned disk set"},
                      TRefusalCase{"mappack/All_In_One.zip", "40", 1, "too small for this archive"},
                      TRefusalCase{"mappack/All_In_One.zip", "600", 1, "more than 99 image files"},
                      TRefusalCase{"mappack/All_In_One.zip", "12x", 2, "invalid volume size '12x'"},
                      TRefusalCase{"mappack/All_In_One.zip", "0", 2, "invalid volume size '0'"},
                      TRefusalCase{"mappack/All_In_One.zip", "3000M", 2, "invalid volume size"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });
