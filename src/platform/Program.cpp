#include "platform/Program.h"

#include "platform/FileSystem.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool IsExecutable(const std::string& path) {
    struct stat st;
    // Folders carry execute bits too, hence the test for a regular file. One execute bit is
    // enough, whether or not it applies to this user.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

} // namespace

std::string ProgramFolder() {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string host(path, static_cast<size_t>(n));
    return SplitHostPath(host).folder;
}

std::string FindCompanionProgram(const std::string& name) {
    std::string beside = ProgramFolder() + name;
    if (IsExecutable(beside)) return beside;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        std::string candidate = folder + "/" + name;
        if (IsExecutable(candidate)) return candidate;
    }
    return "";
}

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

int ExecuteProgram(const std::string& hostPath, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the arguments by this null pointer. The strings are not copied, so
    // arguments must stay unchanged until the call.
    argv.push_back(nullptr);
    ::execv(hostPath.c_str(), argv.data());
    return errno;
}

std::string EnvironmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

unsigned AvailableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

// Applies to the whole process. Setting either value also stops glibc from adjusting its mmap
// threshold by itself.
void KeepFreedMemoryForReuse() {
    // Blocks up to 1 MB come from the heap, whose top is trimmed only past 8 MB free.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
}
