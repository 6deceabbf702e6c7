/*
 * Builds the text of an engine exception from the message its code names, and sorts a caught
 * exception into the class and code reported for an item.
 */
#include "base/Exceptions.h"

#include "base/StringResource.h"

EAbException::EAbException(int32_t code, const std::vector<TFormatArg>& args)
    : Exception(FormatText(EngineMessages().LoadText(code), args)) {
    // A derived constructor may replace this: EAbZipUnsupportedMethod takes its text from message
    // 35 but reports code 2.
    ErrorCode = code;
}

void ClassifyException(const std::exception& e, TAbErrorClass& errorClass, int32_t& errorCode) {
    errorClass = ecUnclassified;
    errorCode = 0;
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
