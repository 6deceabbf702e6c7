#include "zip/ZipItem.h"

#include "platform/CodePage.h"

void TAbZipItem::GetStoredName(std::string& name) const {
    name = Header.Name() ? StoredNameToAnsi(std::string(Header.Name()), Header.FlagBits,
                                            Header.MadeByVersion)
                         : std::string();
}

void TAbZipItem::SetStoredName(const std::string& value) {
    Header.AssignName(value);
}

std::string TAbZipItem::ExtraField() const {
    return Header.Extra() ? std::string(Header.Extra()) : std::string();
}

void TAbZipItem::ReadCentralRecord(TStream& stream) {
    Header.ReadRecord(stream);
    PendingChange = icNone;
}
