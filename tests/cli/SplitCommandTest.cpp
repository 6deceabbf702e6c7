// The split command run as a program: the set it writes beside the archive lists and
// extracts like the archive and is read by peers; what cannot become a readable set is
// refused with nothing touched.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Wraps the path in single quotes for the shell, so spaces and dollar signs pass through as they
// are. Nothing is escaped: the path itself must hold no single quote.
std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Returns the status RunCommand gives. The redirection folds stderr into the output, so a message
// is found whichever stream it went to. As it is put after the arguments, these must form one
// simple command.
int RunProgram(const std::string& arguments, std::string* output = nullptr) {
    return RunCommand(std::string(PROGRAM_PATH) + " " + arguments + " 2>&1", output);
}

// Full paths of the regular files at any depth. Folders are left out, so a stray empty folder does
// not show here.
std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path());
    // Directory iteration has no specified order; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// The size goes to --volume-size as written. The volumes count includes the closing .zip, so 4
// means three numbered volumes and maps-split.zip.
struct TSplitCase {
    std::string fixture;
    std::string size;
    int volumes;
    // The expected file names are the same with either naming; when set, the test ends before the
    // 7zz and zip steps.
    bool firstVolumeNaming = false;
};

class SplitCommand : public ::testing::TestWithParam<TSplitCase> {};

// The set lists and extracts like the archive, the archive is left as it was, and peers
// read the set: 7zz tests it, zip -s 0 joins it into an archive unzip -t passes.
TEST_P(SplitCommand, SetReadsLikeTheArchiveAndPeersReadIt) {
    const TSplitCase& c = GetParam();
    const ManifestArchive& expected = ManifestFor(c.fixture);
    TempDir dir;
    fs::path path = dir.path() / "maps.zip";
    fs::path set = dir.path() / "maps-split.zip";
    fs::copy_file(FixturePath(c.fixture), path);
    const std::vector<uint8_t> original = ReadFileBytes(path);

    std::string output;
    ASSERT_EQ(RunProgram("split " + Quote(path) + " --volume-size " + c.size +
                             (c.firstVolumeNaming ? " --first-volume-naming" : ""),
                         &output),
              0)
        << output;
    // The trailing comma and the singular are part of the match: "1 volume," but "4 volumes,". A
    // count of 14 would also contain "4 volumes,", so the exact names below settle the number.
    EXPECT_NE(output.find(std::to_string(c.volumes) + (c.volumes == 1 ? " volume," : " volumes,")),
              std::string::npos)
        << output;
    EXPECT_EQ(ReadFileBytes(path), original);
    std::set<std::string> names{"maps.zip", "maps-split.zip"};
    // For 4 volumes this adds z01, z02 and z03; for 1 it adds nothing. The fixed "z0" holds up to
    // 10 volumes; a longer case needs two-digit numbering.
    for (int n = 1; n < c.volumes; ++n) names.insert("maps-split.z0" + std::to_string(n));
    // Compares the whole folder, so a leftover temporary file fails as well as a missing volume.
    // It has to come before the extraction, which adds the out folder.
    EXPECT_EQ(NamesUnder(dir.path()), names);

    std::string before, after;
    ASSERT_EQ(RunProgram("list --tsv " + Quote(path), &before), 0);
    ASSERT_EQ(RunProgram("list --tsv " + Quote(set), &after), 0) << after;
    // Equal as text, stderr included: a warning given for the set alone would fail here.
    EXPECT_EQ(after, before);

    fs::path out = dir.path() / "out";
    // The status is not checked here; the loop judges the entries one by one and passes over those
    // the manifest does not mark "ok".
    RunProgram("extract " + Quote(set) + " -d " + Quote(out), &output);
    for (const auto& e : expected.entries) {
        if (e.expect != "ok") continue;
        fs::path file = out / e.name;
        ASSERT_TRUE(fs::exists(file)) << e.name << "\n" << output;
        EXPECT_EQ(Sha256Hex(ReadFileBytes(file)), e.sha256) << e.name;
    }
    fs::remove_all(out);

    // Peers read the common naming only: the end of the set in NAME.zip, NAME.z01 first.
    if (c.firstVolumeNaming) return;
    EXPECT_EQ(RunCommand("cd " + Quote(dir.path()) + " && 7zz t maps-split.zip 2>&1", &output), 0)
        << output;
    EXPECT_NE(output.find("Everything is Ok"), std::string::npos) << output;
    // The && keeps unzip from running on a failed join. Each command carries its own 2>&1, because
    // a redirection covers only the command it stands on.
    EXPECT_EQ(RunCommand("cd " + Quote(dir.path()) +
                             " && zip -q -s 0 maps-split.zip --out joined.zip 2>&1 && "
                             "unzip -t joined.zip 2>&1",
                         &output),
              0)
        << output;
    EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
}

