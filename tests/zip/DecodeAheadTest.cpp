// Entries decoded on other threads ahead of their turns: the events, failures and files of
// an extraction or a test are those of a run one entry after another, an abort included,
// and nothing is left under a hidden name once the extraction is over. The same holds when
// the workers also make the folders and name the files, for files already there too.
#include "zip/ZipDecodeAhead.h"

#include "MixedArchive.h"
#include "TestSupport.h"
#include "base/Exceptions.h"
#include "platform/FileSystem.h"
#include "zip/EntryHooks.h"
#include "zip/ZipArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sched.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Sets SKARNVEIL_THREADS for the scope.
class TThreadSetting {
  public:
    // The final argument 1 makes the value replace one set earlier. The variable belongs to the
    // whole process, and the destructor removes it instead of putting an earlier value back, so
    // two of these scopes must not be nested.
    explicit TThreadSetting(const char* value) { ::setenv("SKARNVEIL_THREADS", value, 1); }
    ~TThreadSetting() { ::unsetenv("SKARNVEIL_THREADS"); }
};

// What two runs are compared by: the callbacks as text in the order they came, and an ending that
// is "done" or "raised: " plus the exception's text. decodedAhead is expected to differ between
// the runs, so it is checked on its own.
struct TRunRecord {
    std::vector<std::string> events;
    std::string ending;
    bool decodedAhead = false;
};

// One extraction (restorePaths) or test of the archive at path, with entries decoded ahead
// or not; abortAt names the entry whose first progress value past 40% asks to abort. A
// file there already is replaced unless its name holds "f003".
TRunRecord RunOnce(const fs::path& path, const fs::path& out, bool test, bool restorePaths,
                   bool ahead, const std::string& abortAt = "",
                   TAbZipDecodeAhead::TPlacement placement = TAbZipDecodeAhead::InTurn) {
    TRunRecord record;
    TAbZipArchive archive(TFileSystem::FromHostPath(path.string()), fmOpenRead | fmShareDenyNone);
    TAbEntryHooks hooks;
    // The hooks keep the text of the latest failure, which the failure handler below adds to its
    // event; runs must therefore agree on the message as well as on class and code.
    hooks.BindTo(archive);
    archive.LoadItems();
    archive.SetBaseDirectory(TFileSystem::FromHostPath(out.string()));
    archive.ExtractOptions = restorePaths ? (eoCreateDirs | eoRestorePath) : 0;
    archive.OnArchiveItemProgress = [&](void*, TAbArchiveItem* item, uint8_t percent, bool& abort) {
        record.events.push_back("progress " + item->StoredName() + " " + std::to_string(percent));
        // Assigned on every call, so other entries get false. The limit is strict: 40 goes on, 41
        // asks to abort.
        abort = item->StoredName() == abortAt && percent > 40;
    };
    archive.OnProcessItemFailure = [&](void*, TAbArchiveItem* item, TAbProcessType,
                                       TAbErrorClass errorClass, int32_t code) {
        record.events.push_back("failure " + item->StoredName() + " " +
                                std::to_string(errorClass) + " " + std::to_string(code) + " " +
                                hooks.LastFailure());
    };
    archive.OnArchiveProgress = [&](void*, uint8_t percent, bool&) {
        record.events.push_back("archive " + std::to_string(percent));
    };
    const std::string base = archive.BaseDirectory();
    archive.OnConfirmOverwrite = [&](std::string& asked, bool& confirm) {
        // The two runs extract into different folders, so the base is cut off before names are
        // compared. With a base of 12 characters the relative name starts at index 13, after the
        // separator. The min keeps substr from throwing when the name is shorter than that.
        const std::string relative = asked.substr(std::min(asked.size(), base.size() + 1));
        record.events.push_back("asked " + relative);
        confirm = relative.find("f003") == std::string::npos;
    };
    // Set before decodeAhead is built and, being declared earlier, unset after it is destroyed.
    // With "1" the tests expect Running() to be false, which makes that run the sequential
    // reference.
    TThreadSetting threads(ahead ? "4" : "1");
    // Folder entries end in a slash and are left out of both kinds of run. The empty check comes
    // first because back() on an empty string is undefined.
    auto isFile = [](const TAbZipItem& item) {
        const std::string name = item.StoredName();
        return !name.empty() && name.back() != '/';
    };
    // The first deep/dup.txt is left to its turn, as an entry a caller keeps from the
    // workers (an encrypted one, say); the second, decoded ahead, must still come after it.
    auto wanted = [&](const TAbZipItem& item) {
        // The unpacked size tells the two entries of that name apart: "first" has 5 bytes, "second
        // version" has 14.
        return isFile(item) && !(item.StoredName() == "deep/dup.txt" && item.GetUnpackedSize() == 5);
    };
    // Declared after the archive, the handlers and the predicates, so it is destroyed before them;
    // the predicates and handlers hold references to locals of this function.
    TAbZipDecodeAhead decodeAhead(archive, test ? TAbZipDecodeAhead::Test : TAbZipDecodeAhead::Extract,
                                  wanted, placement);
    // Read before the run starts, so it is recorded even if the run ends in an exception.
    record.decodedAhead = decodeAhead.Running();
    try {
        if (test) {
            for (int32_t i = 0; i < archive.Count(); ++i) {
                archive.ActiveItem = archive.ZipItem(i);
                if (!isFile(*archive.ZipItem(i))) continue;
                // A failing entry becomes an event and the loop goes on to the next one, so a
                // single run covers intact and damaged entries alike.
                try {
                    archive.VerifyItemAt(i);
                    record.events.push_back("tested " + archive.ZipItem(i)->StoredName());
                } catch (const std::exception& e) {
                    record.events.push_back("test failed " + archive.ZipItem(i)->StoredName() +
                                            ": " + e.what());
                    // The cast gives null for other exceptions, which end here. An abort is raised
                    // again for the outer handler, after its "test failed" event was recorded, and
                    // becomes the ending.
                    if (dynamic_cast<const EAbUserAbort*>(&e)) throw;
                }
            }
        } else {
            archive.UnpackWhere([&](int32_t, TAbArchiveItem& item) {
                return isFile(static_cast<TAbZipItem&>(item));
            });
        }
        record.ending = "done";
    } catch (const std::exception& e) { record.ending = std::string("raised: ") + e.what(); }
    return record;
}

