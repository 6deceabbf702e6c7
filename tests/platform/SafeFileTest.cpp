// Files made below a trusted folder: the hidden temporary file goes away unless committed,
// a commit replaces (never follows) a link, and folder walks never pass through a link.
#include "platform/SafeFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

// The inner block ends without a Commit, so the destructor of the pending file has to remove the
// temporary file, and the old map keeps its content.
TEST(PendingFile, WithoutCommitNothingStays) {
    TempDir temp;
    WriteFileBytes(temp.path() / "map.dat", BytesOf("old"));
    {
        TFolderHandle folder = TFolderHandle::OpenTrusted(temp.str());
        TPendingFile file(folder, "map.dat");
        // rfind with position 0 tests for a prefix. The rest of the name is not fixed, so it is
        // not compared.
        EXPECT_EQ(file.TemporaryName().rfind(".map.dat.partial-", 0), 0u);
        EXPECT_TRUE(fs::exists(temp.path() / file.TemporaryName()));
        file.WriteBuffer("new data", 8);
    }
    EXPECT_EQ(ReadFileBytes(temp.path() / "map.dat"), BytesOf("old"));
    // Counts the entries of the folder: one means that only map.dat is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

// Output still gathered in the stream when Commit comes must reach the file or keep it from
// its name. A child process with a file size limit loses the write at the commit's flush.
TEST(PendingFile, ACommitWhoseGatheredWriteFailsLeavesTheOldFile) {
    TempDir temp;
    WriteFileBytes(temp.path() / "map.dat", BytesOf("old"));
    // The size limit holds for a whole process and could not be raised again without privileges,
    // so it is set in a child. The child reports through its exit status and leaves with _exit,
    // which skips destructors: the temporary folder belongs to the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error the code can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // No file the child writes may grow beyond 1000 bytes.
        struct rlimit limit {1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int status = 3;
        try {
            TFolderHandle folder = TFolderHandle::OpenTrusted(temp.str());
            TPendingFile file(folder, "map.dat");
            // 5000 bytes are over the limit, yet Write reports them all as taken because they are
            // only gathered. SetMode flushes them, and there the error must come up.
            std::vector<uint8_t> data(5000, 'x');
            if (file.Write(data.data(), 5000) != 5000) ::_exit(4); // gathered, not refused
            file.SetMode(0644);
            status = 5; // the flush before the mode passed
        } catch (const EWriteError& e) {
            // With the host's reason.
            status = std::string(e.what()) == "Stream write error: File too large" ? 0 : 6;
        } catch (...) { status = 7; }
        // Eight bytes fit under the limit, so this commit succeeds and gives map.dat new content.
        // A status other than 0 is kept, so the first failure is the one reported.
        try {
            TFolderHandle folder = TFolderHandle::OpenTrusted(temp.str());
            TPendingFile file(folder, "map.dat");
            file.Write("12345678", 8);
            file.Commit();
        } catch (...) { status = status == 0 ? 8 : status; }
        // Here no SetMode comes before the commit, so the flush inside Commit itself meets the
        // limit. It must raise before the rename, or a cut file would take the place of the good
        // one.
        try {
            TFolderHandle folder = TFolderHandle::OpenTrusted(temp.str());
            TPendingFile file(folder, "map.dat");
            std::vector<uint8_t> data(2000, 'y');
            file.Write(data.data(), 2000);
            file.Commit();
            status = status == 0 ? 9 : status;
        } catch (const EWriteError&) {}
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3 nothing raised, 4 refused at once, 5 mode passed, "
                                         "6 wrong text, 7 wrong class, 8 small commit failed, "
                                         "9 lost commit renamed";
    // This is the content of the second commit: the third one failed and left it in place.
    EXPECT_EQ(ReadFileBytes(temp.path() / "map.dat"), BytesOf("12345678"));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1)
        << "no hidden file left behind";
}

// Unnamed files show no name at all until they take their final one (durably).
TEST(PendingFile, AnUnnamedFileAppearsOnlyUnderItsFinalName) {
    TempDir temp;
    WriteFileBytes(temp.path() / "set.zip", BytesOf("old"));
    TFolderHandle folder = TFolderHandle::OpenTrusted(temp.str());
    {
        TPendingFile discarded(folder, "set.zip", TPendingFile::Unnamed);
        discarded.WriteBuffer("lost", 4);
        // The one entry is the old set.zip, although the unnamed file is open and has been written
        // to.
        EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
    }
    TPendingFile file(folder, "set.zip", TPendingFile::Unnamed);
    file.WriteBuffer("new", 3);
    // Still one entry before the commit, and one after it, since the new file takes over the name
    // of the old one.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
    file.Commit(true);
    EXPECT_EQ(ReadFileBytes(temp.path() / "set.zip"), BytesOf("new"));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST(PendingFile, CommitReplacesALinkInsteadOfWritingThroughIt) {
    TempDir temp;
    fs::create_directories(temp.path() / "in");
    WriteFileBytes(temp.path() / "victim", BytesOf("keep"));
    // The name to be written is a link to a file outside the folder. Opening it for writing would
    // change victim, while a rename over it replaces the link itself.
    fs::create_symlink(temp.path() / "victim", temp.path() / "in" / "map.dat");
    TFolderHandle folder = TFolderHandle::OpenTrusted((temp.path() / "in").string());
    TPendingFile file(folder, "map.dat");
    file.WriteBuffer("new", 3);
    file.SetMode(0640);
    file.Commit();
    EXPECT_EQ(ReadFileBytes(temp.path() / "victim"), BytesOf("keep"));
    EXPECT_FALSE(fs::is_symlink(temp.path() / "in" / "map.dat"));
    EXPECT_EQ(ReadFileBytes(temp.path() / "in" / "map.dat"), BytesOf("new"));
    // 0640 is read and write for the owner and read for the group. The mask leaves the permission
    // bits alone in the comparison.
    EXPECT_EQ(fs::status(temp.path() / "in" / "map.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(FolderWalk, PartsBelowTheTrustedFolderAreNeverLinks) {
    TempDir temp;
    fs::create_directories(temp.path() / "outside");
    fs::create_directories(temp.path() / "base" / "real");
    fs::create_directory_symlink(temp.path() / "outside", temp.path() / "base" / "link");
    WriteFileBytes(temp.path() / "base" / "file", BytesOf("x"));
    TFolderHandle base = TFolderHandle::OpenTrusted((temp.path() / "base").string());

    EXPECT_TRUE(base.OpenBelow({"real"}, false).has_value());
    // Without leave to create, a missing part gives an empty result and no exception; with it, the
    // next check expects every missing part to be made.
    EXPECT_FALSE(base.OpenBelow({"missing", "deeper"}, false).has_value());
    EXPECT_TRUE(base.OpenBelow({"new", "deeper"}, true).has_value());
    EXPECT_TRUE(fs::is_directory(temp.path() / "base" / "new" / "deeper"));
    // The walk may create folders here, so one that passed through the link would leave sub in the
    // outside folder, which is checked afterwards. A plain file in the middle of a path raises the
    // same exception as a link.
    for (const std::vector<std::string>& parts :
         {std::vector<std::string>{"link"}, {"link", "sub"}, {"file", "sub"}, {".."}})
        EXPECT_THROW(base.OpenBelow(parts, true), ELinkInPath) << parts[0];
    EXPECT_TRUE(fs::is_empty(temp.path() / "outside"));
    EXPECT_EQ(base.KindOf("link"), TNameKind::Link);
    EXPECT_EQ(base.KindOf("file"), TNameKind::File);
    EXPECT_EQ(base.KindOf("nothing"), TNameKind::Missing);
}

// A file made with its mode has it from the start, whatever the umask leaves of it; a
// closed file keeps its hidden name until the commit.
TEST(PendingFile, MadeWithItsModeAndClosedBeforeItsName) {
    TempDir temp;
    TFolderHandle folder = TFolderHandle::OpenTrusted(temp.str());
    // The umask can be read only by setting it, so the second call puts the old value back at
    // once.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    for (const mode_t mode : {mode_t{0644}, mode_t{0444}, mode_t{0755}, mode_t{0600}}) {
        SCOPED_TRACE(mode);
        // to_string writes the mode in decimal, so 0644 gives the name m420. Each mode gets a name
        // of its own, hence the four entries counted at the end.
        const std::string name = "m" + std::to_string(mode);
        TPendingFile file(folder, name, TPendingFile::Hidden, mode);
        struct stat st {};
        ASSERT_EQ(::stat((temp.path() / file.TemporaryName()).c_str(), &st), 0);
        // With a umask of 027, for example, a file asked for as 0644 starts as 0640.
        EXPECT_EQ(st.st_mode & 07777, mode & ~umask);
        file.WriteBuffer("data", 4);
        // Sets the mode in full, whatever the umask took away, which is why the last comparison
        // uses mode without the mask.
        file.SetMode(mode);
        file.Close();
        EXPECT_FALSE(fs::exists(temp.path() / name));
        EXPECT_EQ(file.Write("more", 4), 0) << "nothing is written after the close";
        file.Commit();
        ASSERT_EQ(::stat((temp.path() / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(ReadFileBytes(temp.path() / name), BytesOf("data"));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 4);
}
