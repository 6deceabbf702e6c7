// The progress bar as tmux draws it: an archive of a small entry and a long one (about
// 100 MB of bzip2 text), run in a detached tmux session whose pane is read every 100 ms.
// The long entry must show its bar, and the bar must move at least twice a second, also
// when other entries are decoded ahead on other threads.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

using namespace testing_support;

namespace {

constexpr const char* kMakeArchive = R"(
import random, sys, zipfile
random.seed(7)
words = [''.join(random.choice('abcdefghijklmnop') for _ in range(random.randint(2, 9)))
         for _ in range(5000)]
chunk = ' '.join(random.choice(words) for _ in range(200000)).encode()[:1 << 20]
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('small.txt', b'hello\n')
    info = zipfile.ZipInfo('big.txt')
    info.compress_type = zipfile.ZIP_BZIP2
    with z.open(info, 'w', force_zip64=True) as f:
        for i in range(100):
            f.write(chunk[i % 7:] + chunk[:i % 7])
    z.writestr('after.txt', b'bye\n')
)";

// Runs the command in a detached tmux session of its own server (socket NAME) and prints
// "SECONDS PERCENT" each time the pane's bar for big.txt shows another percentage.
constexpr const char* kWatchPane = R"(
import subprocess, sys, time
server, command = sys.argv[1], sys.argv[2]
tmux = ['tmux', '-L', server]
subprocess.run(tmux + ['new-session', '-d', '-s', 'bar', '-x', '120', '-y', '10',
                       command + '; sleep 0.5'], check=True)
start = time.monotonic()
last = None
try:
    while time.monotonic() - start < 120:
        pane = subprocess.run(tmux + ['capture-pane', '-p', '-t', 'bar'], capture_output=True,
                              text=True)
        if pane.returncode != 0:
            break
        for line in pane.stdout.splitlines():
            if '] ' in line and '% big.txt' in line:
                percent = line.split('] ')[1].split('%')[0]
                if percent != last:
                    print('%.3f %s' % (time.monotonic() - start, percent), flush=True)
                    last = percent
        time.sleep(0.1)
finally:
    subprocess.run(tmux + ['kill-server'], capture_output=True)
)";

struct TFrame {
    double seconds;
    int percent;
};

} // namespace

TEST(SlowProgressInTmux, TheBarOfALongEntryMovesAtLeastTwiceASecond) {
    TempDir work;
    const std::string archive = (work.path() / "pack.zip").string();
    WriteFileBytes(work.path() / "make.py", BytesOf(kMakeArchive));
    WriteFileBytes(work.path() / "watch.py", BytesOf(kWatchPane));
    ASSERT_EQ(RunCommand("python3 " + ShellQuoted((work.path() / "make.py").string()) + " " +
                         ShellQuoted(archive)),
              0);
    const std::string server = "skarnveil-test-" + std::to_string(::getpid());
    for (const std::string& command :
         {"test " + ShellQuoted(archive),
          "extract " + ShellQuoted(archive) + " -d " + ShellQuoted((work.path() / "out").string())}) {
        std::string printed;
        ASSERT_EQ(RunCommand("python3 " + ShellQuoted((work.path() / "watch.py").string()) + " " +
                                 ShellQuoted(server) + " " +
                                 ShellQuoted(ShellQuoted(PROGRAM_PATH) + " " + command),
                             &printed),
                  0);
        SCOPED_TRACE(command + "\n" + printed);
        std::vector<TFrame> frames;
        std::istringstream lines(printed);
        for (TFrame f{}; lines >> f.seconds >> f.percent;) frames.push_back(f);
        ASSERT_GE(frames.size(), 3u);
        // Between the first and the last percentage seen, no wait of a second or more
        // (twice a second, with room for the 100 ms reads of a busy machine).
        for (size_t i = 1; i < frames.size(); ++i) {
            EXPECT_LT(frames[i].seconds - frames[i - 1].seconds, 1.0) << frames[i].percent;
            EXPECT_GT(frames[i].percent, frames[i - 1].percent);
        }
    }
}
