// Facts about the running program that only the host knows.
#pragma once

#include <string>
#include <vector>

// The folder of the running program's file, as a host path ending in "/"; empty when the
// host cannot tell.
std::string ProgramFolder();
// The host path of the program called name: the one beside this program first (a build
// folder or an installed bin/), then the first on PATH; empty when there is none.
std::string FindCompanionProgram(const std::string& name);
// The value of the environment variable name; empty when it is not set.
std::string EnvironmentValue(const std::string& name);
// The processors this process may run on (its affinity, which taskset or a container
// narrows), at least 1; the machine's count only where the host does not say.
unsigned AvailableProcessors();
// Whether a graphical display is available to open windows on.
bool HasDisplay();
// Replaces the running program by the program at hostPath with the arguments given (the
// first is its name); returns only when that failed, with the system's error number.
int ExecuteProgram(const std::string& hostPath, const std::vector<std::string>& arguments);
// Keeps freed memory in the process for reuse instead of handing it back at once: a run
// over thousands of entries allocates and frees the same few hundred kilobytes per entry,
// and memory handed back comes again as fresh pages to fault in.
void KeepFreedMemoryForReuse();
