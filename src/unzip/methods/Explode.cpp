// Method 6: a 4 KB or 8 KB sliding dictionary whose literals, match lengths and distances
// are Shannon-Fano coded with tables carried at the start of the entry's data.
#include "unzip/methods/HistoryOutput.h"
#include "unzip/methods/LegacyBits.h"
#include "unzip/methods/ShannonFano.h"
#include "unzip/UnzipHelper.h"

#include <optional>

namespace {

void Decode(TAbUnzipHelper& helper, TAbLegacyBitReader& bits, TAbHistoryOutput& out) {
    const int dictionaryBits = helper.ImplodeWindowCode() == 2 ? 7 : 6;
    const int minimumMatch = helper.ImplodeTreeCount();
    const bool literalTable = helper.ImplodeTreeCount() == 3;

    std::optional<TAbShannonFanoTable> literals;
    TAbShannonFanoTable lengths(64), distances(64);
    // A table description that runs past its table is corrupt data: nothing is decoded and
    // the CRC check fails the entry.
    if (literalTable) {
        literals.emplace(256);
        if (!literals->Build(bits)) return;
    }
    if (!lengths.Build(bits) || !distances.Build(bits)) return;

    while (!helper.InputEnded() && out.Produced() < helper.UncompressedSize()) {
        if (bits.Read(1)) {
            out.Put(literalTable ? literals->DecodeSymbol(bits)
                                 : static_cast<uint8_t>(bits.Read(8)));
            continue;
        }
        int32_t low = static_cast<int32_t>(bits.Read(dictionaryBits));
        int32_t high = distances.DecodeSymbol(bits);
        int32_t length = lengths.DecodeSymbol(bits);
        if (length == 63) length += static_cast<int32_t>(bits.Read(8));
        length += minimumMatch;
        out.Copy(((high << dictionaryBits) | low) + 1, length);
    }
}

} // namespace

void Explode(TAbUnzipHelper& helper) {
    TAbLegacyBitReader bits(helper);
    TAbHistoryOutput out(helper);
    // The output is handed over on every exit, as the frame flushes its own buffer.
    try {
        Decode(helper, bits, out);
    } catch (...) {
        out.Finish();
        throw;
    }
    out.Finish();
}
