/*
 * Picks one scalar out of a game file by scanning its lines and watching indentation. An
 * unindented line switches the game section on or off, the first indented line inside it fixes the
 * depth of its keys, and a "prefix:" at that depth goes through ScalarValue. The slug comes from
 * the file name alone.
 */
#include "discovery/LutrisConfig.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

size_t IndentOf(const std::string& line) {
    size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
    return n;
}

std::string Trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// A scalar as YAML writes a path: quoted ('' doubles a single quote, \\ and \" escape in
// double quotes), or plain up to a " #" comment.
std::string ScalarValue(const std::string& raw) {
    std::string text = Trim(raw);
    if (text.empty()) return "";
    std::string out;
    if (text[0] == '\'') {
        for (size_t i = 1; i < text.size(); ++i) {
            if (text[i] == '\'') {
                // A doubled quote stands for one, so 'it''s' gives it's; a single one ends the
                // value.
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    out += '\'';
                    ++i;
                    continue;
                }
                break;
            }
            out += text[i];
        }
        return out;
    }
    if (text[0] == '"') {
        for (size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
            // Skipping the backslash takes the next character literally, so an escaped quote does
            // not end the value.
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            out += text[i];
        }
        return out;
    }
    // The space matters: "/a #b" gives "/a", but "/a#b" is kept whole.
    size_t comment = text.find(" #");
    return Trim(comment == std::string::npos ? text : text.substr(0, comment));
}

bool IsComment(const std::string& line) {
    std::string text = Trim(line);
    return text.empty() || text[0] == '#';
}

} // namespace

std::string LutrisGamePrefix(const std::string& yamlText) {
    std::istringstream in(yamlText);
    bool inGame = false;
    size_t keyIndent = std::string::npos; // the indentation of the game mapping's keys
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (IsComment(line)) continue;
        size_t indent = IndentOf(line);
        if (indent == 0) {
            inGame = Trim(line) == "game:";
            // Forgets the old depth, so that the next section measures its own.
            keyIndent = std::string::npos;
            continue;
        }
        if (!inGame) continue;
        if (keyIndent == std::string::npos) keyIndent = indent;
        if (indent != keyIndent) continue; // a nested value
        const std::string key = "prefix:";
        std::string text = line.substr(indent);
        if (text.compare(0, key.size(), key) == 0) return ScalarValue(text.substr(key.size()));
    }
    return "";
}

std::string LutrisSlugOfFile(const std::string& fileName) {
    std::string stem = fileName;
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos) stem.erase(dot);
    size_t dash = stem.rfind('-');
    // Cuts only a suffix made wholly of digits: "half-life.yml" stays "half-life". The size check
    // keeps a final dash, because all_of is true for an empty range.
    if (dash != std::string::npos && dash + 1 < stem.size() &&
        std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(dash) + 1, stem.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        stem.erase(dash);
    return stem;
}
