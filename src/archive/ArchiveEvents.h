// Event types of the archive model. Each event is a std::function member named as the
// event; a handler that is not set is skipped; "var" parameters are references.
#pragma once

#include "base/Exceptions.h"

#include <cstdint>
#include <functional>
#include <string>

class TAbArchiveItem;

enum TAbProcessType : uint8_t {
    pkAdd = 0,
    pkDelete = 1,
    pkExtract = 2,
    pkFreshen = 3,
    pkMove = 4,
    pkReplace = 5,
};

// eoRestoreLinks and eoRestoreFolders are for an extraction that rebuilds the archive's
// tree as it was: symbolic link entries become links (safe ones, after every other entry),
// folder entries become folders, even empty, and every folder with an entry gets its time
// once all below it is written. Without them a link entry is a file holding its target and
// a folder entry is not the archive's to make.
enum TAbExtractOption : uint8_t {
    eoCreateDirs = 1,
    eoRestorePath = 2,
    eoRestoreLinks = 4,
    eoRestoreFolders = 8,
};
// A set of TAbExtractOption bits.
using TAbExtractOptions = uint8_t;

// Sender is the object that fires the event (the archive, or the component that relays it).
using TAbArchiveEvent = std::function<void(void* sender)>;
using TAbArchiveProgressEvent = std::function<void(void* sender, uint8_t progress, bool& abort)>;
using TAbArchiveItemProgressEvent =
    std::function<void(void* sender, TAbArchiveItem* item, uint8_t progress, bool& abort)>;
using TAbArchiveItemConfirmEvent = std::function<void(void* sender, TAbArchiveItem* item,
                                                      TAbProcessType processType, bool& confirm)>;
using TAbArchiveItemFailureEvent =
    std::function<void(void* sender, TAbArchiveItem* item, TAbProcessType processType,
                       TAbErrorClass errorClass, int32_t errorCode)>;
using TAbConfirmOverwriteEvent = std::function<void(std::string& name, bool& confirm)>;
using TAbConfirmCommitEvent = std::function<void(void* sender, bool& confirm)>;
using TAbRequestImageEvent =
    std::function<void(void* sender, int32_t imageNumber, std::string& imageName, bool& abort)>;
using TAbRequestDiskEvent = std::function<void(void* sender, bool& abort)>;
using TNotifyEvent = std::function<void(void* sender)>;
// TAbNeedPasswordEvent: unzip/crypto/EntryDecryptor.h; TAbRequestNthDiskEvent: unzip/UnzipHelper.h.
