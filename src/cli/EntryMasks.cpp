#include "cli/EntryMasks.h"

namespace {

// UTF-8 to code points; a byte that starts no valid sequence stands for itself in the
// range U+DC80..U+DCFF, so that it still matches only itself (or '?').
std::u32string CodePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                      : (lead >> 3) == 30 ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F
                                                                                  : lead & 0x07;
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(0xDC00 + lead);
            ++i;
            continue;
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

// Small letters for capitals of the alphabets archive names are mostly written in:
// ASCII, Latin-1, Greek and Cyrillic (no locale is asked; names are UTF-8 whatever it is).
char32_t Folded(char32_t c, bool ignoreCase) {
    if (!ignoreCase) return c;
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50; // Ё, Є, Ї, ...
    return c;
}

// The set at pattern[at] ('[' there); at moves past its ']'. A '[' without its ']' is
// taken as a plain character (false is returned with closed = false).
bool SetFits(std::u32string_view pattern, size_t& at, char32_t c, bool ignoreCase, bool& closed) {
    size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool fits = false;
    bool first = true;
    c = Folded(c, ignoreCase);
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == ']' && !first) {
            at = i + 1;
            closed = true;
            return fits != negated;
        }
        first = false;
        char32_t low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
        char32_t high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = pattern[i + 2];
            if (high == '\\' && i + 3 < pattern.size()) high = pattern[++i + 2];
            i += 2;
        }
        low = Folded(low, ignoreCase);
        high = Folded(high, ignoreCase);
        if (low <= c && c <= high) fits = true;
    }
    closed = false;
    return false;
}

} // namespace

bool WildcardFits(std::u32string_view pattern, std::u32string_view name, bool ignoreCase) {
    // Iterative matching with one backtrack point, the last '*': a later '*' supersedes
    // any earlier choice, so the time stays linear in practice and never exponential.
    size_t p = 0, n = 0;
    size_t starP = std::u32string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            const char32_t m = pattern[p];
            if (m == '*') {
                starP = ++p;
                starN = n;
                continue;
            }
            if (m == '?') {
                ++p;
                ++n;
                continue;
            }
            if (m == '[') {
                size_t after = p;
                bool closed = false;
                const bool fits = SetFits(pattern, after, name[n], ignoreCase, closed);
                if (closed) {
                    if (fits) {
                        p = after;
                        ++n;
                        continue;
                    }
                } else if (name[n] == '[') {
                    ++p;
                    ++n;
                    continue;
                }
            } else {
                size_t at = p;
                char32_t literal = m;
                if (m == '\\' && p + 1 < pattern.size()) literal = pattern[++at];
                if (Folded(literal, ignoreCase) == Folded(name[n], ignoreCase)) {
                    p = at + 1;
                    ++n;
                    continue;
                }
            }
        }
        if (starP == std::u32string_view::npos) return false;
        p = starP;
        n = ++starN;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

TEntryMask::TEntryMask(std::string mask, bool ignoreCase)
    : text_(std::move(mask)), ignoreCase_(ignoreCase) {
    std::string pattern = text_;
    while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    pattern_ = CodePoints(pattern);
}

bool TEntryMask::Fits(std::string_view name) const {
    std::u32string points = CodePoints(name);
    for (char32_t& c : points)
        if (c == '\\') c = '/';
    // A folder entry is matched with its '/' (as bsdtar does: "*/x/*" leaves out "top/x/")
    // and without it, as the first of its folder parts below.
    if (WildcardFits(pattern_, points, ignoreCase_)) return true;
    // A mask that fits a folder of the name takes what is below it.
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i] == '/' && WildcardFits(pattern_, std::u32string_view(points).substr(0, i),
                                             ignoreCase_))
            return true;
    return false;
}
