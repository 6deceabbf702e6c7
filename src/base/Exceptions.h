// The archive engine's exception family. Each class has a fixed code equal to the
// identifier of its message in the engine's message table, read when it is created.
#pragma once

#include "base/TextFormat.h"
#include "platform/Exceptions.h"

#include <cstdint>
#include <string>

class EAbException : public Exception {
  public:
    explicit EAbException(const std::string& message) : Exception(message) {}
    int32_t ErrorCode = 0;

  protected:
    // Message `code` of the engine table, formatted with args.
    EAbException(int32_t code, const std::vector<TFormatArg>& args);
};

#define AB_EXCEPTION(Name, Parent, Code)                                                           \
    class Name : public Parent {                                                                   \
      public:                                                                                      \
        Name() : Parent(Code, {}) {}                                                               \
                                                                                                   \
      protected:                                                                                   \
        using Parent::Parent;                                                                      \
    };

AB_EXCEPTION(EAbBadStream, EAbException, 21)
AB_EXCEPTION(EAbNoSuchDirectory, EAbException, 19)
AB_EXCEPTION(EAbFileNotFound, EAbException, 25)
AB_EXCEPTION(EAbNoArchive, EAbException, 27)
AB_EXCEPTION(EAbUserAbort, EAbException, 9)

// Parent of the zip-specific classes; never raised itself.
class EAbZipException : public EAbException {
  protected:
    using EAbException::EAbException;
};

AB_EXCEPTION(EAbZipBadSpanStream, EAbZipException, 13)
AB_EXCEPTION(EAbZipBadCRC, EAbZipException, 23)
AB_EXCEPTION(EAbZipInflateBlock, EAbZipException, 20)
AB_EXCEPTION(EAbZipInvalid, EAbZipException, 28)
AB_EXCEPTION(EAbZipInvalidFactor, EAbZipException, 6)
AB_EXCEPTION(EAbZipInvalidLFH, EAbZipException, 26)
AB_EXCEPTION(EAbZipInvalidMethod, EAbZipException, 2)
AB_EXCEPTION(EAbZipInvalidPassword, EAbZipException, 4)
AB_EXCEPTION(EAbZipNoExtraction, EAbZipException, 3)
AB_EXCEPTION(EAbZipNoInsertion, EAbZipException, 5)
AB_EXCEPTION(EAbZipSpanOverwrite, EAbZipException, 15)
AB_EXCEPTION(EAbZipVersion, EAbZipException, 1)
AB_EXCEPTION(EAbReadError, EAbZipException, 29)
AB_EXCEPTION(EAbBBSSeekOutsideBuffer, EAbZipException, 41)
AB_EXCEPTION(EAbBBSInvalidOrigin, EAbZipException, 42)

#undef AB_EXCEPTION

class EAbVMSInvalidOrigin : public EAbZipException {
  public:
    explicit EAbVMSInvalidOrigin(int32_t origin) : EAbZipException(201, {int64_t{origin}}) {}
};
class EAbVMSErrorOpenSwap : public EAbZipException {
  public:
    explicit EAbVMSErrorOpenSwap(const std::string& swapName) : EAbZipException(202, {swapName}) {}
};
class EAbVMSSeekFail : public EAbZipException {
  public:
    explicit EAbVMSSeekFail(const std::string& swapName) : EAbZipException(203, {swapName}) {}
};
class EAbVMSReadFail : public EAbZipException {
  public:
    EAbVMSReadFail(int32_t count, const std::string& swapName)
        : EAbZipException(204, {int64_t{count}, swapName}) {}
};
class EAbVMSWriteFail : public EAbZipException {
  public:
    EAbVMSWriteFail(int32_t count, const std::string& swapName)
        : EAbZipException(205, {int64_t{count}, swapName}) {}
};
class EAbBBSReadTooManyBytes : public EAbZipException {
  public:
    explicit EAbBBSReadTooManyBytes(int32_t count) : EAbZipException(40, {int64_t{count}}) {}
};
class EAbBBSWriteTooManyBytes : public EAbZipException {
  public:
    explicit EAbBBSWriteTooManyBytes(int32_t count) : EAbZipException(43, {int64_t{count}}) {}
};

// The kind of failure reported for an item that could not be processed.
enum TAbErrorClass : uint8_t {
    ecArchiveEngine = 0,
    ecIoResult = 1,
    ecStreamFiler = 2,
    ecCreateFile = 3,
    ecOpenFile = 4,
    ecUnclassified = 6,
};

void ClassifyException(const std::exception& e, TAbErrorClass& errorClass, int32_t& errorCode);
