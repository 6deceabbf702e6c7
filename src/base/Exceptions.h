// The archive engine's exception family. Each class has a fixed code equal to the
// identifier of its message in the engine's message table, read when it is created.
#pragma once

#include "base/MessageIds.h"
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

AB_EXCEPTION(EAbBadStream, EAbException, MessageId::BadStream)
AB_EXCEPTION(EAbNoSuchDirectory, EAbException, MessageId::NoSuchDirectory)
AB_EXCEPTION(EAbFileNotFound, EAbException, MessageId::FileNotFound)
AB_EXCEPTION(EAbNoArchive, EAbException, MessageId::NoArchiveName)
AB_EXCEPTION(EAbUserAbort, EAbException, MessageId::UserAbort)
// A folder of a path to be made does not exist on its drive.
AB_EXCEPTION(EAbPathNotFound, EAbException, MessageId::PathNotFound)

// Parent of the zip-specific classes; never raised itself.
class EAbZipException : public EAbException {
  protected:
    using EAbException::EAbException;
};

AB_EXCEPTION(EAbZipBadSpanStream, EAbZipException, MessageId::SpanNeedsFileStream)
AB_EXCEPTION(EAbZipBadCRC, EAbZipException, MessageId::BadCrc)
AB_EXCEPTION(EAbZipInflateBlock, EAbZipException, MessageId::InflateBlock)
AB_EXCEPTION(EAbZipInvalid, EAbZipException, MessageId::NotAZipFile)
AB_EXCEPTION(EAbZipInvalidFactor, EAbZipException, MessageId::InvalidReduceFactor)
AB_EXCEPTION(EAbZipInvalidLFH, EAbZipException, MessageId::InvalidLocalHeader)
AB_EXCEPTION(EAbZipInvalidMethod, EAbZipException, MessageId::UnsupportedMethod)
AB_EXCEPTION(EAbZipInvalidPassword, EAbZipException, MessageId::InvalidPassword)
AB_EXCEPTION(EAbZipNoExtraction, EAbZipException, MessageId::NoExtractionSupport)
AB_EXCEPTION(EAbZipNoInsertion, EAbZipException, MessageId::NoInsertionSupport)
AB_EXCEPTION(EAbZipSpanOverwrite, EAbZipException, MessageId::SpanOverwrite)
AB_EXCEPTION(EAbZipVersion, EAbZipException, MessageId::NewerVersionRequired)
AB_EXCEPTION(EAbReadError, EAbZipException, MessageId::ReadError)
AB_EXCEPTION(EAbBBSSeekOutsideBuffer, EAbZipException, MessageId::BitBucketSeekOutside)
AB_EXCEPTION(EAbBBSInvalidOrigin, EAbZipException, MessageId::BitBucketInvalidOrigin)
// Compressed data a decoder library rejects, or that ends before its stream does.
AB_EXCEPTION(EAbZipDamagedData, EAbZipException, MessageId::DamagedData)
// The authentication code after AES-encrypted data does not match the data.
AB_EXCEPTION(EAbZipBadAuthentication, EAbZipException, MessageId::BadAuthentication)
// PKWARE's strong encryption (flag bit 6), which no password here decrypts.
AB_EXCEPTION(EAbZipStrongEncryption, EAbZipException, MessageId::StrongEncryption)
// An end record whose comment length runs past the end of the file: the file was cut.
AB_EXCEPTION(EAbZipCommentTruncated, EAbZipInvalid, MessageId::CommentTruncated)

#undef AB_EXCEPTION

class EAbVMSInvalidOrigin : public EAbZipException {
  public:
    explicit EAbVMSInvalidOrigin(int32_t origin)
        : EAbZipException(MessageId::SwapInvalidOrigin, {int64_t{origin}}) {}
};
class EAbVMSErrorOpenSwap : public EAbZipException {
  public:
    explicit EAbVMSErrorOpenSwap(const std::string& swapName)
        : EAbZipException(MessageId::SwapOpenFailed, {swapName}) {}
};
class EAbVMSSeekFail : public EAbZipException {
  public:
    explicit EAbVMSSeekFail(const std::string& swapName)
        : EAbZipException(MessageId::SwapSeekFailed, {swapName}) {}
};
class EAbVMSReadFail : public EAbZipException {
  public:
    EAbVMSReadFail(int32_t count, const std::string& swapName)
        : EAbZipException(MessageId::SwapReadFailed, {int64_t{count}, swapName}) {}
};
class EAbVMSWriteFail : public EAbZipException {
  public:
    EAbVMSWriteFail(int32_t count, const std::string& swapName)
        : EAbZipException(MessageId::SwapWriteFailed, {int64_t{count}, swapName}) {}
};
class EAbBBSReadTooManyBytes : public EAbZipException {
  public:
    explicit EAbBBSReadTooManyBytes(int32_t count)
        : EAbZipException(MessageId::BitBucketReadTooMany, {int64_t{count}}) {}
};
class EAbBBSWriteTooManyBytes : public EAbZipException {
  public:
    explicit EAbBBSWriteTooManyBytes(int32_t count)
        : EAbZipException(MessageId::BitBucketWriteTooMany, {int64_t{count}}) {}
};

// Compressed data whose header asks the decoder for more memory than it may take: what
// it asked for and the limit, in bytes.
class EAbZipMemoryLimit : public EAbZipException {
  public:
    EAbZipMemoryLimit(uint64_t asked, uint64_t limit);
};

// A compression method the engine does not read, named in the text ("98, PPMd"). Its
// code stays that of the unnamed refusal: it is the same kind of failure.
class EAbZipUnsupportedMethod : public EAbZipInvalidMethod {
  public:
    explicit EAbZipUnsupportedMethod(const std::string& method)
        : EAbZipInvalidMethod(MessageId::UnsupportedMethodNamed, {method}) {
        ErrorCode = MessageId::UnsupportedMethod;
    }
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