// 150 files three folders deep, where no file takes a folder's place: workers make every
// folder. Two names differ in case only, and deep/dup.txt comes twice.
int MakeNestedArchive(const fs::path& path) {
    // The fixed seed gives the numbered files the same contents on each call. Entry 10, for
    // example, becomes deep/p1/q3/f010.txt. Days stop at 28, so they are valid in every month, and
    // the even second fits DOS times, which count in steps of two. With both dup.txt entries the
    // archive holds 152.
    const std::string script = R"PY(
import random, sys, zipfile
r = random.Random(5)
z = zipfile.ZipFile(sys.argv[1], 'w')
for i in range(150):
    name = 'deep/p%d/q%d/f%03d.txt' % (i % 3, i % 7, i)
    if i in (40, 90): name = 'deep/Case/Same.txt' if i == 40 else 'deep/case/same.TXT'
    info = zipfile.ZipInfo(name, (2021, 1 + i % 12, 1 + i % 28, 3, 4, 6))
    info.compress_type = zipfile.ZIP_STORED if i % 4 == 0 else zipfile.ZIP_DEFLATED
    info.create_system = 3
    info.external_attr = (0o600 if i % 5 == 0 else 0o644) << 16
    z.writestr(info, (b'%d ' % i) * r.randint(10, 3000))
    if i in (30, 100): z.writestr('deep/dup.txt', b'first' if i == 30 else b'second version')
z.close()
)PY";
    // The dash makes python read the script from standard input, leaving the path as argv[1].
    // Quoting 'EOF' stops the shell from expanding anything in the script, and -W ignore silences
    // zipfile's warning about the repeated name.
    return RunCommand("python3 -W ignore - " + ShellQuoted(path.string()) + " <<'EOF'\n" + script + "EOF\n");
}

using TPlacement = TAbZipDecodeAhead::TPlacement;

// make either builds an archive inside the given folder or ignores the folder and returns a
// fixture; what labels the failures.
struct Source {
    const char* what;
    std::function<fs::path(const fs::path& temp)> make;
};

