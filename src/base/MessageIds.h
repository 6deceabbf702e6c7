// Identifiers of the messages in the engine's table (resources/engine_messages.txt) and in
// the string-table reader's own table (resources/reader_messages.txt). An engine
// exception's code is the identifier of its message.
#pragma once

#include <cstdint>

namespace MessageId {

constexpr int32_t NewerVersionRequired = 1;
constexpr int32_t UnsupportedMethod = 2;
constexpr int32_t NoExtractionSupport = 3;
constexpr int32_t InvalidPassword = 4;
constexpr int32_t NoInsertionSupport = 5;
constexpr int32_t InvalidReduceFactor = 6;
constexpr int32_t UserAbort = 9;
constexpr int32_t InsertFloppy = 11; // caption of every disk prompt
constexpr int32_t InsertLastDisk = 12;
constexpr int32_t SpanNeedsFileStream = 13;
constexpr int32_t InsertDiskNumber = 14; // %d: the disk's number
constexpr int32_t SpanOverwrite = 15;
constexpr int32_t SpannedStub = 16;
constexpr int32_t InsertBlankDisk = 17;
constexpr int32_t NoSuchDirectory = 19;
constexpr int32_t InflateBlock = 20;
constexpr int32_t BadStream = 21;
constexpr int32_t BadCrc = 23;
constexpr int32_t FileNotFound = 25;
constexpr int32_t InvalidLocalHeader = 26;
constexpr int32_t NoArchiveName = 27;
constexpr int32_t NotAZipFile = 28;
constexpr int32_t ReadError = 29;
constexpr int32_t BadSpanLimit = 31;
constexpr int32_t UnsupportedMethodNamed = 35; // %s: the method's number, and its name if known
constexpr int32_t DamagedData = 36;
constexpr int32_t BadAuthentication = 37;
constexpr int32_t BitBucketReadTooMany = 40; // %d: the count asked for
constexpr int32_t BitBucketSeekOutside = 41;
constexpr int32_t BitBucketInvalidOrigin = 42;
constexpr int32_t BitBucketWriteTooMany = 43; // %d: the count asked for
constexpr int32_t Zip64TooShort = 44;         // %s: the entry's name, %s: the field
constexpr int32_t Zip64OutOfRange = 45;       // %s: the field, %s: its value

// Compression method names: method m (0 to LastNamedMethod) is FirstMethodName + m.
constexpr int32_t FirstMethodName = 101;
constexpr int32_t LastNamedMethod = 10;
constexpr int32_t UnknownMethod = 129;

constexpr int32_t SwapInvalidOrigin = 201; // %d: the origin
constexpr int32_t SwapOpenFailed = 202;    // %s: the swap file
constexpr int32_t SwapSeekFailed = 203;    // %s: the swap file
constexpr int32_t SwapReadFailed = 204;    // %d bytes, %s: the swap file
constexpr int32_t SwapWriteFailed = 205;   // %d bytes, %s: the swap file

// Log lines: the text after an item's name for process kind k is FirstLogAction + k
// (" added ", " deleted ", ...), and LogOpened after the archive's name.
constexpr int32_t FirstLogAction = 310;
constexpr int32_t LogOpened = 316;

// Failures named for what they are, each for one entry.
constexpr int32_t StrongEncryption = 401;
constexpr int32_t NotAFolderOfTheArchive = 402; // %s: the part that is a file of the archive
constexpr int32_t NotAFolder = 403;             // %s: the part that is a file
constexpr int32_t CommentTruncated = 404;
constexpr int32_t MemoryLimit = 405;    // %s: the memory asked for, %s: the limit
constexpr int32_t LinkAbsolute = 406;   // %s: the link's target
constexpr int32_t LinkLeavesFolder = 407; // %s: the link's target
constexpr int32_t LinkThroughLink = 408;  // %s: the link's target, %s: the link it passes
constexpr int32_t LinkWithoutFolders = 409; // %s: the link's target
constexpr int32_t LinkTargetUnusable = 410;
constexpr int32_t FolderReplacedByLink = 411; // %s: the folder's name

// Refusals that had their text inline, now in the table with a code of their own.
constexpr int32_t SizeMismatch = 420;
constexpr int32_t UnsafeName = 421;        // %s: the entry's name
constexpr int32_t LinkInPath = 422;        // %s: the entry's name
constexpr int32_t EntryIsArchive = 423;    // %s: the entry's name
constexpr int32_t SharesData = 424;        // %s: the earlier entry
constexpr int32_t SharedDataOfEntry = 425; // %s: the entry, %s: the earlier entry
constexpr int32_t PathNotFound = 426;

} // namespace MessageId

namespace ReaderMessageId {

constexpr int32_t StringNotFound = 1; // %d: the identifier
constexpr int32_t CannotLock = 2;
constexpr int32_t ResourceNotFound = 3; // %s: the resource's name
constexpr int32_t InvalidResource = 5;

} // namespace ReaderMessageId
