#include "zip/ZipWriter.h"

#include "base/Exceptions.h"

// Not built yet.
void RewriteZipArchive(TAbZipArchive&) {
    throw EAbZipNoInsertion();
}
