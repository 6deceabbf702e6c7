// The run-time library's Format for the placeholders the message tables use:
// %d (signed integer), %s (string), %x (hexadecimal), %% (a percent sign).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

using TFormatArg = std::variant<int64_t, std::string>;

std::string FormatText(const std::string& pattern, const std::vector<TFormatArg>& args);
