/*
 * Replaces placeholders in one pass over the pattern, taking arguments in order; inserted text is
 * not scanned again, so a percent sign in an argument is harmless.
 */
#include "base/TextFormat.h"

#include <cstdio>

std::string FormatText(const std::string& pattern, const std::vector<TFormatArg>& args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c != '%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        char kind = pattern[++i];
        if (kind == '%') {
            out += '%';
            continue;
        }
        // With the arguments used up, the placeholder stays in the text as written.
        if (next >= args.size()) {
            out += '%';
            out += kind;
            continue;
        }
        const TFormatArg& arg = args[next++];
        if (kind == 's') {
            out += std::holds_alternative<std::string>(arg)
                       ? std::get<std::string>(arg)
                       : std::to_string(std::get<int64_t>(arg));
        } else if (std::holds_alternative<int64_t>(arg)) {
            // The longest 64-bit decimal, sign included, takes 20 characters. A negative value
            // under %x shows its two's complement: -1 gives sixteen f's.
            char buf[32];
            int64_t v = std::get<int64_t>(arg);
            if (kind == 'x')
                std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
            else
                std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
            out += buf;
        } else {
            // A string argument is inserted as it is, whatever the placeholder's letter.
            out += std::get<std::string>(arg);
        }
    }
    return out;
}
