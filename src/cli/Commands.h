// The commands of the program's command line, one file each: the declaration of its
// arguments (with its help) and its run on the parsed arguments, which returns the
// process exit status.
#pragma once

#include "cli/OptionParser.h"

const TCommandSyntax& InstallSyntax();
int RunInstallCommand(const TParsedArguments& args);
const TCommandSyntax& ListSyntax();
int RunListCommand(const TParsedArguments& args);
const TCommandSyntax& ExtractSyntax();
int RunExtractCommand(const TParsedArguments& args);
const TCommandSyntax& TestSyntax();
int RunTestCommand(const TParsedArguments& args);
const TCommandSyntax& SplitSyntax();
int RunSplitCommand(const TParsedArguments& args);
const TCommandSyntax& InstalledSyntax();
int RunInstalledCommand(const TParsedArguments& args);
const TCommandSyntax& UninstallSyntax();
int RunUninstallCommand(const TParsedArguments& args);
const TCommandSyntax& VerifySyntax();
int RunVerifyCommand(const TParsedArguments& args);
const TCommandSyntax& LocateSyntax();
int RunLocateCommand(const TParsedArguments& args);
// Starts the window program (with the pack in argv[1], if any); returns 2 with a one-line
// message when there is no display or no window program.
int RunWindow(int argc, char** argv);
// Whether argument names an existing file (not a folder) the window can be given.
bool IsPackFile(const std::string& argument);
