// HKEY_LOCAL_MACHINE as a Wine prefix keeps it: the text file system.reg. The reader
// offers the three operations the installer needs (key exists, current sub-key, read a
// string with a default). A key missing under "Software\..." is also looked up under
// "Software\Wow6432Node\...", the view a 32-bit program gets on a 64-bit prefix.
// Key names are compared case-insensitively, as the registry does. The file is read line
// by line and only the key subtrees asked for are kept, so a large registry costs memory
// in proportion to what is kept.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// $WINEPREFIX when set, else ~/.wine (host paths).
std::string DefaultWinePrefix();

class TRegistryReader {
  public:
    // Reads prefix/system.reg; a prefix without that file is an empty registry. With
    // keep given, only those keys and their sub-keys are kept; without, every key. The
    // file is read only when it is a regular file, a line at most 1 MiB: anything else
    // raises EInOutError naming it.
    explicit TRegistryReader(const std::string& winePrefix,
                             const std::vector<std::string>& keep = {});

    // Parses registry text in Wine's format (for files read elsewhere).
    static TRegistryReader FromText(const std::string& text,
                                    const std::vector<std::string>& keep = {});

    bool KeyExists(const std::string& key) const;
    void SetCurSubKey(const std::string& key);
    const std::string& CurSubKey() const { return curSubKey_; }
    // The value's text under the current sub-key, or def when the key or value is missing
    // or holds neither a string nor a number.
    std::string ReadString(const std::string& name, const std::string& def) const;

  private:
    explicit TRegistryReader(const std::vector<std::string>& keep);
    // next gives one line at a time, false at the end.
    void Parse(const std::function<bool(std::string&)>& next);
    bool Keeps(const std::string& upperKey) const;
    // The stored form of key: itself, else its Wow6432Node twin; empty when neither exists.
    std::string Resolve(const std::string& key) const;

    // Upper-cased key -> (upper-cased value name -> text); values of other types are absent.
    std::map<std::string, std::map<std::string, std::string>> keys_;
    std::string curSubKey_;
    // Upper-cased subtrees to keep, without a final backslash; empty keeps all.
    std::vector<std::string> keep_;
};
