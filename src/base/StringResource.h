// Reader of "STR0" string-table resources, and the two process-wide readers.
#pragma once

#include "platform/Exceptions.h"
#include "platform/Resources.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// Failures of the reader itself, with texts from "ABSRMGR_STRINGS".
class ETpsStringResourceError : public Exception {
  public:
    using Exception::Exception;
};

class TAbStringResource {
  public:
    struct TIndexEntry {
        int32_t Id;
        int32_t Offset; // from the start of the resource
        int32_t Length; // in UTF-16 code units
    };

    explicit TAbStringResource(const std::string& resourceName);
    ~TAbStringResource();
    TAbStringResource(const TAbStringResource&) = delete;
    TAbStringResource& operator=(const TAbStringResource&) = delete;

    void Attach(const std::string& resourceName);
    void Detach();

    // Message id in the narrow (UTF-8) encoding; empty when the table has no such id.
    void LoadText(int32_t id, std::string& text);
    std::string LoadText(int32_t id);
    // Copies message id into buffer, zero-terminated, cut at a whole character so that
    // at most bufferSize - 1 bytes are used. bufferSize must be at least 1.
    char* LoadTextZ(int32_t id, char* buffer, int32_t bufferSize);

    // The index entry for id, or none; the data must be locked by the caller.
    std::optional<TIndexEntry> FindEntry(int32_t id);

    bool RaiseOnMissing = false;

  private:
    class TLock;
    void Lock();
    void Unlock();
    std::string ConvertUnits(const TIndexEntry& entry, int32_t units) const;

    const TResourceData* handle_ = nullptr; // loaded resource; null while detached
    TResourceData loaded_;
    const uint8_t* data_ = nullptr; // valid only while locked
    // Held while locked: the decoding threads raise the table's exceptions at once, and
    // one thread's unlock must not take the data from under another's read.
    std::mutex lockMutex_;
};

// The reader's own messages ("ABSRMGR_STRINGS").
TAbStringResource& ReaderMessages();
// The engine's message table ("AB_STRINGS_ENGLISH").
TAbStringResource& EngineMessages();
