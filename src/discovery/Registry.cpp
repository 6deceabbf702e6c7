/*
 * Loads registry text into a map of upper-cased keys and answers lookups from it. Both ways in, a
 * prefix's file and a string, fill keep_ first and then feed lines to Parse, which unescapes key
 * and value names, drops unwanted subtrees and stores what DataText can turn into text. KeyExists
 * and ReadString go through Resolve, so they agree on whether a key or its Wow6432Node twin is
 * meant. ReadString depends on the sub-key set before it.
 */
#include "discovery/Registry.h"

#include "platform/FolderFiles.h"
#include "platform/Program.h"
#include "platform/Utf8.h"

#include <fstream>
#include <sstream>

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters in a name stay
// intact.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads Wine's escaped text from text[pos] up to the unescaped terminator; pos ends on
// the terminator (or the end). Wine writes characters outside printable ASCII as
// UTF-16 code units (\xHHHH, or octal below 0x20), which become UTF-8 here.
std::string Unescape(const std::string& text, size_t& pos, char terminator) {
    std::string out;
    // A high surrogate waits here for its other half, as neither half is a character alone.
    uint32_t highSurrogate = 0;
    auto emit = [&](uint32_t unit) {
        if (unit >= 0xD800 && unit < 0xDC00) {
            highSurrogate = unit;
            return;
        }
        if (unit >= 0xDC00 && unit < 0xE000 && highSurrogate) {
            // For example D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            unit = 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00);
        }
        highSurrogate = 0;
        AppendUtf8(out, unit);
    };
    while (pos < text.size() && text[pos] != terminator) {
        char c = text[pos++];
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (c != '\\' || pos >= text.size()) {
            // A plain character breaks the pair, so a high surrogate still waiting is dropped.
            highSurrogate = 0;
            out += c;
            continue;
        }
        char e = text[pos++];
        if (e == 'x') {
            uint32_t unit = 0;
            // Stops after four digits, so that in \x00e9a the final "a" remains ordinary text;
            // fewer digits are accepted too.
            for (int n = 0; n < 4 && pos < text.size() && HexDigit(text[pos]) >= 0; ++n)
                unit = unit * 16 + static_cast<uint32_t>(HexDigit(text[pos++]));
            emit(unit);
        } else if (e >= '0' && e <= '7') {
            uint32_t unit = static_cast<uint32_t>(e - '0');
            for (int n = 0; n < 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++n)
                unit = unit * 8 + static_cast<uint32_t>(text[pos++] - '0');
            emit(unit);
        } else {
            switch (e) {
            case 'n': emit('\n'); break;
            case 'r': emit('\r'); break;
            case 't': emit('\t'); break;
            case 'a': emit('\a'); break;
            case 'b': emit('\b'); break;
            case 'e': emit(0x1B); break;
            case 'f': emit('\f'); break;
            case 'v': emit('\v'); break;
            // Covers the escaped backslash, quote and bracket, which stand for themselves.
            default: emit(static_cast<unsigned char>(e)); break;
            }
        }
    }
    return out;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The text of a value's data, or false for a type the installer cannot read as text.
bool DataText(const std::string& data, std::string& text) {
    size_t pos = 0;
    if (StartsWith(data, "\"")) {
        pos = 1;
    } else if (StartsWith(data, "str(2):\"")) { // expandable string, kept unexpanded
        // Eight characters take pos past str(2): and the opening quote.
        pos = 8;
    } else if (StartsWith(data, "dword:")) {
        char* end = nullptr;
        // The digits are hexadecimal but the text is decimal: dword:0000000a becomes "10".
        unsigned long value = std::strtoul(data.c_str() + 6, &end, 16);
        if (end == data.c_str() + 6) return false;
        text = std::to_string(value);
        return true;
    } else {
        return false; // binary, multi-string and other raw types
    }
    text = Unescape(data, pos, '"');
    return true;
}

std::string ResolvePrefixPath(const std::string& prefix) {
    if (!prefix.empty() && prefix.back() == '/') return prefix + "system.reg";
    return prefix + "/system.reg";
}

} // namespace

std::string DefaultWinePrefix() {
    const std::string prefix = EnvironmentValue("WINEPREFIX");
    if (!prefix.empty()) return prefix;
    return EnvironmentValue("HOME") + "/.wine";
}

TRegistryReader::TRegistryReader(const std::vector<std::string>& keep) {
    for (const auto& key : keep) {
        // Final backslashes go, because Keeps adds its own when it looks for sub-keys.
        std::string upper = Upper(key);
        while (!upper.empty() && upper.back() == '\\') upper.pop_back();
        keep_.push_back(upper);
    }
}

