/*
 * Each hook passes the engine's extraction or test of an entry through Remembering, which records
 * a failure's text and lets the exception go on. All archives bound to one object write to the
 * same text.
 */
#include "zip/EntryHooks.h"

#include "platform/Exceptions.h"
#include "zip/ZipArchive.h"
#include "zip/ZipExtract.h"

#include <exception>
#include <utility>

namespace {

// Runs one entry's action, keeping the text of its failure before passing it on.
template <typename TAction> void Remembering(std::string& lastFailure, TAction&& action) {
    // Cleared first, so a success never shows the previous entry's failure.
    lastFailure.clear();
    try {
        std::forward<TAction>(action)();
    } catch (...) {
        lastFailure = FailureText(std::current_exception());
        // Rethrows the original exception, so the caller still sees its type.
        throw;
    }
}

} // namespace

TAbEntryHooks::TAbEntryHooks() : lastFailure_(std::make_shared<std::string>()) {}

void TAbEntryHooks::BindTo(TAbZipArchive& archive) {
    // The hooks capture this copy of the pointer, not the object itself.
    std::shared_ptr<std::string> failure = lastFailure_;
    archive.EntryExtractor = [failure](TAbZipArchive* a, TAbZipItem* item,
                                       const std::string& fileName) {
        Remembering(*failure, [&] { ExtractEntryToFile(a, item, fileName); });
    };
    archive.EntryStreamExtractor = [failure](TAbZipArchive* a, TAbZipItem* item, TStream& out) {
        Remembering(*failure, [&] { ExtractEntryToStream(a, item, &out); });
    };
    archive.EntryTester = [failure](TAbZipArchive* a, TAbZipItem* item) {
        Remembering(*failure, [&] { TestEntry(a, item); });
    };
}
