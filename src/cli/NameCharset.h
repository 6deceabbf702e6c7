// -O CHARSET of list, extract and test: the names (and comments) an archive stores
// without the UTF-8 flag and without a Unicode path field are decoded from CHARSET by
// iconv, whatever host made them, before a backslash is taken as a folder separator, so
// that the second byte of a two-byte character is never one. Without -O the engine's
// own reading of names holds (CP437 from DOS/Windows hosts, bytes as they stand from
// Unix hosts).
#pragma once

#include <optional>
#include <string>

class TAbZipItem;

class TNameCharset {
  public:
    // An empty charset is none. A charset iconv does not know is a usage error.
    explicit TNameCharset(std::string charset);
    TNameCharset(const TNameCharset&) = delete;
    TNameCharset& operator=(const TNameCharset&) = delete;

    bool Active() const { return !charset_.empty(); }
    const std::string& Charset() const { return charset_; }

    // The entry's name as the command line shows, matches and extracts it (stored form,
    // '/' between folders for decoded names); nothing when it does not decode.
    std::optional<std::string> NameOf(const TAbZipItem& item) const;
    // A text without a flag (the archive's comment): decoded when a charset is given and
    // it decodes, else as it stands.
    std::string TextOf(const std::string& stored) const;
    // Whether NameOf decodes this entry's name from the charset.
    bool Decodes(const TAbZipItem& item) const;

  private:
    std::optional<std::string> Decode(const std::string& bytes) const;

    std::string charset_;
};

// The one-line reason an entry whose name does not decode is refused.
std::string UndecodableNameReason(const std::string& charset);
