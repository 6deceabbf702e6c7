#include "unzip/ZDecoder.h"

#include "base/Exceptions.h"

// Not built yet.
TAbZDecoder::TAbZDecoder(const std::string& password, std::unique_ptr<TStream>& stream,
                         uint32_t checkValue, bool checkByteOnly)
    : CheckValue(checkValue), CheckByteOnly(checkByteOnly), Password(password), stream_(stream) {}
bool TAbZDecoder::VerifyHeader() { throw EAbZipInvalidPassword(); }
void TAbZDecoder::DecryptBlock(uint8_t*, int32_t) {}
void TAbZDecoder::AskForPassword(std::string&) { throw EAbZipInvalidPassword(); }
void TAbZDecoder::ResetKeys() {}
void TAbZDecoder::AdvanceKeys(uint8_t) {}
uint8_t TAbZDecoder::KeyStreamByte() const { return 0; }
