// Extraction and testing of one entry of a loaded zip archive: the only code that walks
// from a central directory entry to its data. The entry's name and sizes come from the
// archive and are not trusted: a name that would leave the base folder, or pass through a
// link below it, is refused; an entry whose data overlaps an earlier entry's is refused;
// the output must come to the declared size.
#pragma once

#include "base/Exceptions.h"
#include "platform/Stream.h"

#include <string>

class TAbZipArchive;
class TAbZipItem;

// Decompresses the entry into outStream and checks its size and CRC-32 (EAbZipBadCRC).
void ExtractEntryToStream(TAbZipArchive* archive, TAbZipItem* item, TStream* outStream);
// Extracts the entry to a file under the archive's BaseDirectory. The file is written
// under a hidden temporary name and takes its final name only when complete and checked:
// on any failure the temporary file is removed and an existing file stays as it was.
void ExtractEntryToFile(TAbZipArchive* archive, TAbZipItem* item, const std::string& useName);
// Checks the local header against the central entry, then decompresses into nothing.
void TestEntry(TAbZipArchive* archive, TAbZipItem* item);
// Creates the folder of a folder entry (name without its final separator) and the
// folders above it under baseDirectory, never through a link.
void MakeEntryFolder(const std::string& baseDirectory, const std::string& name);

// The file an entry named name is written to under baseDirectory: the whole name with
// restorePath, else its file part. Raises EAbZipUnsafeName for a name that would leave
// the folder (a ".." part, a rooted name, a drive) or has no file part.
std::string EntryTargetPath(const std::string& baseDirectory, std::string name, bool restorePath);
// The same path relative to the base folder.
std::string EntryRelativePath(std::string name, bool restorePath);

// Refusal of an entry name that would place a file outside the target folder.
class EAbZipUnsafeName : public EAbZipException {
  public:
    explicit EAbZipUnsafeName(const std::string& name)
        : EAbZipException("Unsafe entry name refused: " + name) {}
};

// Refusal of an entry name whose folders below the target folder pass through a link.
class EAbZipLinkInPath : public EAbZipException {
  public:
    explicit EAbZipLinkInPath(const std::string& name)
        : EAbZipException("Entry path passes through a symbolic link: " + name) {}
};

// Refusal of an entry that would replace the archive being read.
class EAbZipEntryIsArchive : public EAbZipException {
  public:
    explicit EAbZipEntryIsArchive(const std::string& name)
        : EAbZipException("Entry would replace the archive being read: " + name) {}
};

// Refusal of an entry whose data lies inside the data of an earlier entry.
class EAbZipOverlap : public EAbZipException {
  public:
    explicit EAbZipOverlap(const std::string& firstName)
        : EAbZipException("overlaps the data of " + firstName + " (possible zip bomb)") {}
};