// The volume counts depend on the fixtures' sizes, so a regenerated fixture may need new numbers.
// The 1M case covers a set that is a single .zip with no numbered volume.
INSTANTIATE_TEST_SUITE_P(Fixtures, SplitCommand,
                         ::testing::Values(TSplitCase{"mappack/All_In_One.zip", "1M", 1},
                                           TSplitCase{"mappack/All_In_One.zip", "20k", 4},
                                           TSplitCase{"mappack/All_In_One.zip", "20k", 4, true},
                                           TSplitCase{"deflate/infozip_l0_store.zip", "64k", 4},
                                           TSplitCase{"deflate/infozip_l9.zip", "10000", 7},
                                           TSplitCase{"deflate/python_deflate_mixed.zip", "8k", 8},
                                           TSplitCase{"deflate/python_deflate_mixed.zip", "8k", 8,
                                                      true}),
                         [](const auto& info) {
                             // GoogleTest wants unique names of letters, digits and underscores.
                             // The first case becomes mappack_All_In_One_zip_1M; the suffix keeps
                             // apart the pairs that differ only in naming.
                             std::string name =
                                 info.param.fixture + "_" + info.param.size +
                                 (info.param.firstVolumeNaming ? "_first_volume_naming" : "");
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// --overwrite replaces a set of the name, and the volumes of an earlier, longer set go:
// they would pass for parts of the new one.
TEST(SplitOverwrite, ReplacesTheSetAndRemovesStaleVolumes) {
    TempDir dir;
    fs::path path = dir.path() / "maps.zip";
    fs::copy_file(FixturePath("mappack/All_In_One.zip"), path);
    std::string output;
    ASSERT_EQ(RunProgram("split " + Quote(path) + " --volume-size 8k --output " +
                             Quote(dir.path() / "set.zip"),
                         &output),
              0)
        << output;
    // Guards the rest of the test: unless the first set reaches z08, there are no stale volumes to
    // remove.
    ASSERT_TRUE(fs::exists(dir.path() / "set.z08")) << output;
    ASSERT_EQ(RunProgram("split " + Quote(path) + " --volume-size 20k --overwrite --output " +
                             Quote(dir.path() / "set.zip"),
                         &output),
              0)
        << output;
    // At 20k the new set ends at z03, so z04 and later can only come from the 8k set and must be
    // gone.
    EXPECT_EQ(NamesUnder(dir.path()),
              (std::set<std::string>{"maps.zip", "set.zip", "set.z01", "set.z02", "set.z03"}));
    EXPECT_EQ(RunCommand("cd " + Quote(dir.path()) + " && 7zz t set.zip 2>&1", &output), 0)
        << output;
}

// The message is matched as a part of the output. The existing file is named relative to the
// temporary folder.
struct TRefusalCase {
    std::string fixture; // empty: the first part of the spanned fixture set
    std::string arguments;
    std::string message;
    std::string existing = ""; // a file already there beside the archive
};

class SplitRefusal : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(SplitRefusal, IsStatusTwoAndLeavesEveryFileAsItWas) {
    const TRefusalCase& c = GetParam();
    TempDir dir;
    fs::path path;
    if (c.fixture.empty()) {
        const auto& set =
            ManifestFor("spanned/infozip_split64k_first_is_zip/infozip_split64k_first_is_zip.zip");
        // Copies all parts flat into one folder, dropping the fixture's subfolders, so that the
        // set is complete beside its first part.
        for (const auto& part : set.parts)
            fs::copy_file(FixturePath(part), dir.path() / fs::path(part).filename());
        path = dir.path() / fs::path(set.parts[0]).filename();
    } else {
        path = dir.path() / "maps.zip";
        fs::copy_file(FixturePath(c.fixture), path);
    }
    if (!c.existing.empty()) WriteFileBytes(dir.path() / c.existing, BytesOf("older"));
    // Taken after the existing file is written, so that file is guarded too.
    std::map<fs::path, std::string> before;
    for (const auto& f : FilesIn(dir.path())) before[f] = Sha256Hex(ReadFileBytes(f));

    std::string arguments = c.arguments;
    // DIR/ stands for the temporary folder, known only at run time. Only the first one is
    // replaced, and the result is not quoted.
    if (size_t at = arguments.find("DIR/"); at != std::string::npos)
        arguments.replace(at, 4, dir.str() + "/");
    std::string output;
    EXPECT_EQ(RunProgram("split " + Quote(path) + " " + arguments, &output), 2);
    EXPECT_NE(output.find(c.message), std::string::npos) << output;

    std::map<fs::path, std::string> after;
    for (const auto& f : FilesIn(dir.path())) after[f] = Sha256Hex(ReadFileBytes(f));
    // Comparing path and hash together catches a file added, removed or changed.
    EXPECT_EQ(after, before);
}

// Names follow the position, so a case inserted in the middle renames those after it. The 600 case
// needs an archive too big for 99 volumes of 600 bytes, 59400 in all. The last case is refused
// over z07 although a 20k set of this archive ends at z03.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitRefusal,
    ::testing::Values(
        TRefusalCase{"", "--volume-size 64k", "Cannot update an existing spanned disk set"},
        TRefusalCase{"sfx/sfx_mz1024_adjusted.zip", "--volume-size 8k",
                     "Cannot make a self-extracting spanned disk set"},
        TRefusalCase{"mappack/All_In_One.zip", "--volume-size 40", "too small for this archive"},
        TRefusalCase{"mappack/All_In_One.zip", "--volume-size 600", "more than 99 image files"},
        TRefusalCase{"mappack/All_In_One.zip", "--volume-size 12x", "invalid volume size '12x'"},
        TRefusalCase{"mappack/All_In_One.zip", "--volume-size 0", "invalid volume size '0'"},
        TRefusalCase{"mappack/All_In_One.zip", "--volume-size 3000M", "invalid volume size"},
        TRefusalCase{"mappack/All_In_One.zip", "--volume-size 20k --output DIR/set.tar",
                     "the set's name must end in .zip"},
        TRefusalCase{"mappack/All_In_One.zip",
                     "--volume-size 20k --overwrite --output DIR/maps.zip",
                     "is the archive itself"},
        TRefusalCase{"mappack/All_In_One.zip", "--volume-size 20k", "already exists",
                     "maps-split.zip"},
        // Entries pointing at one stored stream are refused as extract refuses them,
        // instead of copying the stream once per entry.
        TRefusalCase{"broken/overlap_bomb_8x1MiB.zip", "--volume-size 1M",
                     "maps.zip: bomb_1.bin: overlaps the data of bomb_0.bin (possible zip bomb)"},
        // A stale volume of an earlier, longer set is refused too.
        TRefusalCase{"mappack/All_In_One.zip", "--volume-size 20k",
                     "maps-split.z07: already exists", "maps-split.z07"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });
