#include "zip/ZipItem.h"

#include "platform/CodePage.h"

#include <cstring>

void TAbZipItem::GetStoredName(std::string& name) const {
    name = Header.Name
               ? StoredNameToAnsi(std::string(Header.Name.get(), std::strlen(Header.Name.get())),
                                  Header.FlagBits, Header.MadeByVersion)
               : std::string();
}

void TAbZipItem::SetStoredName(const std::string& value) {
    if (value.empty()) {
        Header.NameLength = 0;
        Header.Name.reset();
    } else {
        Header.AssignName(value);
    }
}

std::string TAbZipItem::ExtraField() const {
    return Header.Extra ? std::string(Header.Extra.get()) : std::string();
}

void TAbZipItem::ReadCentralRecord(TStream& stream) {
    Header.ReadRecord(stream);
    PendingChange = icNone;
}
