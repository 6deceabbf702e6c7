// Writing a zip archive anew from its items and their pending changes, as one file or
// split into volumes: removable disks that all carry the archive's name, or image files
// name.zip, name.z01, name.z02, ... on a fixed drive. Files on a fixed drive are written
// beside their names and replace what is there only once the whole archive is complete;
// a disk in a drive, or a stream the caller handed over, is written over.
//
// No header record (local header, central header, end record) is ever cut in two by a
// volume boundary: readers fetch a header from one volume in one piece, so a volume ends
// early rather than split one. Only entry data runs on from one volume into the next.
#pragma once

#include "base/Exceptions.h"
#include "platform/Stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TAbZipArchive;
class TAbZipItem;

// A spanned set would overwrite the executable stub with its marker.
class EAbZipSpannedStub : public EAbZipException {
  public:
    EAbZipSpannedStub() : EAbZipException(MessageId::SpannedStub, {}) {}
};

// The span limit cannot make a readable set of this archive: a header is longer than a
// volume, or image files beyond name.z99 would be needed.
class EAbZipBadSpanLimit : public EAbZipException {
  public:
    EAbZipBadSpanLimit() : EAbZipException(MessageId::BadSpanLimit, {}) {}
};

// An entry kept by a rewrite shares its stored data with an earlier one: the text is the
// one extraction gives, after the entry's name.
class EAbZipSharedData : public EAbZipException {
  public:
    EAbZipSharedData(const std::string& name, const std::string& firstName)
        : EAbZipException(MessageId::SharedDataOfEntry, {name, firstName}) {}
};

// The zip archive's rewrite: raises EAbZipSpanOverwrite on a loaded spanned set,
// EWriteError on a file opened for reading only, and EAbZipSharedData for an entry kept
// that shares its data with an earlier one, before anything is written; stream and file
// failures propagate and leave the archive's files as they were.
void RewriteZipArchive(TAbZipArchive& archive);

// Names for the volumes of a rewrite into files of other names than the archive's: the
// archive's own file is then left as it was (it may be opened for reading only).
struct TVolumeNaming {
    // The name (engine path) of volume image (0 up) of a set of count volumes.
    std::function<std::string(int32_t image, int32_t count)> NameOf;
    // Readers open the set by its last volume (else by its first): that one takes its name
    // after all the others, so that a set is never found half named.
    bool OpenedByLastVolume = false;
};
void RewriteZipArchive(TAbZipArchive& archive, const TVolumeNaming& naming);

// The smallest span limit with which every header of the archive's items fits whole
// into one volume; below it a set could not be read back.
int64_t SmallestVolumeSize(TAbZipArchive& archive);

// Frees the volume in stream and creates the next one: asks for an empty disk on a
// removable drive, else asks OnRequestImage, else takes the numbered image name.
void StartNewImage(TAbZipArchive& archive, int32_t imageNumber, std::unique_ptr<TStream>& stream,
                   bool& abort);

// The local header carries the item's converted name and its whole central extra field.
void WriteLocalRecord(const TAbZipItem& item, TStream& stream);
void WriteCentralRecord(const TAbZipItem& item, TStream& stream);
// kDataDescriptorSize bytes without signature: CRC, packed size, unpacked size; with
// wide, kZip64DescriptorSize bytes with 8-byte sizes.
void WriteDescriptor(const TAbZipItem& item, TStream& stream, bool wide = false);
