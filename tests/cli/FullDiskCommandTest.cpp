// extract on a disk that fills up: every entry that cannot be written says why, in the
// host's words, whether the entries are written on one thread or on several. Needs root
// for a small tmpfs of its own; skipped otherwise.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A tmpfs of 1 MB mounted on a folder of its own while the object lives.
class TSmallDisk {
  public:
    explicit TSmallDisk(const fs::path& at) : at_(at) {
        fs::create_directories(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~TSmallDisk() {
        if (mounted_) ::umount(at_.c_str());
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;
    bool Mounted() const { return mounted_; }

  private:
    fs::path at_;
    bool mounted_ = false;
};

} // namespace

TEST(FullDisk, EveryEntryThatCannotBeWrittenGivesTheHostsReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir temp;
    TSmallDisk disk(temp.path() / "disk");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    // Six entries of 400 KB that do not compress: two fit, four cannot be written.
    const fs::path archive = temp.path() / "six.zip";
    ASSERT_EQ(RunCommand("python3 -c \"import zipfile, os\n"
                         "z = zipfile.ZipFile('" +
                         archive.string() +
                         "', 'w', zipfile.ZIP_DEFLATED)\n"
                         "for i in range(6): z.writestr('f%d.bin' % i, os.urandom(400000))\n"
                         "z.close()\""),
              0);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const fs::path out = temp.path() / "disk" / (std::string("out") + threads);
        TCapturedRun run = RunCapturing(
            std::string("SKARNVEIL_THREADS=") + threads + " '" + PROGRAM_PATH + "' extract " +
            ShellQuoted(archive.string()) + " -d " + ShellQuoted(out.string()));
        EXPECT_EQ(run.status, 1) << run.err;
        // Which entries find room depends on the order the threads write in; each of the
        // others says why it was not written.
        const std::set<std::string> names = NamesUnder(out);
        EXPECT_GE(names.size(), 1u);
        EXPECT_LE(names.size(), 2u);
        for (int i = 0; i < 6; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            if (names.count(name)) {
                // What was written is whole.
                EXPECT_EQ(fs::file_size(out / name), 400000u) << name;
            } else {
                EXPECT_NE(run.err.find(name + ": Stream write error: No space left on device\n"),
                          std::string::npos)
                    << run.err;
            }
        }
        // Nothing is left under a hidden name.
        for (const std::string& name : names) EXPECT_NE(name[0], '.') << name;
        fs::remove_all(out);
    }
}
