/*
 * Builds the texts of engine exceptions from the message table and, at the reporting end, turns a
 * caught exception into an error class and code.
 */
#include "base/Exceptions.h"

#include "base/StringResource.h"

EAbException::EAbException(int32_t code, const std::vector<TFormatArg>& args)
    : Exception(FormatText(EngineMessages().LoadText(code), args)) {
    // Set in the body, so a derived constructor can still replace it afterwards, as
    // EAbZipUnsupportedMethod does.
    ErrorCode = code;
}

namespace {

// "1024 MiB", "64 KiB", "900 bytes": whole units (rounded up), as decoders' limits are set.
std::string MemoryText(uint64_t bytes) {
    // 1048577 bytes give "2 MiB", while 1048575 stay below this branch and give "1024 KiB".
    if (bytes >= (uint64_t{1} << 20)) return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
    if (bytes >= 1024) return std::to_string((bytes + 1023) >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

EAbZipMemoryLimit::EAbZipMemoryLimit(uint64_t asked, uint64_t limit)
    : EAbZipException(MessageId::MemoryLimit, {MemoryText(asked), MemoryText(limit)}) {}

void ClassifyException(const std::exception& e, TAbErrorClass& errorClass, int32_t& errorCode) {
    errorClass = ecUnclassified;
    errorCode = 0;
    // The casts also match derived classes, so EAbZipBadCRC lands here; the stream and file
    // classes further down keep code 0.
    if (auto* engine = dynamic_cast<const EAbException*>(&e)) {
        errorClass = ecArchiveEngine;
        errorCode = engine->ErrorCode;
    } else if (auto* io = dynamic_cast<const EInOutError*>(&e)) {
        errorClass = ecIoResult;
        errorCode = io->ErrorCode;
    } else if (dynamic_cast<const EFilerError*>(&e)) {
        errorClass = ecStreamFiler;
    } else if (dynamic_cast<const EFOpenError*>(&e)) {
        errorClass = ecOpenFile;
    } else if (dynamic_cast<const EFCreateError*>(&e)) {
        errorClass = ecCreateFile;
    }
}