TRegistryReader::TRegistryReader(const std::string& winePrefix,
                                 const std::vector<std::string>& keep)
    : TRegistryReader(keep) {
    constexpr size_t kMostLineBytes = 1u << 20;
    std::unique_ptr<TLineFile> file = TLineFile::Open(ResolvePrefixPath(winePrefix), kMostLineBytes);
    // The delegated constructor has already filled keep_, which Parse consults at each key header.
    if (file) Parse([&](std::string& line) { return file->Next(line); });
}

TRegistryReader TRegistryReader::FromText(const std::string& text,
                                          const std::vector<std::string>& keep) {
    TRegistryReader reader(keep);
    std::istringstream in(text);
    reader.Parse([&](std::string& line) { return static_cast<bool>(std::getline(in, line)); });
    return reader;
}

bool TRegistryReader::Keeps(const std::string& upperKey) const {
    if (keep_.empty()) return true;
    for (const auto& prefix : keep_)
        if (upperKey == prefix || StartsWith(upperKey, prefix + "\\")) return true;
    return false;
}

// current points at the map of the key being read, or is null while a key outside the kept
// subtrees is passed over. Adding keys to a std::map does not move the others, so the pointer
// stays good.
void TRegistryReader::Parse(const std::function<bool(std::string&)>& next) {
    std::string line;
    std::map<std::string, std::string>* current = nullptr;
    while (next(line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Binary data runs over several lines, each but the last ending in a backslash;
        // it is never read as text, so its lines are passed over.
        if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
            // Also consumes the last line of the data, so the outer loop resumes at the next
            // entry.
            while (next(line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty() || line.back() != '\\') break;
            }
            continue;
        }
        if (line.empty()) continue;
        if (line[0] == '[') {
            size_t pos = 1;
            std::string key = Upper(Unescape(line, pos, ']'));
            // The entry is created at the header, so a key without values still exists; a repeated
            // header adds to the same entry.
            current = Keeps(key) ? &keys_[key] : nullptr;
        } else if (current && (line[0] == '"' || line[0] == '@')) {
            std::string name;
            size_t pos = 1;
            if (line[0] == '"') {
                name = Unescape(line, pos, '"');
                // Unescape stopped on the closing quote; this steps over it to the "=". For "@",
                // the key's default value, the name stays empty and pos is already there.
                ++pos;
            }
            if (pos >= line.size() || line[pos] != '=') continue;
            std::string value;
            // When a name occurs twice, the later readable value wins.
            if (DataText(line.substr(pos + 1), value)) (*current)[Upper(name)] = value;
        }
        // Comments (";"), options ("#time=", "#arch=") and the header line are skipped.
    }
}

bool TRegistryReader::KeyExists(const std::string& key) const {
    return !Resolve(key).empty();
}

// The key is not checked here; a missing one shows only when ReadString falls back to def.
void TRegistryReader::SetCurSubKey(const std::string& key) {
    curSubKey_ = key;
}

std::string TRegistryReader::ReadString(const std::string& name, const std::string& def) const {
    std::string key = Resolve(curSubKey_);
    if (key.empty()) return def;
    auto found = keys_.find(key);
    if (found == keys_.end()) return def;
    auto value = found->second.find(Upper(name));
    return value == found->second.end() ? def : value->second;
}

std::string TRegistryReader::Resolve(const std::string& key) const {
    std::string wanted = Upper(key);
    while (!wanted.empty() && wanted.back() == '\\') wanted.pop_back();
    auto exists = [this](const std::string& k) {
        if (k.empty()) return false;
        // A key without values of its own is written only as the parent of its sub-keys.
        if (keys_.count(k)) return true;
        // Keys are sorted, so the first one not below "K\" is a sub-key of K if there is any. The
        // backslash keeps a sibling such as "KX" from counting.
        auto it = keys_.lower_bound(k + "\\");
        return it != keys_.end() && StartsWith(it->first, k + "\\");
    };
    // The key as asked for wins over its twin, even when both exist.
    if (exists(wanted)) return wanted;
    const std::string software = "SOFTWARE\\";
    if (StartsWith(wanted, software)) {
        // SOFTWARE\QUILLMERE becomes SOFTWARE\WOW6432NODE\QUILLMERE. The twin can be found only if
        // the keep list let it in while parsing.
        std::string twin = software + "WOW6432NODE\\" + wanted.substr(software.size());
        if (exists(twin)) return twin;
    }
    return "";
}
