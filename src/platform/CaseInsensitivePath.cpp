/*
 * Folds names code point by code point, so folder lookups and the keys for a map share one notion
 * of equality. Path resolution works from left to right: each part is looked up in the folder
 * spelt so far, and the spelling found there is where the next lookup starts. No state is kept
 * between calls; a lookup reads the folder afresh.
 */
#include "platform/CaseInsensitivePath.h"

#include <algorithm>
#include <cstdint>
#include <dirent.h>

namespace {

// Decodes one UTF-8 sequence at text[i] (advancing i); a stray byte is taken as itself
// with a mark so it never equals a decoded letter.
uint32_t NextCodePoint(const std::string& text, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    int extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
    // A sequence cut short by the end of the text also ends here: only its lead byte is consumed,
    // with the mark.
    if (lead < 0x80 || extra == 0 || i + static_cast<size_t>(extra) >= text.size() + 0) {
        if (lead >= 0x80) {
            ++i;
            return 0x80000000u | lead;
        }
        ++i;
        return lead;
    }
    // The shift leaves the payload bits of the lead byte: C3 A9 gives C3 & 1F = 3, then (3 << 6) |
    // 29 = E9.
    uint32_t code = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + static_cast<size_t>(k)) & 0xC0) != 0x80) {
            // Only the lead is skipped, so the byte that broke the sequence is decoded on its own
            // next.
            ++i;
            return 0x80000000u | lead;
        }
        code = (code << 6) | (byte(i + static_cast<size_t>(k)) & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    return code;
}

uint32_t FoldCase(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;     // Latin-1
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
    // These sit 0x50 below their small letters: U+0401 becomes U+0451.
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

} // namespace

std::vector<std::string> SortedFolderNames(const std::string& hostFolder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(hostFolder.empty() ? "." : hostFolder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string found = e->d_name;
            if (found != "." && found != "..") names.push_back(found);
        }
        ::closedir(d);
    }
    // ExistingEntryFor needs this order for its binary search, and it makes the choice among
    // several case variants repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (FoldCase(NextCodePoint(a, i)) != FoldCase(NextCodePoint(b, j))) return false;
    return i == a.size() && j == b.size();
}

std::string FoldedName(const std::string& name) {
    std::string key;
    key.reserve(name.size() * 4);
    for (size_t i = 0; i < name.size();) {
        const uint32_t c = FoldCase(NextCodePoint(name, i));
        // Four bytes for each code point, so keys cannot run together: "A" gives 00 00 00 61.
        for (int shift = 24; shift >= 0; shift -= 8) key += static_cast<char>((c >> shift) & 0xFF);
    }
    return key;
}

std::string ExistingEntryFor(const std::string& hostFolder, const std::string& name) {
    const std::vector<std::string> names = SortedFolderNames(hostFolder);
    // An exact spelling wins over an earlier entry that differs only in case.
    if (std::binary_search(names.begin(), names.end(), name)) return name;
    for (const std::string& candidate : names)
        if (SameNameIgnoringCase(candidate, name)) return candidate;
    return "";
}

std::string ResolveCaseInsensitive(const std::string& hostPath) {
    std::string resolved;
    size_t start = 0;
    if (!hostPath.empty() && hostPath[0] == '/') {
        resolved = "/";
        start = 1;
    }
    bool missing = false;
    while (start <= hostPath.size()) {
        size_t end = hostPath.find('/', start);
        if (end == std::string::npos) end = hostPath.size();
        std::string part = hostPath.substr(start, end - start);
        if (!part.empty() && part != "." && part != ".." && !missing) {
            std::string existing = ExistingEntryFor(resolved, part);
            // Below a missing folder nothing can exist, so later parts are copied without a
            // lookup.
            if (existing.empty()) missing = true;
            else part = existing;
        }
        resolved += part;
        if (end < hostPath.size()) resolved += '/';
        start = end + 1;
    }
    return resolved;
}
