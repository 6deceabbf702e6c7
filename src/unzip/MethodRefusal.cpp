// The refusal of a compression method the engine does not read, naming the method where
// its number is a known one.
#include "base/Exceptions.h"
#include "unzip/UnzipHelper.h"

#include <string>

namespace {

struct TMethodName {
    uint16_t method;
    const char* name;
};

// Only methods this engine lacks: the ones it reads never reach the refusal.
constexpr TMethodName kUnreadMethods[] = {
    {7, "Tokenizing"},   {9, "Deflate64"},      {10, "PKWARE DCL Implode"},
    {16, "IBM CMPSC"},   {18, "IBM TERSE"},     {19, "IBM LZ77 z"},
    {20, "Zstandard (old number)"},             {94, "MP3"},
    {96, "JPEG"},        {97, "WavPack"},       {98, "PPMd"},
    {99, "AES, extra field missing or unknown"},
};

} // namespace

void RefuseMethod(uint16_t method) {
    std::string text = std::to_string(method);
    for (const auto& known : kUnreadMethods)
        if (known.method == method) text += std::string(", ") + known.name;
    throw EAbZipUnsupportedMethod(text);
}
