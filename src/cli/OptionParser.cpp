/*
 * Parses a command's arguments against its declaration and prints help and usage from the same
 * lists. The chained declaration calls fill options_ and positionals_, while pieces_ remembers
 * their common order. Parse walks the arguments once, hands each to TakeOption or TakePositional,
 * and checks for required ones only at the end. Whatever is wrong is raised as EUsageError, which
 * RunWithSyntax turns into one line and exit status 2. Results are stored under an option's first
 * spelling or a positional's declared name, so look-ups must use exactly those.
 */
#include "cli/OptionParser.h"

#include <cctype>
#include <iostream>

namespace {

constexpr const char* kProgram = "skarnveil-maps";

bool IsOptionLike(const std::string& arg) {
    // A lone "-" and an empty string count as positional arguments, while "-5" counts as an
    // option.
    return arg.size() > 1 && arg[0] == '-';
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// "  left    help", the help wrapped at word ends to fit 80 columns.
void PrintEntry(std::ostream& out, const std::string& left, const std::string& help) {
    // Help starts at column 26. A left part of more than 22 characters would leave less than two
    // spaces before it, so it gets a line of its own and the help begins on the next.
    constexpr size_t kColumn = 26, kWidth = 80;
    std::string line = "  " + left;
    if (line.size() + 2 > kColumn) {
        out << line << "\n";
        line.clear();
    }
    line.resize(kColumn, ' ');
    size_t start = 0;
    while (start < help.size()) {
        size_t end = help.find(' ', start);
        if (end == std::string::npos) end = help.size();
        std::string word = help.substr(start, end - start);
        // The first test keeps a line from being broken before it holds a word: one longer than
        // the 54 columns available runs over the edge rather than leaving a blank line before it.
        if (line.size() > kColumn && line.size() + 1 + word.size() > kWidth) {
            out << line << "\n";
            line.assign(kColumn, ' ');
        }
        line += (line.size() > kColumn ? " " : "") + word;
        start = end + 1;
    }
    out << line << "\n";
}

} // namespace

std::string TParsedArguments::Value(const std::string& option, const std::string& fallback) const {
    auto found = values_.find(option);
    // back() has an element to return, because TakeOption creates an entry only by pushing a value
    // into it. A flag that was given yields its stored empty string, not the fallback.
    return found == values_.end() ? fallback : found->second.back();
}

std::vector<std::string> TParsedArguments::Values(const std::string& option) const {
    auto found = values_.find(option);
    return found == values_.end() ? std::vector<std::string>{} : found->second;
}

const std::vector<std::string>& TParsedArguments::Positionals(const std::string& name) const {
    // Static because a reference is returned: it must stay valid after the call when the argument
    // was not given.
    static const std::vector<std::string> kNone;
    auto found = positionals_.find(name);
    return found == positionals_.end() ? kNone : found->second;
}

std::string TParsedArguments::Positional(const std::string& name,
                                         const std::string& fallback) const {
    const auto& values = Positionals(name);
    return values.empty() ? fallback : values.front();
}

TCommandSyntax::TCommandSyntax(std::string command, std::string summary)
    : command_(std::move(command)), summary_(std::move(summary)) {}

TCommandSyntax& TCommandSyntax::Flag(std::vector<std::string> names, std::string help) {
    return Option(std::move(names), "", std::move(help));
}

TCommandSyntax& TCommandSyntax::Option(std::vector<std::string> names, std::string valueName,
                                       std::string help) {
    options_.push_back({std::move(names), std::move(valueName), std::move(help), false});
    // An index rather than a pointer, since options_ may move its elements as later declarations
    // are added.
    pieces_.emplace_back(TPiece::Option, options_.size() - 1);
    return *this;
}

TCommandSyntax& TCommandSyntax::RequiredOption(std::vector<std::string> names,
                                               std::string valueName, std::string help) {
    Option(std::move(names), std::move(valueName), std::move(help));
    // Option has just appended this entry, so back() is the one being declared; the positional
    // variants below build on each other in the same way.
    options_.back().required = true;
    return *this;
}

TCommandSyntax& TCommandSyntax::Positional(std::string name, std::string help) {
    positionals_.push_back({std::move(name), std::move(help), true, false});
    pieces_.emplace_back(TPiece::Positional, positionals_.size() - 1);
    return *this;
}

TCommandSyntax& TCommandSyntax::OptionalPositional(std::string name, std::string help) {
    Positional(std::move(name), std::move(help));
    positionals_.back().required = false;
    return *this;
}

TCommandSyntax& TCommandSyntax::RepeatedPositional(std::string name, std::string help) {
    OptionalPositional(std::move(name), std::move(help));
    positionals_.back().repeated = true;
    return *this;
}

TCommandSyntax& TCommandSyntax::Note(std::string text) {
    notes_.push_back(std::move(text));
    return *this;
}

std::string TCommandSyntax::OptionUsage(const TOptionSpec& option) const {
    return option.names.front() + (option.valueName.empty() ? "" : " " + option.valueName);
}

std::string TCommandSyntax::UsageLine() const {
    std::string line = std::string(kProgram) + " " + command_;
    for (const auto& [piece, index] : pieces_) {
        std::string text;
        bool required = false;
        if (piece == TPiece::Option) {
            text = OptionUsage(options_[index]);
            required = options_[index].required;
        } else {
            const TPositionalSpec& positional = positionals_[index];
            text = positional.name + (positional.repeated ? " ..." : "");
            required = positional.required;
        }
        // What may be left out goes in brackets. The split command gives "split ARCHIVE
        // --volume-size SIZE [--output NAME.zip] [--overwrite] [--first-volume-naming]" after the
        // program's name.
        line += " " + (required ? text : "[" + text + "]");
    }
    return line;
}

void TCommandSyntax::PrintHelp(std::ostream& out) const {
    std::string sentence = summary_;
    if (!sentence.empty()) sentence[0] = static_cast<char>(std::toupper(sentence[0]));
    out << "Usage: " << UsageLine() << "\n" << sentence << ".\n";
    if (!positionals_.empty()) {
        out << "\nArguments:\n";
        for (const auto& positional : positionals_)
            PrintEntry(out, positional.name, positional.help);
    }
    out << "\nOptions:\n";
    for (const auto& option : options_) {
        std::string names;
        for (const auto& name : option.names) names += (names.empty() ? "" : ", ") + name;
        if (!option.valueName.empty()) names += " " + option.valueName;
        PrintEntry(out, names, option.help);
    }
    // These two are handled by Parse itself and are not in options_, so they are listed by hand.
    PrintEntry(out, "-h, --help", "show this help");
    PrintEntry(out, "--", "end of the options: what follows are arguments");
    for (const auto& note : notes_) out << "\n" << note << "\n";
}

std::string TCommandSyntax::ErrorLine(const std::string& message) const {
    return std::string(kProgram) + ": " + message + " (see '" + kProgram + " " + command_ +
           " --help')";
}

const TCommandSyntax::TOptionSpec* TCommandSyntax::FindOption(const std::string& name) const {
    for (const auto& option : options_)
        for (const auto& spelling : option.names)
            if (spelling == name) return &option;
    return nullptr;
}

void TCommandSyntax::TakeOption(const TArguments& args, size_t& i, TParsedArguments& parsed) const {
    // A copy, because the "=value" part is cut off below.
    std::string name = args[i];
    std::string value;
    bool inlineValue = false;
    // --name=value: only long options take a value in the same argument.
    if (size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
        // Split at the first '=', so --output=a=b.zip gives the name --output and the value
        // a=b.zip.
        value = name.substr(equals + 1);
        name.resize(equals);
        inlineValue = true;
    }
    const TOptionSpec* option = FindOption(name);
    if (!option) throw EUsageError("unknown option " + Quoted(name));
    if (option->valueName.empty()) {
        if (inlineValue) throw EUsageError("option " + Quoted(name) + " takes no value");
    } else if (!inlineValue) {
        if (i + 1 >= args.size())
            throw EUsageError("option " + Quoted(name) + " needs a value (" + option->valueName +
                              ")");
        // The next argument is taken whatever it looks like: in "--output --overwrite" the second
        // word becomes the value. Advancing i, which belongs to Parse's loop, keeps it from being
        // read again as an argument.
        value = args[++i];
    }
    // Catches both --output= and --output followed by an empty argument, so a stored option value
    // is never empty; only flags store an empty string.
    if (!option->valueName.empty() && value.empty())
        throw EUsageError("empty " + option->valueName + " for option " + Quoted(name));
    // Each spelling ends up under the first one, and repeats are appended in order, which is what
    // Value and Values rely on.
    parsed.values_[option->names.front()].push_back(value);
}

void TCommandSyntax::TakePositional(const std::string& arg, TParsedArguments& parsed) const {
    // Arguments fill the declared positionals from left to right, one each. A repeated one accepts
    // everything that is left, so a positional declared after it would never be reached.
    for (const auto& positional : positionals_) {
        // This creates an empty list on first sight of the name; Positionals and CheckComplete
        // treat an empty list like an absent one.
        auto& values = parsed.positionals_[positional.name];
        if (!values.empty() && !positional.repeated) continue;
        if (arg.empty()) throw EUsageError("empty " + positional.name + " argument");
        values.push_back(arg);
        return;
    }
    if (arg.empty()) throw EUsageError("unexpected empty argument");
    throw EUsageError("unexpected argument " + Quoted(arg));
}

void TCommandSyntax::CheckComplete(const TParsedArguments& parsed) const {
    // Empty arguments were refused earlier, so an empty list can only mean that none was given.
    // Positionals are checked first: with both missing, split reports ARCHIVE before
    // --volume-size.
    for (const auto& positional : positionals_)
        if (positional.required && parsed.Positionals(positional.name).empty())
            throw EUsageError("missing " + positional.name);
    for (const auto& option : options_)
        if (option.required && !parsed.Has(option.names.front()))
            throw EUsageError("missing option " + OptionUsage(option));
}

TParsedArguments TCommandSyntax::Parse(const TArguments& args, bool& helpRequested) const {
    TParsedArguments parsed;
    helpRequested = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" even "--help" is a plain argument, so this test has to come before the
        // others.
        if (optionsEnded || !IsOptionLike(arg)) {
            TakePositional(arg, parsed);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            helpRequested = true;
            // Returns before CheckComplete, so "split --help" works without an archive. A mistake
            // to the left of --help is still raised first, as arguments are read in order.
            return parsed;
        } else {
            TakeOption(args, i, parsed);
        }
    }
    CheckComplete(parsed);
    return parsed;
}

int RunWithSyntax(const TCommandSyntax& syntax, const TArguments& args,
                  const std::function<int(const TParsedArguments&)>& run) {
    try {
        bool help = false;
        TParsedArguments parsed = syntax.Parse(args, help);
        if (help) {
            syntax.PrintHelp(std::cout);
            return 0;
        }
        // Inside the try on purpose: a value that run refuses with EUsageError, such as split's
        // volume size, is reported like a parsing error. Other exceptions pass through to the
        // caller.
        return run(parsed);
    } catch (const EUsageError& e) {
        std::cerr << syntax.ErrorLine(e.what()) << "\n";
        return 2;
    }
}