const std::vector<Source>& Sources() {
    // The list is built once, but each make runs again for every combination, in a fresh folder.
    static const std::vector<Source> sources = {
        {"mixed entries",
         [](const fs::path& temp) {
             fs::path path = temp / "mixed.zip";
             // EXPECT, since ASSERT returns without a value and cannot be used in a lambda that
             // returns a path.
             EXPECT_EQ(MakeMixedArchive(path), 0);
             return path;
         }},
        {"overlapping entries",
         [](const fs::path&) { return FixturePath("broken/overlap_bomb_8x1MiB.zip"); }},
        {"wrong CRC field", [](const fs::path&) { return FixturePath("broken/wrong_crc_field.zip"); }},
        {"nested folders, names that differ in case",
         [](const fs::path& temp) {
             fs::path path = temp / "nested.zip";
             EXPECT_EQ(MakeNestedArchive(path), 0);
             return path;
         }},
    };
    return sources;
}

} // namespace

// Each source goes through six combinations: four extractions (with or without paths, times two
// placements) and two tests.
TEST(DecodeAhead, EventsFilesAndFailuresAreThoseOfOneEntryAtATime) {
    for (const auto& source : Sources()) {
        for (bool test : {false, true}) {
            for (bool restorePaths : {true, false}) {
                for (TPlacement placement : {TAbZipDecodeAhead::InTurn, TAbZipDecodeAhead::OnWorkers}) {
                    // Placement concerns the folders and files an extraction makes, so a test is
                    // run with one placement.
                    if (test && placement == TAbZipDecodeAhead::OnWorkers) continue;
                    SCOPED_TRACE(std::string(source.what) + (test ? " test" : " extract") +
                                 (restorePaths ? " with paths" : "") +
                                 (placement == TAbZipDecodeAhead::OnWorkers ? ", named on workers" : ""));
                    TempDir temp;
                    const fs::path archive = source.make(temp.path());
                    // Separate folders keep the second run from meeting the files of the first and
                    // asking about them.
                    fs::create_directories(temp.path() / "one");
                    fs::create_directories(temp.path() / "ahead");
                    TRunRecord one = RunOnce(archive, temp.path() / "one", test, restorePaths, false);
                    TRunRecord ahead = RunOnce(archive, temp.path() / "ahead", test, restorePaths,
                                               true, "", placement);
                    // Without these two checks the comparisons below would also pass if no worker
                    // had ever started.
                    EXPECT_FALSE(one.decodedAhead);
                    EXPECT_TRUE(ahead.decodedAhead);
                    EXPECT_EQ(one.ending, ahead.ending);
                    EXPECT_EQ(one.events, ahead.events);
                    EXPECT_EQ(TreeSnapshot(temp.path() / "one"), TreeSnapshot(temp.path() / "ahead"));
                    for (const auto& name : NamesUnder(temp.path() / "ahead"))
                        EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
                }
            }
        }
    }
}

