// The masks of extract's arguments and -x, matched as bsdtar and 7-Zip select with
// unzip's wildcards: '*' any run of characters and '?' one character, both across '/',
// "[a-z]" a set ("[!...]" or "[^...]" its complement), a backslash takes the next
// character as it is. A mask that fits a folder part of a name ("top", "top/", "t*")
// takes everything below that folder. Case counts unless the matching ignores it (-C:
// ASCII, Latin-1, Greek and Cyrillic letters). The engine's NameFitsMask, which the installer uses, is another
// thing with rules of its own.
#pragma once

#include <string>
#include <string_view>

class TEntryMask {
  public:
    TEntryMask(std::string mask, bool ignoreCase);

    // name as the command line shows it (a folder entry's with its trailing '/'),
    // backslashes taken as folder separators.
    bool Fits(std::string_view name) const;
    const std::string& Text() const { return text_; }

  private:
    std::u32string pattern_; // the mask without trailing '/', as code points
    std::string text_;       // the mask as given
    bool ignoreCase_;
};

// Whether the whole of name fits the wildcard pattern (code points, '\\' escapes).
bool WildcardFits(std::u32string_view pattern, std::u32string_view name, bool ignoreCase);
