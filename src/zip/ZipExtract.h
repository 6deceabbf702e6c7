// Extraction and testing of one entry of a loaded zip archive: the only code that walks
// from a central directory entry to its data. The entry's name and sizes come from the
// archive and are not trusted: a name that would leave the base folder is refused.
#pragma once

#include "base/Exceptions.h"
#include "platform/Stream.h"

#include <string>

class TAbZipArchive;
class TAbZipItem;

// Decompresses the entry into outStream and checks its CRC-32 (EAbZipBadCRC).
void ExtractEntryToStream(TAbZipArchive* archive, TAbZipItem* item, TStream* outStream);
// Extracts the entry to a file under the archive's BaseDirectory; a partial file is
// deleted on any failure.
void ExtractEntryToFile(TAbZipArchive* archive, TAbZipItem* item, const std::string& useName);
// Checks the local header against the central entry, then decompresses into nothing.
void TestEntry(TAbZipArchive* archive, TAbZipItem* item);

// The file an entry named name is written to under baseDirectory: the whole name with
// restorePath, else its file part. Raises EAbZipUnsafeName for a name that would leave
// the folder (a ".." part, a rooted name, a drive) or has no file part.
std::string EntryTargetPath(const std::string& baseDirectory, std::string name, bool restorePath);

// Refusal of an entry name that would place a file outside the target folder.
class EAbZipUnsafeName : public EAbZipException {
  public:
    explicit EAbZipUnsafeName(const std::string& name)
        : EAbZipException("Unsafe entry name refused: " + name) {}
};
