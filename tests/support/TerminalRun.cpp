#include "TerminalRun.h"

#include "TestSupport.h"

#include <fstream>

namespace testing_support {

namespace {

// argv: unechoed mark N end... M answer... -- program arguments...; prints the transcript,
// then a last line "ECHO <off when asked> <on at end>", and exits with the status.
constexpr const char* kTerminalScript = R"(
import os, pty, select, signal, sys, termios, time
args = sys.argv[1:]
unechoed, mark = args[0] == '1', args[1].encode()
n = int(args[2]); ends = tuple(e.encode() for e in args[3:3 + n]); args = args[3 + n:]
m = int(args[0]); answers = args[1:1 + m]; argv = args[2 + m:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(argv[0], argv)
def echoing():
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)
shown, pending, off_when_asked = b'', b'', True
while True:
    ready, _, _ = select.select([fd], [], [], 30)
    if not ready:
        os.kill(pid, signal.SIGKILL)
        break
    try:
        data = os.read(fd, 4096)
    except OSError:
        break
    if not data:
        break
    shown += data
    pending += data
    if mark in pending and pending.rstrip().endswith(ends):
        if not answers:
            os.kill(pid, signal.SIGKILL)
            break
        if unechoed:
            deadline = time.monotonic() + 5
            while echoing() and time.monotonic() < deadline:
                time.sleep(0.01)
            off_when_asked = off_when_asked and not echoing()
        answer = answers.pop(0)
        if answer == 'INT':
            os.kill(pid, signal.SIGINT)
        else:
            os.write(fd, (answer + '\n').encode())
        pending = b''
_, status = os.waitpid(pid, 0)
sys.stdout.write(shown.decode('utf-8', 'replace').replace('\r\n', '\n'))
sys.stdout.write('\nECHO %d %d\n' % (off_when_asked, echoing()))
code = os.waitstatus_to_exitcode(status)
sys.exit(128 - code if code < 0 else code)
)";

} // namespace

TTerminalRun RunOnTerminal(const std::filesystem::path& folder,
                           const std::vector<std::string>& argv,
                           const std::vector<std::string>& answers,
                           const TTerminalQuestions& questions) {
    TempDir scripts;
    const std::filesystem::path script = scripts.path() / "terminal.py";
    std::ofstream(script) << kTerminalScript;
    std::string command = "cd " + ShellQuoted(folder.string()) + " && python3 " +
                          ShellQuoted(script.string()) + (questions.unechoed ? " 1 " : " 0 ") +
                          ShellQuoted(questions.mark) + " " + std::to_string(questions.ends.size());
    for (const std::string& end : questions.ends) command += " " + ShellQuoted(end);
    command += " " + std::to_string(answers.size());
    for (const std::string& answer : answers) command += " " + ShellQuoted(answer);
    command += " --";
    for (const std::string& word : argv) command += " " + ShellQuoted(word);
    TTerminalRun run;
    std::string output;
    run.status = RunCommand(command + " </dev/null", &output);
    const size_t last = output.rfind("\nECHO ");
    if (last != std::string::npos) {
        run.echoOffWhenAsked = output.compare(last + 6, 1, "1") == 0;
        run.echoOnAtEnd = output.compare(last + 8, 1, "1") == 0;
        output.erase(last);
    }
    run.shown = output;
    return run;
}

} // namespace testing_support
