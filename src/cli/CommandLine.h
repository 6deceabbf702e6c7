// The program's command line: the window without arguments, else one of the commands.
#pragma once

int RunCommandLine(int argc, char** argv);
