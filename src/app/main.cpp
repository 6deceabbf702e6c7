/*
 * Hands the arguments to the command line, whose result becomes the exit status.
 */
#include "cli/CommandLine.h"
#include "platform/Program.h"

int main(int argc, char** argv) {
    KeepFreedMemoryForReuse();
    return RunCommandLine(argc, argv);
}