// What is there before the extraction: files to replace or keep (the extraction asks
// about each, in archive order), a link in a file's place (replaced, never written
// through), a folder in a file's place, and a link in a folder's place (refused).
TEST(DecodeAhead, NamesAlreadyThereAreAskedAboutInArchiveOrderWhenWorkersNameFiles) {
    TempDir temp;
    const fs::path archive = temp.path() / "nested.zip";
    ASSERT_EQ(MakeNestedArchive(archive), 0);
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(outside);
    WriteFileBytes(outside / "target", BytesOf("not to be written"));
    // The names match what the script computes: entry 2 goes to p2/q2, entry 3 to p0/q3. The
    // linked folder p1/q4 is where entries 4, 25, 46 and so on up to 130 belong, seven in all.
    auto prepare = [&](const fs::path& out) {
        fs::create_directories(out / "deep/p0/q0");
        fs::create_directories(out / "deep/p0/q3");
        fs::create_directories(out / "deep/p1/q1");
        fs::create_directories(out / "deep/p2/q2/f002.txt");
        WriteFileBytes(out / "deep/p0/q0/f000.txt", BytesOf("replaced"));
        WriteFileBytes(out / "deep/p0/q3/f003.txt", BytesOf("kept"));
        fs::create_symlink(outside / "target", out / "deep/p1/q1/f001.txt");
        fs::create_symlink(outside, out / "deep/p1/q4");
    };
    for (TPlacement placement : {TAbZipDecodeAhead::InTurn, TAbZipDecodeAhead::OnWorkers}) {
        SCOPED_TRACE(placement == TAbZipDecodeAhead::OnWorkers ? "named on workers" : "in turn");
        // A new folder for each placement, because a run replaces some of what prepare put there.
        TempDir run;
        const fs::path one = run.path() / "one";
        const fs::path ahead = run.path() / "ahead";
        prepare(one);
        prepare(ahead);
        TRunRecord sequential = RunOnce(archive, one, false, true, false);
        TRunRecord parallel = RunOnce(archive, ahead, false, true, true, "", placement);
        EXPECT_EQ(sequential.ending, parallel.ending);
        EXPECT_EQ(sequential.events, parallel.events);
        EXPECT_EQ(TreeSnapshot(one), TreeSnapshot(ahead));
        EXPECT_EQ(ReadFileBytes(outside / "target"), BytesOf("not to be written"));
        // Any file written through the p1/q4 link would show up here beside target.
        EXPECT_EQ(NamesUnder(outside), std::set<std::string>{"target"});
        EXPECT_EQ(ReadFileBytes(ahead / "deep/p0/q3/f003.txt"), BytesOf("kept"));
        // Exactly one question for each name: a worker and the entry's turn must not both ask, and
        // neither may leave it out. Names carry backslashes because the engine's paths do.
        for (const char* asked : {"asked deep\\p0\\q0\\f000.txt", "asked deep\\p0\\q3\\f003.txt",
                                  "asked deep\\p1\\q1\\f001.txt"})
            EXPECT_EQ(std::count(parallel.events.begin(), parallel.events.end(), asked), 1) << asked;
    }
}

TEST(DecodeAhead, AnAbortEndsAtTheSameEventAndLeavesNoHiddenFile) {
    TempDir temp;
    const fs::path archive = temp.path() / "mixed.zip";
    ASSERT_EQ(MakeMixedArchive(archive), 0);
    for (bool test : {false, true}) {
        SCOPED_TRACE(test ? "test" : "extract");
        const fs::path one = temp.path() / (test ? "t1" : "e1");
        const fs::path ahead = temp.path() / (test ? "t4" : "e4");
        fs::create_directories(one);
        fs::create_directories(ahead);
        TRunRecord sequential = RunOnce(archive, one, test, true, false, "dir/a20.txt");
        TRunRecord parallel = RunOnce(archive, ahead, test, true, true, "dir/a20.txt");
        // Guards against an abort that never happened, where two runs ending in "done" would
        // compare equal.
        EXPECT_NE(sequential.ending, "done");
        EXPECT_EQ(sequential.ending, parallel.ending);
        EXPECT_EQ(sequential.events, parallel.events);
        EXPECT_EQ(TreeSnapshot(one), TreeSnapshot(ahead));
        for (const auto& name : NamesUnder(ahead))
            EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
        if (!test) {
            // An entry finished before the abort stays, the aborted one leaves no file, and
            // a21.txt must not appear even if a worker had already decoded it.
            EXPECT_TRUE(fs::exists(ahead / "dir" / "a19.txt"));
            EXPECT_FALSE(fs::exists(ahead / "dir" / "a20.txt"));
            EXPECT_FALSE(fs::exists(ahead / "dir" / "a21.txt"));
        }
    }
}

// The workers follow the processors the process may use (taskset, a container), not the
// machine's count; SKARNVEIL_THREADS still decides when set.
TEST(DecodeAhead, WorkersFollowTheProcessorsThisProcessMayUse) {
    ::unsetenv("SKARNVEIL_THREADS");
    // Keeps the starting mask, which is put back after each round so that later tests are not held
    // to fewer processors.
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    // The numbers of the permitted processors need not start at 0 or be consecutive, so the masks
    // below are built from this list.
    std::vector<int> usable;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) usable.push_back(cpu);
    for (size_t count : {size_t{1}, size_t{2}}) {
        if (usable.size() < count) continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t i = 0; i < count; ++i) CPU_SET(usable[i], &some);
        ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(TAbZipDecodeAhead::WorkerCount(), count);
        {
            // 3 differs from both masks' counts, so a match can come only from the variable.
            TThreadSetting threads("3");
            EXPECT_EQ(TAbZipDecodeAhead::WorkerCount(), 3u);
        }
        ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    }
}
