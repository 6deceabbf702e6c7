// One entry of a zip archive as its central directory describes it.
#pragma once

#include "archive/ArchiveItem.h"
#include "zip/ZipRecords.h"

class TAbZipItem : public TAbArchiveItem {
  public:
    TAbZipItem() = default;
    // An item of a catalogue being read, made in arena with its name block: it holds no
    // heap block of its own until it is changed.
    static TAbZipItem* ReadFromCatalogue(TStream& stream, TAbBlockArena& arena);
    void Dispose() override;

    uint64_t GetPackedSize() const override { return Header.PackedSize; }
    uint32_t GetCrc() const override { return Header.Crc; }
    uint32_t GetExternalAttributes() const override { return Header.ExternalAttributes; }
    // The stored name in the "ANSI" form (UTF-8 on this host): the UTF-8 name of a Unicode
    // path block that belongs to the stored name, else the stored name converted.
    void GetStoredName(std::string& name) const override;
    bool GetEncrypted() const override { return Header.EncryptedFlag(); }
    uint16_t GetDosDate() const override { return Header.DosDate; }
    uint16_t GetDosTime() const override { return Header.DosTime; }
    uint64_t GetUnpackedSize() const override { return Header.UnpackedSize; }
    void SetPackedSize(uint64_t value) override { Header.PackedSize = value; }
    void SetCrc(uint32_t value) override { Header.Crc = value; }
    void SetExternalAttributes(uint32_t value) override { Header.ExternalAttributes = value; }
    // Stored as given, without conversion.
    void SetStoredName(const std::string& value) override;
    void SetDosDate(uint16_t value) override { Header.DosDate = value; }
    void SetDosTime(uint16_t value) override { Header.DosTime = value; }
    void SetUnpackedSize(uint64_t value) override { Header.UnpackedSize = value; }
    // The flag follows the data: it is set where the data is encrypted, not here.
    void SetEncrypted(bool) override {}

    // The whole stored field: methods above 255 exist, and a rewrite must keep them.
    uint16_t Method() const { return Header.Method; }
    uint16_t FlagBits() const { return Header.FlagBits; }
    uint16_t NeededVersion() const { return Header.NeededVersion; }
    uint16_t StartDisk() const { return Header.StartDisk; }
    uint64_t LocalHeaderOffset() const { return Header.LocalHeaderOffset; }
    uint8_t ImplodeWindowCode() const { return Header.ImplodeWindowCode(); }
    uint8_t ImplodeTreeCount() const { return Header.ImplodeTreeCount(); }
    // The whole extra field; empty when absent.
    std::string ExtraField() const { return Header.ExtraText(); }
    void SetMethod(uint8_t value) { Header.AssignMethod(value); }
    void SetFlagBits(uint16_t value) { Header.FlagBits = value; }
    void SetStartDisk(uint16_t value) { Header.StartDisk = value; }
    void SetLocalHeaderOffset(uint64_t value) { Header.LocalHeaderOffset = value; }
    void SetExtraField(const std::string& text) { Header.AssignExtra(text); }
    void ReadCentralRecord(TStream& stream);

  private:
    // In the tail of the base's fields: no room taken.
    bool inArena_ = false;

  public:
    TAbZipDirectoryFileHeader Header;
};
