// The command line of one command, declared once: its flags, its options with a value and
// its positional arguments. The declaration parses the arguments and writes the
// command's help, so every command treats its arguments the same way.
#pragma once

#include "platform/Exceptions.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

using TArguments = std::vector<std::string>;

// A command line the command cannot run with; the text says what is wrong.
class EUsageError : public Exception {
  public:
    using Exception::Exception;
};

// What a command line gave, by the names of the declaration.
class TParsedArguments {
  public:
    // A flag or an option was given.
    bool Has(const std::string& option) const { return values_.count(option) != 0; }
    // An option's value (its last one), or fallback.
    std::string Value(const std::string& option, const std::string& fallback = "") const;
    // Every value an option was given, in order (an option given several times).
    std::vector<std::string> Values(const std::string& option) const;
    // The values of a positional argument, in order; empty when it was not given.
    const std::vector<std::string>& Positionals(const std::string& name) const;
    std::string Positional(const std::string& name, const std::string& fallback = "") const;

  private:
    friend class TCommandSyntax;
    std::map<std::string, std::vector<std::string>> values_;
    std::map<std::string, std::vector<std::string>> positionals_;
};

class TCommandSyntax {
  public:
    // summary: what the command does, one line for the program's help.
    TCommandSyntax(std::string command, std::string summary);

    // names: the spellings, the long one first (it is the name Has and Value take).
    TCommandSyntax& Flag(std::vector<std::string> names, std::string help);
    TCommandSyntax& Option(std::vector<std::string> names, std::string valueName, std::string help);
    TCommandSyntax& RequiredOption(std::vector<std::string> names, std::string valueName,
                                   std::string help);
    TCommandSyntax& Positional(std::string name, std::string help);
    TCommandSyntax& OptionalPositional(std::string name, std::string help);
    // Takes every remaining positional argument; none is needed.
    TCommandSyntax& RepeatedPositional(std::string name, std::string help);
    // A paragraph after the options in the command's help.
    TCommandSyntax& Note(std::string text);

    const std::string& Command() const { return command_; }
    const std::string& Summary() const { return summary_; }
    // "skarnveil-maps list [--tsv] ARCHIVE": the arguments in the order declared.
    std::string UsageLine() const;
    void PrintHelp(std::ostream& out) const;
    // The one line on standard error for a command line that cannot run.
    std::string ErrorLine(const std::string& message) const;

    // Raises EUsageError; sets helpRequested (and stops) at --help or -h.
    TParsedArguments Parse(const TArguments& args, bool& helpRequested) const;

  private:
    struct TOptionSpec {
        std::vector<std::string> names;
        std::string valueName; // empty for a flag
        std::string help;
        bool required = false;
    };
    struct TPositionalSpec {
        std::string name;
        std::string help;
        bool required = true;
        bool repeated = false;
    };
    enum class TPiece { Option, Positional };

    const TOptionSpec* FindOption(const std::string& name) const;
    std::string OptionUsage(const TOptionSpec& option) const;
    void TakeOption(const TArguments& args, size_t& i, TParsedArguments& parsed) const;
    void TakePositional(const std::string& arg, TParsedArguments& parsed) const;
    void CheckComplete(const TParsedArguments& parsed) const;

    std::string command_;
    std::string summary_;
    std::vector<TOptionSpec> options_;
    std::vector<TPositionalSpec> positionals_;
    // The order of declaration, for the usage line: which list, which index.
    std::vector<std::pair<TPiece, size_t>> pieces_;
    std::vector<std::string> notes_;
};

// Runs a command through its syntax: help on standard output (0), a command line that
// cannot run as one line on standard error (2), else run's exit status. run may raise
// EUsageError for a value it refuses.
int RunWithSyntax(const TCommandSyntax& syntax, const TArguments& args,
                  const std::function<int(const TParsedArguments&)>& run);
