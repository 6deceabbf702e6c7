// What list -v shows of an entry beyond its sizes: its permissions (or DOS attributes)
// and its encryption with the method under it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TAbZipItem;

// "-rw-r--r--", "drwxr-xr-x", "lrwxrwxrwx" for entries made on a Unix host that carry a
// mode; else the DOS attributes as five marks "rhsda" (read-only, hidden, system,
// folder, archive), '-' for each one not set.
std::string ModeText(const TAbZipItem& item);
// "", "ZipCrypto", "AES-128" / "AES-192" / "AES-256", or "strong" (a cipher not read).
std::string EncryptionText(const TAbZipItem& item);
// The method of the data: under AES, the one its extra field names.
uint16_t DataMethod(const TAbZipItem& item);
