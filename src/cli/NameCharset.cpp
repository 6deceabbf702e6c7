#include "cli/NameCharset.h"

#include "cli/OptionParser.h"
#include "platform/CodePage.h"
#include "zip/ZipItem.h"

#include <cerrno>
#include <iconv.h>

namespace {

// One conversion descriptor, closed however the conversion ends.
class TIconv {
  public:
    explicit TIconv(const std::string& from) : cd_(::iconv_open("UTF-8", from.c_str())) {}
    ~TIconv() {
        if (Valid()) ::iconv_close(cd_);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole of bytes converted; nothing when any byte does not convert (no
    // substitutes, no guesses).
    std::optional<std::string> Convert(const std::string& bytes) {
        std::string out(bytes.size() * 4 + 16, '\0');
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        char* to = out.data();
        size_t toLeft = out.size();
        if (::iconv(cd_, &in, &inLeft, &to, &toLeft) == static_cast<size_t>(-1)) return {};
        // A sequence left open at the end (a lead byte alone) is no character either.
        if (::iconv(cd_, nullptr, nullptr, &to, &toLeft) == static_cast<size_t>(-1)) return {};
        out.resize(out.size() - toLeft);
        return out;
    }

  private:
    iconv_t cd_;
};

} // namespace

TNameCharset::TNameCharset(std::string charset) : charset_(std::move(charset)) {
    if (charset_.empty()) return;
    if (!TIconv(charset_).Valid())
        throw EUsageError("-O " + charset_ + ": not a character set iconv knows (see iconv -l)");
}

bool TNameCharset::Decodes(const TAbZipItem& item) const {
    if (!Active() || (item.FlagBits() & kUtf8NameFlag) != 0) return false;
    // A Unicode path field that belongs to the name gives the name already.
    const std::string stored = item.NameText();
    return item.StoredName() == StoredNameToAnsi(stored, item.FlagBits(), item.MadeByVersion());
}

std::optional<std::string> TNameCharset::NameOf(const TAbZipItem& item) const {
    if (!Decodes(item)) return item.StoredName();
    std::optional<std::string> name = Decode(item.NameText());
    if (!name) return {};
    // Only now, with every character whole, is a backslash a separator.
    if ((item.MadeByVersion() >> 8) != kUnixHost)
        for (char& c : *name)
            if (c == '\\') c = '/';
    return name;
}

std::string TNameCharset::TextOf(const std::string& stored) const {
    if (!Active()) return stored;
    std::optional<std::string> text = Decode(stored);
    return text ? *text : stored;
}

std::optional<std::string> TNameCharset::Decode(const std::string& bytes) const {
    TIconv converter(charset_);
    if (!converter.Valid()) return {};
    return converter.Convert(bytes);
}

std::string UndecodableNameReason(const std::string& charset) {
    return "name is not " + charset + " text, not taken (see -O)";
}
